/*
 * Keeps the engines' leases in the database and ends the runs of engines that stopped renewing
 * them. Touch stores an expiry and a lost time worked out from the site settings; Sweep later
 * compares the lost time with now, and EndRuns turns each running run of a lost engine into a
 * failed one with a last step, a change number and a notice. Nothing here begins or commits a
 * transaction, so the caller's must span the call for these writes to stand or fall together.
 * LateAt stands apart and derives a lateness limit from past durations.
 */
#include "engineleases.h"

#include "runchanges.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <vector>

namespace engineleases {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

QDateTime Parse(const QString& time)
{
    // Wall-clock fields; UTC keeps their arithmetic free of daylight saving steps.
    const QDateTime t = QDateTime::fromString(time.left(19), kTimeFormat);
    // Text beyond the 19th character, such as a fraction of a second, was cut before parsing;
    // unreadable text comes back invalid, which callers test for.
    return t.isValid() ? QDateTime(t.date(), t.time(), Qt::UTC) : t;
}

} // namespace

qint64 DefaultSeconds(const char* key)
{
    // A view compares the characters; comparing the bare pointers would depend on where the key is
    // stored.
    const std::string_view k(key);
    if (k == kLeaseKey)
        return 30;
    if (k == kLostKey)
        return 600;
    if (k == kLateMinKey)
        return 1800;
    return 0;
}

bool IsSiteKey(const QString& key)
{
    return key == QLatin1String(kLeaseKey) || key == QLatin1String(kLostKey) ||
           key == QLatin1String(kLateMinKey);
}

// A missing row, text that is no number, or a value outside 0 to 999999999 gives the default; a
// stored 0 counts as a real setting.
qint64 SiteSeconds(TDbConnection& db, const char* key)
{
    auto stmt = db.Prepare("SELECT vc_value FROM site_settings WHERE vc_key = ?");
    stmt->BindText(1, std::string_view(key));
    if (stmt->Step()) {
        bool ok = false;
        const qint64 v = stmt->ColumnText(0).toLongLong(&ok);
        if (ok && v >= 0 && v <= 999999999)
            return v;
    }
    return DefaultSeconds(key);
}

void SetSiteSeconds(TDbConnection& db, const char* key, qint64 seconds)
{
    auto stmt = db.Prepare("INSERT INTO site_settings (vc_key, vc_value) VALUES (?, ?) "
                           "ON CONFLICT (vc_key) DO UPDATE SET vc_value = excluded.vc_value");
    stmt->BindText(1, std::string_view(key));
    stmt->BindText(2, QString::number(seconds));
    stmt->Exec();
}

// Text that is no time comes back unchanged.
QString AddSeconds(const QString& time, qint64 seconds)
{
    const QDateTime t = Parse(time);
    return t.isValid() ? t.addSecs(seconds).toString(kTimeFormat) : time;
}

qint64 SecondsBetween(const QString& from, const QString& to)
{
    const QDateTime a = Parse(from), b = Parse(to);
    return a.isValid() && b.isValid() ? a.secsTo(b) : 0;
}

QString BadName(const QString& name)
{
    // Trimming serves the blank test alone: outer spaces count towards the length and stay part of
    // the name.
    if (name.trimmed().isEmpty() || name.size() > kMaxNameLength)
        return QStringLiteral("引擎名称不能为空，也不能超过 %1 个字符").arg(kMaxNameLength);
    return {};
}

// With the defaults 30 and 600, a touch at 10:00:00 expires at 10:00:30 and is lost at 10:10:30.
// On a known name d_start keeps its first value, and a changed setting takes effect at the next
// touch.
qint64 Touch(TDbConnection& db, const QString& name, const QString& now)
{
    const qint64 lease = SiteSeconds(db, kLeaseKey);
    const qint64 lost = SiteSeconds(db, kLostKey);
    auto stmt = db.Prepare("INSERT INTO engines (vc_name, d_start, d_renewed, d_expires, d_lost) "
                           "VALUES (?, ?, ?, ?, ?) ON CONFLICT (vc_name) DO UPDATE SET d_renewed = "
                           "excluded.d_renewed, "
                           "d_expires = excluded.d_expires, d_lost = excluded.d_lost");
    stmt->BindText(1, name);
    stmt->BindText(2, now);
    stmt->BindText(3, now);
    stmt->BindText(4, AddSeconds(now, lease));
    stmt->BindText(5, AddSeconds(now, lease + lost));
    stmt->Exec();
    return lease;
}

