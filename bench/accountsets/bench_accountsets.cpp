// Loading the account-set tree of 5,000 account sets (1,000 parents with 4 sub-account sets
// each) with 20 categories of N members, in both category modes, against loading the same
// hierarchy without categories. The categories are read from the server's settings store on a
// real SQLite file (four chunks per category at 2,000 members), as the selection dialog does.
//
// Building the categories looks members up through an id index, so the category modes should
// cost the plain load plus a part that grows with members + account sets (compare N = 500 and
// N = 2,000), not with their product.
#include "accountsetcategories.h"
#include "accountsetids.h"
#include "accountsetloading.h"
#include "benchmain.h"
#include "pxlmserver.h"
#include "qmservice.h"
#include "qmxml.h"
#include "userdefaultstore.h"

#include <QTemporaryDir>
#include <random>

namespace {

// Times the building of one account-set tree in a check tree view, plain and with categories in
// both modes, and the reading of the stored categories alone. The first benchmark that asks for
// the shared data pays for the setup, before its timed loop: database rows, log-in, service
// provider, seeded categories, then the hierarchy parsed from the server's XML. Each benchmark
// then reuses that hierarchy or the stored lists. A benchmark's argument selects the module whose
// categories were seeded with that many members.
constexpr int kParents = 1000;
constexpr int kSubsPerParent = 4;
constexpr int kAccountSets = kParents * (1 + kSubsPerParent);
constexpr int kCategories = 20;

struct TBenchData
{
    QTemporaryDir Dir;
    std::unique_ptr<TPxlmServer> Server;
    std::shared_ptr<ITreeData> Root;
};

// Seeding and reading both build the name here, so they meet on the same stored rows. Only 500 and
// 2,000 are seeded; another benchmark argument needs its own SeedCategories call in Data().
QString ModuleFor(int members)
{
    return QStringLiteral("bench_%1").arg(members);
}

// Categories written through the store services, as the selection dialog writes them.
void SeedCategories(int members, std::mt19937& random)
{
    const QString module = ModuleFor(members);
    QStringList order;
    std::vector<int> ids(kAccountSets);
    for (int i = 0; i < kAccountSets; ++i)
        ids[size_t(i)] = i + 1;
    for (int c = 0; c < kCategories; ++c) {
        const QString caption = QStringLiteral("分类 %1").arg(c + 1);
        order << caption;
        // Taking the front of a fresh shuffle gives distinct ids within a category, while
        // categories may overlap: 20 x 500 is 10,000 memberships over 5,000 account sets, 2 each
        // on average, and 8 each at 2,000 members.
        std::shuffle(ids.begin(), ids.end(), random);
        QStringList list;
        for (int m = 0; m < members; ++m)
            list << QString::number(ids[size_t(m)]);
        QStringList chunks;
        SortIds(list.join(u','), chunks);
        ChunkIds(chunks);
        // Chunk numbers are stored from 1, so chunks[0] goes under "1".
        for (int k = 0; k < chunks.size(); ++k)
            StoreCall(QStringLiteral("UserDefaultSetEx"),
                      UserDefaultSetExParams(module, caption, chunks[k], QString::number(k + 1)));
    }
    StoreCall(QStringLiteral("UserDefaultSetPub"),
              UserDefaultSetPubParams(module, QString(kGroupOrderKey), order.join(u','),
                                      QStringLiteral("1")));
}

TBenchData& Data()
{
    // Built on the first call and not deleted afterwards, so the raw server pointer held by the
    // provider stays valid.
    static TBenchData* data = [] {
        auto* d = new TBenchData;
        d->Server = TPxlmServer::OpenSqlite(d->Dir.filePath(QStringLiteral("bench.sqlite")));
        TDbConnection& db = d->Server->Db();
        // One transaction spans all the inserts, so SQLite does not commit 5,000 times.
        db.Begin(TDbTransactionMode::Write);
        db.ExecScript("INSERT INTO users (l_id, vc_code, vc_name) VALUES (1, '1', 'bench')");
        auto set = db.Prepare("INSERT INTO account_sets (l_id, vc_ztlx, vc_fundcode, d_create, "
                              "d_destory, l_cplx, vc_accountdate, vc_name, l_sjzt) VALUES "
                              "(?, ?, ?, '2020-01-01', NULL, 1, '2026-06-30', ?, ?)");
        int id = 0;
        for (int p = 0; p < kParents; ++p) {
            // Ids run without gaps: parent 1 has subs 2 to 5, parent 6 has 7 to 10, and the last
            // sub is 5000. SeedCategories relies on this when it draws from 1 to kAccountSets.
            const int parent = ++id;
            for (int s = 0; s <= kSubsPerParent; ++s) {
                const int self = s == 0 ? parent : ++id;
                set->BindInt(1, self);
                set->BindText(2, QString::number(s == 0 ? 1 : 2));
                // Pads to five digits: id 42 becomes F00042.
                set->BindText(3, QStringLiteral("F%1").arg(self, 5, 10, QChar(u'0')));
                set->BindText(4, QStringLiteral("基金账套 %1").arg(self));
                set->BindInt(5, s == 0 ? 0 : parent);
                set->Exec();
                set->Reset();
            }
        }
        db.ExecScript(
            "INSERT INTO grants (l_user, l_ztbh, l_rights) SELECT 1, l_id, 7 FROM account_sets");
        db.Commit();

        QString message;
        d->Server->LogIn(QStringLiteral("1"), message);
        TPxlmServer* server = d->Server.get();
        // Must come before the seeding and the account list request below, which reach the server
        // through this provider.
        RegisterServiceProvider(
            [server](const QString& service, const QString& params, QByteArray& result,
                     QString& msg) { return server->Call(service, params, result, msg); });
        // The fixed seed repeats the same shuffles on every run with the same library, keeping
        // results comparable.
        std::mt19937 random(20261222);
        SeedCategories(500, random);
        SeedCategories(2000, random);
        QByteArray xml;
        BussinessMethod(QStringLiteral("Account_List_Valuate"),
                        QStringLiteral("<Params><ZTLX>1,2,3</ZTLX></Params>"), xml, message);
        // Parent rows carry L_SJZT 0, the value passed here as the root; sub-account sets carry
        // their parent's L_ID.
        XmlDataToXmlTree(xml, QStringLiteral("L_SJZT"), QStringLiteral("L_ID"), 0, d->Root);
        return d;
    }();
    return *data;
}

void BM_LoadWithoutCategories(benchmark::State& state)
{
    TBenchData& data = Data();
    TqmCheckTreeViewEx tree;
    for (auto _ : state) {
        LoadHierarchy(data.Root, &tree);
        tree.expandAll();
        benchmark::DoNotOptimize(tree.Count());
    }
    state.counters["nodes"] = tree.Count();
}
BENCHMARK(BM_LoadWithoutCategories)->Unit(benchmark::kMillisecond);

void BM_ReadCategoriesOnly(benchmark::State& state)
{
    // Called for its side effects: without it there would be no provider and no stored categories
    // to read.
    Data();
    const QString module = ModuleFor(int(state.range(0)));
    for (auto _ : state) {
        int entries = 0;
        for (const QString& caption : ReadCategoryOrder(module))
            entries += int(SplitStoredList(ReadMembers(module, caption).Value).size());
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_ReadCategoriesOnly)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ManyCategories(benchmark::State& state)
{
    TBenchData& data = Data();
    const QString module = ModuleFor(int(state.range(0)));
    TqmCheckTreeViewEx tree;
    for (auto _ : state) {
        // The tree is reused between iterations, so it is emptied before the copies and the full
        // hierarchy are added again.
        tree.Clear();
        tree.ReleaseSources();
        BuildCategoryCopies(&tree, data.Root, module);
        AppendHierarchy(data.Root, &tree);
        tree.expandAll();
        benchmark::DoNotOptimize(tree.Count());
    }
    state.counters["nodes"] = tree.Count();
}
BENCHMARK(BM_ManyCategories)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_OneCategory(benchmark::State& state)
{
    TBenchData& data = Data();
    const QString module = ModuleFor(int(state.range(0)));
    TqmCheckTreeViewEx tree;
    for (auto _ : state) {
        LoadHierarchy(data.Root, &tree);
        // Regroups the nodes just loaded, so the plain load is part of this time. Unlike the other
        // two tree loops, this one makes no expandAll call of its own, which matters when
        // comparing them.
        GroupIntoCategories(&tree, module);
        benchmark::DoNotOptimize(tree.Count());
    }
    state.counters["nodes"] = tree.Count();
}
BENCHMARK(BM_OneCategory)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The tree views are widgets and need a widgets application. The provider is unregistered at
    // teardown, while the shared data stays allocated.
    return BenchMain(argc, argv, {.Application = TBenchMain::TApplication::Widgets, .TearDown = [] {
                                      RegisterServiceProvider({});
                                  }});
}
