#include "demodata.h"

#include "runchanges.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace {

struct TDemoAccountSet
{
    int Id;
    const char* Ztlx;
    const char* FundCode; // null for group nodes
    const char* Name;
    int ProductType;
    int Parent;
    int CreatedYearsAgo;
    int DestroyedDaysAgo; // 0 when alive
};

// Parents with their share classes, group nodes holding managed accounts and pension portfolios,
// and a group of wound-up funds.
constexpr std::array<TDemoAccountSet, 40> kAccountSets{{
    {1, "1", "000101", "瀚海稳健增长混合型证券投资基金", 1, 0, 9, 0},
    {2, "2", "000101A", "瀚海稳健增长混合A类", 1, 1, 9, 0},
    {3, "2", "000101C", "瀚海稳健增长混合C类", 1, 1, 6, 0},
    {4, "1", "000205", "瀚海中证500指数增强型证券投资基金", 1, 0, 8, 0},
    {5, "2", "000205A", "瀚海中证500指数增强A类", 1, 4, 8, 0},
    {6, "2", "000205C", "瀚海中证500指数增强C类", 1, 4, 5, 0},
    {7, "1", "000318", "瀚海货币市场基金", 1, 0, 11, 0},
    {8, "2", "000318A", "瀚海货币A", 1, 7, 11, 0},
    {9, "2", "000318B", "瀚海货币B", 1, 7, 11, 0},
    {10, "1", "000422", "瀚海纯债债券型证券投资基金", 1, 0, 7, 0},
    {11, "1", "000536", "瀚海价值精选股票型证券投资基金", 1, 0, 7, 0},
    {12, "1", "000640", "瀚海沪深300交易型开放式指数证券投资基金", 1, 0, 6, 0},
    {13, "2", "000641", "瀚海沪深300ETF联接", 1, 12, 6, 0},
    {14, "1", "000755", "瀚海双利债券型证券投资基金", 1, 0, 5, 0},
    {15, "2", "000755A", "瀚海双利债券A类", 1, 14, 5, 0},
    {16, "2", "000755C", "瀚海双利债券C类", 1, 14, 5, 0},
    {17, "1", "000869", "瀚海医疗健康灵活配置混合型证券投资基金", 1, 0, 4, 0},
    {18, "1", "000973", "瀚海新兴产业股票型证券投资基金", 1, 0, 4, 0},
    {19, "1", "001087", "瀚海短债债券型证券投资基金", 1, 0, 3, 0},
    {20, "1", "001191", "瀚海全球精选混合型证券投资基金(QDII)", 1, 0, 3, 0},
    {21, "1", "001205", "瀚海养老目标日期2035三年持有期混合型基金中基金(FOF)", 1, 0, 2, 0},
    {22, "1", "001319", "瀚海科技创新混合型证券投资基金", 1, 0, 2, 0},
    {23, "2", "001319A", "瀚海科技创新混合A类", 1, 22, 2, 0},
    {24, "2", "001319C", "瀚海科技创新混合C类", 1, 22, 2, 0},
    {25, "3", nullptr, "专户产品", 2, 0, 6, 0},
    {26, "1", "ZH0001", "瀚海稳盈1号单一资产管理计划", 2, 25, 6, 0},
    {27, "1", "ZH0002", "瀚海稳盈2号集合资产管理计划", 2, 25, 5, 0},
    {28, "1", "ZH0003", "瀚海量化对冲1号集合资产管理计划", 2, 25, 3, 0},
    {29, "1", "ZH0004", "瀚海固收增强3号单一资产管理计划", 2, 25, 1, 0},
    {30, "3", nullptr, "养老金产品", 3, 0, 8, 0},
    {31, "1", "YL0001", "瀚海企业年金稳健配置组合", 3, 30, 8, 0},
    {32, "1", "YL0002", "瀚海职业年金固收组合", 3, 30, 4, 0},
    {33, "1", "YL0003", "瀚海基本养老保险委托投资组合", 3, 30, 4, 0},
    {34, "3", nullptr, "已清盘产品", 1, 0, 10, 0},
    {35, "1", "000088", "瀚海成长先锋混合型证券投资基金", 1, 34, 10, 60},
    {36, "1", "000099", "瀚海景气优选股票型证券投资基金", 1, 34, 9, 400},
    {37, "1", "001423", "瀚海均衡优选混合型证券投资基金", 1, 0, 1, 0},
    {38, "1", "001537", "瀚海红利低波指数型证券投资基金", 1, 0, 1, 0},
    {39, "1", "001641", "瀚海利率债债券型证券投资基金", 1, 0, 1, 0},
    {40, "1", "001755", "瀚海同业存单指数7天持有期证券投资基金", 1, 0, 1, 0},
}};

