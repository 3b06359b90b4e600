#pragma once
// How each state of a run looks wherever it shows: the run list's state column (the text's colour
// and weight, which print and export carry into their files) and the overview's cell fills and
// legend. A new state is one more line of the table in runstatelook.cpp.
#include <QColor>
#include <QString>
#include <vector>

class TColumnEh;

struct TRunStateLook
{
    int State = -1;    // the run's l_zt; -1 (TOverviewCell::NoRun): a day without a run
    QString Caption;   // in the list, the filter and the legend
    QColor Text;       // in the list; invalid: the list's own text colour
    bool Bold = false; // in the list
    QColor Fill;       // of an overview cell
};

namespace runstatelook {
// Every state in the order of its key, the day without a run last.
const std::vector<TRunStateLook>& All();
// The look of a state; an unknown state looks like a day without a run.
const TRunStateLook& Of(int state);
// The run list's state column: keys, captions and the looks of their texts.
void ApplyTo(TColumnEh* column);

// The marks of a run asked to be done again (l_rerun: 1 已请求重做, 2 已重做), in the order of
// their keys, and the run list's column of them.
const std::vector<TRunStateLook>& RerunMarks();
void ApplyRerunTo(TColumnEh* column);
} // namespace runstatelook
