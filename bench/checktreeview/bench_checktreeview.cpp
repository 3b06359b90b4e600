// A loop over every absolute index of a 5,000-node check tree, as the selection dialogs do:
// the tree's cached flat order against walking the tree to the index on each lookup.
#include "benchmain.h"
#include "qmchecktreeview.h"

#include <QTreeWidgetItemIterator>

namespace {
void Fill(TqmCheckTreeView& tree)
{
    tree.BeginUpdate();
    for (int p = 0; p < 100; ++p) {
        TqmCheckTreeNode* parent = tree.AddChild(nullptr, QString::number(p));
        for (int c = 0; c < 49; ++c)
            tree.AddChild(parent, QString::number(c));
    }
    tree.EndUpdate();
}

// Baseline: find the node for an index by walking the tree from its start.
void BM_CheckAll_WalkPerIndex(benchmark::State& state)
{
    TqmCheckTreeView tree;
    Fill(tree);
    int round = 0;
    for (auto _ : state) {
        const int target = (round++ % 2) ? 1 : 2;
        for (int i = 0; i < 5000; ++i) {
            QTreeWidgetItemIterator it(&tree);
            for (int k = 0; k < i && *it; ++k)
                ++it;
            tree.SetNodesState(static_cast<TqmCheckTreeNode*>(*it), target);
        }
    }
}
BENCHMARK(BM_CheckAll_WalkPerIndex)->Unit(benchmark::kMillisecond);

void BM_CheckAll_AbsoluteIndex(benchmark::State& state)
{
    TqmCheckTreeView tree;
    Fill(tree);
    int round = 0;
    for (auto _ : state) {
        const int target = (round++ % 2) ? 1 : 2;
        for (int i = 0; i < tree.Count(); ++i)
            tree.SetCheckState(i, target);
    }
}
BENCHMARK(BM_CheckAll_AbsoluteIndex)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return BenchMain(argc, argv, {.Application = TBenchMain::TApplication::Widgets});
}
