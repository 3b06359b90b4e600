#pragma once
// The lines that a printed or exported run list or overview carries under its title: the filters
// as the filter bar shows them, so that a page or a workbook on its own says what it holds. No
// widgets: the window hands over what its bar shows.
#include <QDate>
#include <QString>
#include <QStringList>

struct TRunReportFilters
{
    QStringList Names; // the chosen account sets as the combo names them, in its order
    QDate Begin;
    QDate End;
    QString Method; // captions as the combos show them ("全部", "工具做账", ...)
    QString State;  // empty: the list is not filtered by state (the overview colours by it)
    // The first day shown when the list holds only the last days of the range (the overview's
    // matrix of a range over two years); invalid: the whole range.
    QDate ShownBegin;
};

namespace runreporttitle {

// Names given at most; beyond them the line says how many there are in all.
inline constexpr int kNames = 10;
// Characters of one name at most (a long name ends with "…", cut between whole characters).
inline constexpr int kNameChars = 24;

// "账套（共 N 个）：名1、名2、…" (the first kNames names, "等" after them when there are more;
// a single account set without the count; "账套：未选择" for none) and
// "业务日期：begin ～ end　做账方式：…　状态：…" (without the state when it is empty; a range
// cut to its last days as "业务日期：shown ～ end（所选 begin 起共 N 天，只列出最后 M 天）").
QStringList Lines(const TRunReportFilters& filters);

} // namespace runreporttitle