struct TDemoUser
{
    int Id;
    const char* Name;
};
// Users by role; the code of a user is the decimal text of his id.
constexpr std::array<TDemoUser, 3> kUsers{{
    {1, "基金会计主管"}, // may do everything on every account set
    {2, "复核员"},       // may only verify
    {3, "基金会计"},     // edits and deletes on part of the public funds
}};

int Rights(int user, const TDemoAccountSet& a)
{
    switch (user) {
    case 1:
        return 7;
    case 2:
        return 4;
    default:
        if (a.Id <= 16)
            return 3;
        if (a.Id <= 19)
            return 1;
        return 0;
    }
}

const std::array<const char*, 5> kSteps{
    "读取估值表", "生成凭证", "凭证平衡校验", "凭证入库", "更新科目余额",
};
const std::array<const char*, 5> kFailures{
    "读取估值表失败：估值表尚未生成",
    "生成凭证失败：存在未设置映射的科目",
    "凭证平衡校验失败：借贷不平",
    "凭证入库失败：凭证号已被占用",
    "更新科目余额失败：行情数据缺失，收盘价未导入",
};

void Exec(TDbConnection& db, const char* sql)
{
    db.Prepare(sql)->Exec();
}

QByteArray DateTimeText(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
}

std::string_view View(const QByteArray& b)
{
    return {b.constData(), size_t(b.size())};
}

} // namespace

