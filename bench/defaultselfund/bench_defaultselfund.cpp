// The default-selection dialog's check handling on a tree of 5,000 account sets (1,250 parent
// account sets with three sub-account sets each) led by one category holding 5,000 copies:
// select-all, a click on the category, and a click on one node, against the bare cost of setting
// every state once and of one pass of the select-all rule.
#include "benchmain.h"
#include "defaultselfundform.h"

#include <QCheckBox>
#include <memory>

namespace {
TqmPortNode* Add(TqmCheckTreeViewEx& tree, TqmPortNode* parent, int type, int id)
{
    auto* node = static_cast<TqmPortNode*>(tree.AddChild(parent, QString::number(id)));
    node->PortType = quint8(type);
    node->PortID = id;
    return node;
}

struct TDialog
{
    TDialog()
    {
        form.LoadCheckOptions({});
        TqmCheckTreeViewEx& tree = *form.Tree();
        tree.BeginUpdate();
        category = Add(tree, nullptr, TqmPortNode::ptCategory, TqmPortNode::CategoryId);
        for (int i = 0; i < 5000; ++i)
            Add(tree, category, TqmPortNode::ptParent, 100000 + i);
        for (int p = 0; p < 1250; ++p) {
            TqmPortNode* parent = Add(tree, nullptr, TqmPortNode::ptParent, p);
            for (int s = 0; s < 3; ++s)
                sub = Add(tree, parent, TqmPortNode::ptSub, 10000 + p * 3 + s);
        }
        tree.EndUpdate();
        tree.expandAll();
        form.AttachTreeHandlers();
        form.UpdateAllPortCheck();
        member = category->PortItem(2500);
    }
    TDefaultSelFundSession session; // many categories, as the monitor opens the dialog
    TDefaultSelFundForm_Pub form{session};
    TqmPortNode* category = nullptr;
    TqmPortNode* member = nullptr;
    TqmPortNode* sub = nullptr;
};

// Made after the application object and freed before it: a static dialog would outlive it and
// crash the program on exit.
std::unique_ptr<TDialog> GDialog;

TDialog& Dialog()
{
    if (!GDialog)
        GDialog = std::make_unique<TDialog>();
    return *GDialog;
}

// Baseline: every node's state set once, no events attached.
void BM_Baseline_SetEveryState(benchmark::State& state)
{
    TqmCheckTreeViewEx& tree = *Dialog().form.Tree();
    auto changing = std::move(tree.OnStateChanging);
    auto changed = std::move(tree.OnStateChanged);
    tree.OnStateChanging = nullptr;
    tree.OnStateChanged = nullptr;
    int round = 0;
    for (auto _ : state) {
        const int s = (round++ % 2) ? 1 : 2;
        tree.BeginUpdate();
        for (int i = 0, n = tree.Count(); i < n; ++i)
            tree.SetCheckState(i, s);
        tree.EndUpdate();
    }
    tree.SetCheckState(0, 1);
    for (int i = 0, n = tree.Count(); i < n; ++i)
        tree.SetCheckState(i, 1);
    tree.OnStateChanging = std::move(changing);
    tree.OnStateChanged = std::move(changed);
}
BENCHMARK(BM_Baseline_SetEveryState)->Unit(benchmark::kMillisecond);

// Baseline: one pass of the select-all rule over every node.
void BM_Baseline_SelectAllBoxRefresh(benchmark::State& state)
{
    for (auto _ : state)
        Dialog().form.UpdateAllPortCheck();
}
BENCHMARK(BM_Baseline_SelectAllBoxRefresh)->Unit(benchmark::kMicrosecond);

void BM_SelectAllClick(benchmark::State& state)
{
    TDefaultSelFundForm_Pub& form = Dialog().form;
    int round = 0;
    for (auto _ : state) {
        form.CheckBox_AllPort->setCheckState((round++ % 2) ? Qt::Unchecked : Qt::Checked);
        form.CheckBox_AllPortClick();
    }
}
BENCHMARK(BM_SelectAllClick)->Unit(benchmark::kMillisecond);

void BM_CategoryCheck(benchmark::State& state)
{
    TDialog& d = Dialog();
    for (auto _ : state)
        d.form.Tree()->SetNodesState(d.category, d.category->CheckState() == 2 ? 1 : 2);
}
BENCHMARK(BM_CategoryCheck)->Unit(benchmark::kMillisecond);

// One member of the 5,000-member category: its category once, the select-all box once.
void BM_OneNodeInCategory(benchmark::State& state)
{
    TDialog& d = Dialog();
    for (auto _ : state)
        d.form.Tree()->SetNodesState(d.member, d.member->CheckState() == 2 ? 1 : 2);
}
BENCHMARK(BM_OneNodeInCategory)->Unit(benchmark::kMicrosecond);

// A sub-account set at the top level: parent and siblings follow, no category, the box once.
void BM_OneSubAtTopLevel(benchmark::State& state)
{
    TDialog& d = Dialog();
    for (auto _ : state)
        d.form.Tree()->SetNodesState(d.sub, d.sub->CheckState() == 2 ? 1 : 2);
}
BENCHMARK(BM_OneSubAtTopLevel)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv,
                     {.Application = TBenchMain::TApplication::Widgets,
                      .TearDown = [] { GDialog.reset(); }});
}
