/*
 * Turns the state of a database or a certificate into one-line findings, which callers gather and
 * hand to PrintLines for printing and an overall verdict. The functions keep no state of their own
 * between calls. A certificate goes from its X509 form to a subject and an end time, and the
 * overload that takes plain values does the judging, so the threshold is applied in one place.
 */
#include "installchecks.h"

#include "schema.h"

#include <QStringList>
#include <cstdio>
#include <memory>
#include <openssl/err.h>
#include <openssl/x509.h>

namespace installchecks {

// An empty list counts as fine, and a warning alone does not make the result false.
bool PrintLines(const TCheckLines& lines)
{
    bool allOk = true;
    for (const TCheckLine& line : lines) {
        allOk = allOk && line.Ok;
        const QString mark = !line.Ok    ? QStringLiteral("异常　")
                             : line.Warn ? QStringLiteral("注意　")
                                         : QStringLiteral("正常　");
        const QByteArray text = (mark + line.Text + u'\n').toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    }
    std::fflush(stdout);
    return allOk;
}

TCheckLine SchemaLine(TDbConnection& db)
{
    const int found = pxlmschema::DatabaseVersion(db);
    const int wanted = pxlmschema::CurrentVersion();
    if (found == wanted)
        return {true, QStringLiteral("数据库结构版本 %1，与本程序一致").arg(found)};
    if (found > wanted)
        return {false, QStringLiteral("数据库结构版本 %1 比本程序认识的版本 %2 新：请使用新版程序")
                           .arg(found)
                           .arg(wanted)};
    return {false, QStringLiteral("数据库结构版本 %1，本程序需要版本 %2：下次打开时会自动升级"
                                  "（PostgreSQL 上请管理员运行 pxlm-host pg-setup）")
                       .arg(found)
                       .arg(wanted)};
}

TCheckLine StrandedRunsLine(TDbConnection& db, bool serverRole)
{
    // Served by the partial index of running runs: the check costs the same at ten million runs.
    constexpr const char* kStranded =
        "WITH stranded AS (SELECT r.l_id, r.l_ztbh, r.d_ywrq, r.d_kszxrq, r.vc_engine, e.d_expires "
        "FROM runs r LEFT JOIN engines e ON e.vc_name = r.vc_engine WHERE r.l_zt = 0 AND "
        "r.vc_engine IS NOT NULL AND (e.vc_name IS NULL OR e.d_expires < now_text())) "
        "SELECT (SELECT count(*) FROM stranded), s.l_id, s.l_ztbh, s.d_ywrq, "
        "coalesce(s.d_kszxrq, ''), s.vc_engine, coalesce(s.d_expires, '') FROM (SELECT 1) one "
        "LEFT JOIN (SELECT * FROM stranded ORDER BY d_kszxrq, l_id LIMIT 1) s ON 1 = 1";
    // Both forms are read by the same column positions, so their column order must stay alike. The
    // query here starts from a single constant row and left-joins the oldest stranded run, so it
    // gives a row with count 0 even when there is none.
    auto stmt = db.Prepare(serverRole ? "SELECT * FROM stranded_runs()" : kStranded);
    stmt->Step();
    const qint64 n = stmt->ColumnInt(0);
    if (n == 0)
        return {true, QStringLiteral("正在执行的做账都有引擎在报告（没有租约已过期的引擎）")};
    // Empty when the engine has no row in engines, as coalesce turns the missing d_expires into
    // ''.
    const QString expires = stmt->ColumnText(6).isEmpty()
                                ? QStringLiteral("该引擎已不在引擎表中")
                                : QStringLiteral("租约 %1 到期").arg(stmt->ColumnText(6));
    return {false,
            QStringLiteral("%1 个做账仍记为正在执行，但其引擎的租约已过期，无人再报告它们；最早的是"
                           "做账 %2（账套 %3，业务日期 %4，开始于 %5，引擎 %6，%7）。引擎重新启动时"
                           "会把它们记为执行失败，也可在窗口中重新做账")
                .arg(n)
                .arg(stmt->ColumnInt(1))
                .arg(stmt->ColumnInt(2))
                .arg(stmt->ColumnText(3), stmt->ColumnText(4), stmt->ColumnText(5), expires)};
}

TCheckLine CertificateExpiryLine(const QString& what, const QString& subject,
                                 const QDateTime& notAfter, const QDateTime& now)
{
    const QString end = notAfter.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
    if (notAfter <= now)
        return {false,
                QStringLiteral("%1（%2）已于 %3 过期：请换上新证书").arg(what, subject, end)};
    // Whole days, rounded down: 29 days and 23 hours give 29, which is below 30 and reads as less
    // than 30 days; exactly 30 days left brings no warning.
    const qint64 days = now.secsTo(notAfter) / 86400;
    if (days < kCertificateWarnDays)
        return {true,
                QStringLiteral("%1（%2）将于 %3 过期（不到 %4 天）：请及时换上新证书")
                    .arg(what, subject, end)
                    .arg(days + 1),
                true};
    return {true,
            QStringLiteral("%1（%2）有效期至 %3（还有 %4 天）").arg(what, subject, end).arg(days)};
}

QString CertificateSubject(X509* cert)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied out before the BIO is freed on
    // return.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, int(n));
}

TCheckLine CertificateExpiryLine(const QString& what, X509* cert)
{
    tm t{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &t) != 1)
        return {false, QStringLiteral("%1 的有效期读不出来").arg(what)};
    // tm counts years from 1900 and months from 0, so 130 and 0 mean January 2030; the time is in
    // UTC.
    const QDateTime end(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                        QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
    return CertificateExpiryLine(what, CertificateSubject(cert), end);
}

QString SslErrors(const QString& fallback)
{
    QStringList texts;
    // ERR_get_error takes the oldest entry off the queue and gives 0 once it is empty, so later
    // failures are not mixed with these.
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        texts << QString::fromUtf8(buf);
    }
    return texts.isEmpty() ? fallback : texts.join(QStringLiteral("；"));
}

} // namespace installchecks