namespace demodata {

namespace {
template <size_t N> QStringList Texts(const std::array<const char*, N>& utf8)
{
    QStringList t;
    for (const char* s : utf8)
        t << QString::fromUtf8(s);
    return t;
}
} // namespace

const QStringList& StepTexts()
{
    static const QStringList texts = Texts(kSteps);
    return texts;
}

const QStringList& FailureTexts()
{
    static const QStringList texts = Texts(kFailures);
    return texts;
}

namespace {

void SeedInOneTransaction(TDbConnection& db, const TDemoOptions& o)
{
    TDbTransaction tx(db, TDbTransactionMode::Write);
    // Every run is replaced: each new one gets a change number of its own, above the numbers
    // clients may hold, and those below the first of them mean "read everything again". The
    // counter is taken before any run is touched, in the order the engine's reports take them.
    const qint64 firstChange = runchanges::Take(db, 0);
    // The grants' triggers leave the notice to the seed, which sends one for all at the end.
    if (db.Product() == QLatin1String("postgresql"))
        Exec(db, "SET LOCAL pxlm.replacing = 'on'");
    // Which database role each user logs in as is the server's set-up, not demo data: it
    // survives a new seed (by user code).
    QHash<QString, QString> roles;
    {
        auto stmt = db.Prepare("SELECT vc_code, vc_dbrole FROM users WHERE vc_dbrole IS NOT NULL");
        while (stmt->Step())
            roles.insert(stmt->ColumnText(0), stmt->ColumnText(1));
    }
    for (const char* table :
         {"run_requests", "run_steps", "engines", "runs", "user_defaults", "grants",
          "account_group_members", "account_groups", "users", "account_sets"}) {
        const std::string sql = std::string("DELETE FROM ") + table;
        db.Prepare(sql)->Exec();
    }

    auto insertSet = db.Prepare(
        "INSERT INTO account_sets (l_id, vc_ztlx, vc_fundcode, d_create, d_destory, l_cplx, "
        "vc_accountdate, vc_name, l_sjzt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const TDemoAccountSet& a : kAccountSets) {
        const QDate created = o.Today.addYears(-a.CreatedYearsAgo).addDays(-a.Id * 7);
        const QDate destroyed = a.DestroyedDaysAgo ? o.Today.addDays(-a.DestroyedDaysAgo) : QDate();
        insertSet->BindInt(1, a.Id);
        insertSet->BindText(2, std::string_view(a.Ztlx));
        if (a.FundCode)
            insertSet->BindText(3, std::string_view(a.FundCode));
        else
            insertSet->BindNull(3);
        insertSet->BindText(4, created.toString(Qt::ISODate));
        if (destroyed.isValid())
            insertSet->BindText(5, destroyed.toString(Qt::ISODate));
        else
            insertSet->BindNull(5);
        insertSet->BindInt(6, a.ProductType);
        if (std::string_view(a.Ztlx) == "3")
            insertSet->BindNull(7);
        else
            insertSet->BindText(
                7, (destroyed.isValid() ? destroyed : o.Today.addDays(-1)).toString(Qt::ISODate));
        insertSet->BindText(8, std::string_view(a.Name));
        insertSet->BindInt(9, a.Parent);
        insertSet->Exec();
        insertSet->Reset();
    }

    auto insertUser =
        db.Prepare("INSERT INTO users (l_id, vc_code, vc_name, vc_dbrole) VALUES (?, ?, ?, ?)");
    for (const TDemoUser& u : kUsers) {
        const QString code = QString::number(u.Id);
        insertUser->BindInt(1, u.Id);
        insertUser->BindText(2, code);
        insertUser->BindText(3, std::string_view(u.Name));
        if (roles.contains(code))
            insertUser->BindText(4, roles.value(code));
        else
            insertUser->BindNull(4);
        insertUser->Exec();
        insertUser->Reset();
    }

    auto insertGrant = db.Prepare("INSERT INTO grants (l_user, l_ztbh, l_rights) VALUES (?, ?, ?)");
    for (const TDemoUser& u : kUsers) {
        for (const TDemoAccountSet& a : kAccountSets) {
            const int rights = Rights(u.Id, a);
            if (!rights)
                continue;
            insertGrant->BindInt(1, u.Id);
            insertGrant->BindInt(2, a.Id);
            insertGrant->BindInt(3, rights);
            insertGrant->Exec();
            insertGrant->Reset();
        }
    }

    Exec(db, "INSERT INTO account_groups (l_id, vc_name, l_order) VALUES "
             "(1, '重点监控', 1), (2, '货币及短债', 2), (3, '专户', 3)");
    Exec(db, "INSERT INTO account_group_members (l_group, l_ztbh) VALUES "
             "(1, 1), (1, 4), (1, 7), (1, 12), (2, 7), (2, 8), (2, 9), (2, 19), (2, 40), "
             "(3, 26), (3, 27), (3, 28), (3, 29)");

    auto insertDefault = db.Prepare("INSERT INTO user_defaults (l_user, vc_module, vc_key, "
                                    "l_chunk, vc_value) VALUES (?, 'ckyw_1', ?, 1, ?)");
    const std::array<std::array<const char*, 3>, 6> defaults{{
        {"1", "GroupOrder", "权益类,固收类,货币类"},
        {"1", "权益类", "1,4,11,12,17,18,22"},
        {"1", "固收类", "10,14,19,39"},
        {"1", "货币类", "7,40"},
        {"1", "DefaultFund", "1,4,7"},
        {"3", "GroupOrder", "我的基金"},
    }};
    for (const auto& d : defaults) {
        insertDefault->BindInt(1, QByteArray(d[0]).toLongLong());
        insertDefault->BindText(2, std::string_view(d[1]));
        insertDefault->BindText(3, std::string_view(d[2]));
        insertDefault->Exec();
        insertDefault->Reset();
    }
    insertDefault->BindInt(1, 3);
    insertDefault->BindText(2, QStringLiteral("我的基金"));
    insertDefault->BindText(3, std::string_view("1,4,7,10"));
    insertDefault->Exec();

    // Runs: per account set and business date a few runs, earlier ones of a day failing more
    // often (they are why the day was run again), the last of today possibly still running.
    std::vector<const TDemoAccountSet*> sets;
    for (const TDemoAccountSet& a : kAccountSets)
        if (std::string_view(a.Ztlx) != "3")
            sets.push_back(&a);
    const int days = std::max(1, o.Days);
    qint64 setDays = 0;
    for (const TDemoAccountSet* a : sets)
        setDays += a->DestroyedDaysAgo ? std::max(0, days - a->DestroyedDaysAgo) : days;
    // At least one run per account set and day, the rest spread so that the total comes out at
    // about RunCount.
    const double extraPerDay =
        std::max(0.0, double(o.RunCount) / double(std::max<qint64>(1, setDays)) - 1);

    std::mt19937 rng(o.Seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    auto insertRun = db.Prepare(
        "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
        "vc_zzr, l_maker, l_change) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Times are wall-clock fields; UTC keeps their arithmetic free of daylight saving steps.
    const QDateTime now = [&] {
        const QDateTime given = o.Now.isValid() ? o.Now
                                : o.Today == QDate::currentDate()
                                    ? QDateTime::currentDateTime()
                                    : QDateTime(o.Today, QTime(23, 59, 59));
        return QDateTime(given.date(), given.time(), Qt::UTC);
    }();
    qint64 runId = 0;
    // Date-major, as runs arrive in real life.
    for (int back = days - 1; back >= 0; --back) {
        const QDate day = o.Today.addDays(-back);
        const QByteArray dayText = day.toString(Qt::ISODate).toLatin1();
        for (const TDemoAccountSet* a : sets) {
            if (a->DestroyedDaysAgo && back < a->DestroyedDaysAgo)
                continue;
            const int maker = Rights(3, *a) ? (pick(0, 2) ? 3 : 1) : 1;
            const char* makerName = kUsers[size_t(maker - 1)].Name;
            const int count =
                1 + (extraPerDay > 0 ? std::poisson_distribution<int>(extraPerDay)(rng) : 0);
            QDateTime start(day, QTime(17, 0), Qt::UTC);
            start = start.addSecs(pick(0, 4 * 3600));
            if (day == now.date() && start > now) {
                // Seeded before the evening's runs: the day's runs began earlier, so that the
                // day has runs that are over and runs still going.
                start = std::max(QDateTime(day, QTime(0, 0), Qt::UTC),
                                 now.addSecs(-pick(5 * 60, 4 * 3600)));
            }
            for (int i = 0; i < count && start <= now; ++i) {
                bool last = i == count - 1;
                const int method = pick(0, 4) < 3 ? 2 : 1;
                int state;
                if (last && back == 0 && pick(0, 1) == 0)
                    state = 0;
                else
                    state = pick(0, 99) < (last ? 3 : 20) ? 2 : 1;
                const int duration = state == 0 ? pick(5, 600) : pick(30, 2400);
                QDateTime end = start.addSecs(duration);
                if (end > now) {
                    // Going on at the moment of seeding: running, last executed now, and the
                    // account set's last run of the day.
                    state = 0;
                    end = now;
                    last = true;
                }
                QString step;
                if (state == 0)
                    step = QString::fromUtf8(kSteps[size_t(pick(0, int(kSteps.size()) - 1))]);
                else if (state == 1)
                    step = QStringLiteral("完成");
                else
                    step = QString::fromUtf8(kFailures[size_t(pick(0, int(kFailures.size()) - 1))]);

                insertRun->BindInt(1, ++runId);
                insertRun->BindInt(2, a->Id);
                insertRun->BindInt(3, method);
                insertRun->BindText(4, View(dayText));
                const QByteArray s = DateTimeText(start), e = DateTimeText(end);
                insertRun->BindText(5, View(s));
                insertRun->BindText(6, View(e));
                insertRun->BindInt(7, state);
                insertRun->BindText(8, step);
                insertRun->BindText(9, std::string_view(makerName));
                insertRun->BindInt(10, maker);
                insertRun->BindInt(11, firstChange + runId - 1);
                insertRun->Exec();
                insertRun->Reset();
                if (last)
                    break;
                start = end.addSecs(pick(60, 1800));
            }
        }
    }
    // The grants written above took numbers of their own (their triggers): the head is past them.
    const qint64 count = std::max<qint64>(runId, 1);
    const qint64 last = runchanges::Take(db, count) + count - 1;
    runchanges::MarkReset(db, firstChange);
    runchanges::Notify(db, 0, last);
    tx.Commit();
}

} // namespace

void Seed(TDbConnection& db, const TDemoOptions& o)
{
    RetryConflicts([&] { SeedInOneTransaction(db, o); });
}

} // namespace demodata
