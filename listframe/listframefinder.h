#pragma once
// TListFrameFinder: the search of the list frame's find command, without the dialog or the
// frame: the next record, after a given one and wrapping round, whose shown text in one of the
// given columns contains the text. It reads the record set's typed columns by storage row and
// formats numbers and dates into a small buffer, so that a pass over a million rows builds no
// strings and no variants; values that repeat (account sets, dates, steps) are tested once.
#include <QString>
#include <memory>
#include <vector>

class TColumnEh;
class TDataSet;
class TFindColumnReader;

class TListFrameFinder
{
public:
    // `columns`: where to look (a column without a field is passed over). Nothing to look in
    // when the text is empty or the data set closed or empty.
    TListFrameFinder(const TDataSet& dataSet, const std::vector<const TColumnEh*>& columns,
                     const QString& text);
    ~TListFrameFinder();
    TListFrameFinder(const TListFrameFinder&) = delete;
    TListFrameFinder& operator=(const TListFrameFinder&) = delete;

    bool HasColumns() const { return !FReaders.empty(); }
    // The record number (1-based) of the next match after `start`, wrapping round to the first
    // record and ending at `start` itself; without a current record (`start` < 1) every record
    // is tested once from the first. 0 when nothing matches.
    int FindNext(int start) const;

private:
    const TDataSet& FDataSet;
    QString FText;
    std::vector<std::unique_ptr<TFindColumnReader>> FReaders;
};
