#pragma once
// What `pxlm-host check` and `pxlm-server check` share: the line a finding makes, how the lines
// are printed, and the findings both programs make of a database and of a certificate.
#include "dbconnection.h"

#include <QDateTime>
#include <QString>
#include <openssl/types.h>
#include <vector>

namespace installchecks {

// One finding: 正常 (Ok), 注意 (Ok and Warn: works today, needs doing soon) or 异常.
struct TCheckLine
{
    bool Ok = false;
    QString Text;
    bool Warn = false;
};
using TCheckLines = std::vector<TCheckLine>;

// Prints each line as "正常　…", "注意　…" or "异常　…" on standard output; whether none is 异常.
bool PrintLines(const TCheckLines& lines);

// The schema's version against this program's.
TCheckLine SchemaLine(TDbConnection& db);

// Runs stored as running whose engine's lease has run out (or whose engine is not known any
// more): nobody reports them, and they stay 正在执行 until an engine start ends them. Runs that
// name no engine (started by hand) are not counted. A desktop's role counts the runs it sees;
// pxlm-server's role (`serverRole`, on PostgreSQL) sees none itself and asks the owner's
// function stranded_runs, which counts them all.
TCheckLine StrandedRunsLine(TDbConnection& db, bool serverRole = false);

// A certificate that ends within this many days is 注意.
inline constexpr int kCertificateWarnDays = 30;
// `what` (e.g. "服务器 https://… 的证书"), its subject, its end, as of `now`.
TCheckLine CertificateExpiryLine(const QString& what, const QString& subject,
                                 const QDateTime& notAfter,
                                 const QDateTime& now = QDateTime::currentDateTimeUtc());

// The same for a certificate read by OpenSSL: its subject and its end.
TCheckLine CertificateExpiryLine(const QString& what, X509* cert);
// Its subject as "CN=…,O=…" (RFC 2253).
QString CertificateSubject(X509* cert);
// OpenSSL's queued errors as one text (and the queue emptied); `fallback` when there are none.
QString SslErrors(const QString& fallback = {});

} // namespace installchecks
