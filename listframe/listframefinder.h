#pragma once
// TListFrameFinder: the search of the list frame's find command, without the dialog or the
// frame: the next record, after a given one and wrapping round, whose shown text in one of the
// given columns contains the text. It reads the record set's typed columns by storage row and
// formats numbers and dates into a small buffer, so that a pass over a million rows builds no
// strings and no variants; values that repeat (account sets, dates, steps) are tested once.
#include <QList>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class TColumnEh;
class TDataSet;
class TDBGridEh;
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

    // The scopes a search offers over a grid, as (value, shown text): each visible column but the
    // selection and change-state columns, by its index and title, after ("All", "<全部>") when
    // there is more than one.
    static QList<std::pair<QString, QString>> Scopes(const TDBGridEh& grid);
    // The columns a scope names: a column index, or every column Scopes offers for "All" (or any
    // value that is no index).
    static std::vector<const TColumnEh*> ColumnsOfScope(const TDBGridEh& grid,
                                                        const QString& scope);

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