void KeepStep(TDbConnection& db, qint64 run, const QString& text, const QString& time, qint64 state)
{
    // MAX without GROUP BY yields one row even for a run without steps, so the first step gets 1.
    auto stmt = db.Prepare("INSERT INTO run_steps (l_run, l_seq, vc_step, d_time, l_zt) "
                           "SELECT ?, COALESCE(MAX(l_seq), 0) + 1, ?, ?, ? FROM run_steps "
                           "WHERE l_run = ?");
    stmt->BindInt(1, run);
    stmt->BindText(2, text);
    stmt->BindText(3, time);
    stmt->BindInt(4, state);
    stmt->BindInt(5, run);
    stmt->Exec();
}

int EndRuns(TDbConnection& db, const QString& name, const QString& text, const QString& now)
{
    // The list is read to its end first, because the updates change the l_zt it is selected by.
    std::vector<std::pair<qint64, qint64>> runs; // id, account set
    {
        auto stmt = db.Prepare("SELECT l_id, l_ztbh FROM runs WHERE l_zt = 0 AND vc_engine = ? "
                               "ORDER BY l_id");
        stmt->BindText(1, name);
        while (stmt->Step())
            runs.emplace_back(stmt->ColumnInt(0), stmt->ColumnInt(1));
    }
    if (runs.empty())
        return 0;
    // Take returns the first number of a block: for three runs and a first of 41 they get 41, 42
    // and 43.
    qint64 change = runchanges::Take(db, qint64(runs.size()));
    // The last report's time stays: the run stopped there, not now.
    auto update = db.Prepare("UPDATE runs SET l_zt = 2, vc_zxbz = ?, l_change = ? WHERE l_id = ?");
    for (const auto& [id, set] : runs) {
        update->BindText(1, text);
        update->BindInt(2, change);
        update->BindInt(3, id);
        update->Exec();
        update->Reset();
        KeepStep(db, id, text, now, 2);
        runchanges::Notify(db, set, change);
        ++change;
    }
    return int(runs.size());
}

int Sweep(TDbConnection& db, const QString& except, const QString& now)
{
    QStringList lost;
    {
        auto stmt = db.Prepare(
            "SELECT vc_name FROM engines WHERE d_lost < ? AND vc_name <> ? ORDER BY vc_name");
        stmt->BindText(1, now);
        stmt->BindText(2, except);
        while (stmt->Step())
            lost << stmt->ColumnText(0);
    }
    int ended = 0;
    for (const QString& name : lost)
        ended += EndRuns(db, name, QString::fromUtf8(kLostText), now);
    // Runs after the runs are ended, so those engines can go in the same sweep. A name with a
    // running run must keep its row, since a later sweep finds such runs through it.
    auto forget = db.Prepare(
        "DELETE FROM engines WHERE d_lost < ? AND vc_name <> ? AND NOT EXISTS (SELECT 1 FROM "
        "runs r WHERE r.l_zt = 0 AND r.vc_engine = engines.vc_name)");
    forget->BindText(1, now);
    forget->BindText(2, except);
    forget->Exec();
    return ended;
}

int SweepLost(TDbConnection& db)
{
    if (db.Product() == QLatin1String("postgresql")) {
        auto stmt = db.Prepare("SELECT engine_sweep()");
        return stmt->Step() ? int(stmt->ColumnInt(0)) : 0;
    }
    return Sweep(db, QString(), db.CurrentDateTimeText());
}

QString LateAt(TDbConnection& db, qint64 accountSet, const QString& start)
{
    std::vector<qint64> secs;
    auto stmt = db.Prepare("SELECT d_kszxrq, d_jszxrq FROM runs WHERE l_ztbh = ? AND l_zt = 1 "
                           "AND d_kszxrq IS NOT NULL AND d_jszxrq IS NOT NULL "
                           "ORDER BY d_ywrq DESC, l_id DESC LIMIT 30");
    stmt->BindInt(1, accountSet);
    while (stmt->Step())
        secs.push_back(SecondsBetween(stmt->ColumnText(0), stmt->ColumnText(1)));
    qint64 limit = SiteSeconds(db, kLateMinKey);
    if (!secs.empty()) {
        // The discrete percentile: the smallest duration with at least 90% of them at or below.
        std::sort(secs.begin(), secs.end());
        // Thirty durations give rank 27, leaving the three longest aside; five give 4.5, rounded
        // up to 5, the longest.
        const size_t rank = size_t(std::max<double>(1.0, std::ceil(0.9 * double(secs.size()))));
        limit = std::max(limit, secs[rank - 1]);
    }
    return AddSeconds(start, limit);
}

} // namespace engineleases
