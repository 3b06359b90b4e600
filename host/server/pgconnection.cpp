/*
 * Runs SQL with "?" placeholders on one PostgreSQL connection through libpq and turns failures
 * into TDbError with a text for the window. Prepare translates the placeholders, the statement
 * collects its values as text, and its first Step goes to Run. Run, like ExecScript, opens a
 * transaction of its own when the caller has none, so that the settings, role and user sent by
 * Start also hold for a lone statement. Start is also where a lost connection is reopened, before
 * any work of the transaction. The mutex guards the cancel handle alone, which Interrupt shares
 * with the code that replaces or frees it.
 */
#include "pgconnection.h"

#include <libpq-fe.h>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// A null result counts as a failure: libpq reports PGRES_FATAL_ERROR for it. So does an empty
// query, whose status is neither of these two.
bool ResultOk(PGresult* res)
{
    const ExecStatusType st = PQresultStatus(res);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

void Quiet(void*, const char*)
{
    // Notices ("relation already exists, skipping") are no errors and no business of the user.
}

// The causes of a refused connection that the user can do something about, in the words of the
// window: what happened and what to do.
QString NoConnectionText(const QString& why)
{
    // Found anywhere in the text and in any letter case. An empty return at the end means that no
    // known cause fits, and the caller then uses its own words.
    static const char* const kServerFull[] = {
        "too many clients",            // max_connections
        "remaining connection slots",  // the slots kept for superusers
        "too many connections for",    // a role's or a database's connection limit
        "no more connections allowed", // the pooler's max_client_conn
    };
    for (const char* t : kServerFull)
        if (why.contains(QLatin1String(t), Qt::CaseInsensitive))
            return QStringLiteral(
                       "数据库服务器没有空闲的连接了：同时连接的桌面或引擎太多。请管理员在"
                       "服务器前设连接池（PgBouncer，事务池模式），或加大服务器的 "
                       "max_connections 或本库的连接上限；有连接空出后再操作一次即可"
                       "（服务器的回答：%1）")
                .arg(why);
    // Tested after the list above, so a pooler's message that also quotes one of those phrases
    // gets the first text.
    if (why.contains(QLatin1String("server login has been failing")) ||
        why.contains(QLatin1String("cannot connect to server")))
        return QStringLiteral("连接池连不上数据库服务器：服务器停了，或它没有空闲的连接了（请管理员"
                              "加大服务器的 max_connections，或减小连接池的 default_pool_size），"
                              "或它拒绝了连接池的登录（见连接池的日志）；恢复后再操作一次即可"
                              "（连接池的回答：%1）")
            .arg(why);
    if (why.contains(QLatin1String("query_wait_timeout")))
        return QStringLiteral("连接池在等待时限内没有空闲的服务器连接：同时工作的桌面太多，或服务器"
                              "停了。请管理员加大连接池的 default_pool_size 和服务器的 "
                              "max_connections；稍后再操作一次即可（连接池的回答：%1）")
            .arg(why);
    return {};
}

// A null conn means that libpq could not even allocate the connection object. The message lives
// inside conn, so call this before PQfinish.
QString ConnectFailure(const QString& description, PGconn* conn)
{
    const QString why =
        conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QStringLiteral("内存不足");
    const QString full = NoConnectionText(why);
    if (!full.isEmpty())
        return full;
    return QStringLiteral("无法连接 PostgreSQL 数据库（%1）：%2").arg(description, why);
}

// Bind, Step until it returns false, then Reset to run again. The server keeps no prepared
// statement: each run sends the text and the values anew. It refers to the connection and to a
// text stored there, so it must be gone before the connection is.
class TPgStatement : public TDbStatement
{
public:
    // All flags start at 0, so a parameter that is not bound goes to the server as NULL.
    TPgStatement(TPgConnection& owner, const std::string& sql, int params)
        : FOwner(owner), FSql(sql), FValues(size_t(params)), FSet(size_t(params), 0)
    {
    }
    ~TPgStatement() override
    {
        if (FRes)
            PQclear(FRes);
        CloseCursor();
    }

    void BindInt(int index, qint64 value) override
    {
        // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no
        // terminating NUL, hence the string made from the range.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        Set(index, std::string(buf, r.ptr));
    }
    void BindDouble(int index, double value) override
    {
        // to_chars gives the shortest text that reads back as the same double, whatever the
        // locale: 0.1 goes out as "0.1".
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        Set(index, std::string(buf, r.ptr));
    }
    void BindText(int index, std::string_view utf8) override
    {
        // Text parameters travel as C strings: a NUL would cut the value short unseen.
        if (utf8.find('\0') != std::string_view::npos)
            throw TDbError(QStringLiteral("数据库错误：文本中含有空字符，不能保存"));
        Set(index, std::string(utf8));
    }
    void BindNull(int index) override
    {
        // The old text stays in FValues, but Step looks at the flag first and passes a null
        // pointer.
        Check(index);
        FSet[size_t(index - 1)] = 0;
    }

    // Looked at when the statement is run, not here. Without an open transaction it has no effect,
    // since a cursor of this kind lives only inside one; the rows then come all at once.
    void FetchInBatches() override { FInBatches = true; }

    bool Step() override
    {
        // No result yet means not run yet. Once there is one, Step just moves on through it, so
        // new bindings count only after a Reset.
        if (!FRes) {
            // These point into FValues, which must not change until Run has returned.
            std::vector<const char*> values(FValues.size());
            for (size_t i = 0; i < FValues.size(); ++i)
                values[i] = FSet[i] ? FValues[i].c_str() : nullptr;
            if (FInBatches && FOwner.InTransaction()) {
                FCursor = FOwner.NewCursorName();
                // Remembered so that CloseCursor can tell whether the cursor's transaction is
                // still the current one.
                FCursorTransaction = FOwner.Transaction();
                FCursorAtEnd = false;
                // The values belong to the DECLARE; the FETCH that follows has none. Run throws on
                // failure, so there is a result to clear here.
                PQclear(FOwner.Run("DECLARE " + FCursor + " NO SCROLL CURSOR FOR " + FSql, values));
                FFetch = "FETCH FORWARD " + std::to_string(TPgConnection::kFetchRows) + " FROM " +
                         FCursor;
                FRes = FOwner.Run(FFetch, {});
                // A short batch is the last. If kFetchRows were 100, 250 rows would come as 100,
                // 100 and 50 with no further fetch, while 200 rows would need a third, empty batch
                // to show the end.
                FCursorAtEnd = PQntuples(FRes) < TPgConnection::kFetchRows;
            } else {
                FRes = FOwner.Run(FSql, values);
            }
            FRows = PQntuples(FRes);
            FRow = 0;
        } else if (++FRow == FRows && !FCursor.empty() && FRows == TPgConnection::kFetchRows) {
            // A full batch read: the next one, or an empty one at the end. A failed fetch
            // throws, and the rows read so far stay what they are: part of a failed call.
            PQclear(FRes);
            // Set to null before Run, which may throw: the destructor would otherwise clear the
            // same result a second time.
            FRes = nullptr;
            FRow = FRows = 0;
            FRes = FOwner.Run(FFetch, {});
            FRows = PQntuples(FRes);
            FCursorAtEnd = FRows < TPgConnection::kFetchRows;
        }
        // Steps after the end go on returning false: FRow moves past FRows, and the equality test
        // above does not match again.
        return FRow < FRows;
    }
    // The bindings stay, so the next Step runs the statement again with the same values unless
    // they are changed.
    void Reset() override
    {
        if (FRes)
            PQclear(FRes);
        FRes = nullptr;
        FRow = FRows = 0;
        CloseCursor();
    }
    void ClearBindings() override { std::fill(FSet.begin(), FSet.end(), 0); }

    // Zero before the first Step, as the columns are known from the result alone.
    int ColumnCount() const override { return FRes ? PQnfields(FRes) : 0; }
    // A column out of range, or no current row, reads as NULL and raises no error. The readers
    // below then give 0, 0.0 or an empty view.
    bool IsNull(int col) const override { return !Valid(col) || PQgetisnull(FRes, FRow, col); }
    qint64 ColumnInt(int col) const override
    {
        // Values arrive as text. A boolean is "t" or "f": the first is tested for, the second
        // leaves out at 0. Parsing stops at the first character that is no digit, so "12.50" gives
        // 12; a number too large for qint64 gives 0.
        const std::string_view v = ColumnUtf8(col);
        qint64 out = 0;
        if (v.empty())
            return 0;
        if (v == "t")
            return 1;
        std::from_chars(v.data(), v.data() + v.size(), out);
        return out;
    }
    double ColumnDouble(int col) const override
    {
        const std::string_view v = ColumnUtf8(col);
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        return v.empty() ? 0.0 : std::strtod(std::string(v).c_str(), nullptr);
    }
    // The view points into FRes. It ends with the result: at a Step that fetches the next batch,
    // at Reset or with the statement. Copy what must live longer. NULL and an empty text look
    // alike here; IsNull tells them apart.
    std::string_view ColumnUtf8(int col) const override
    {
        if (IsNull(col))
            return {};
        return {PQgetvalue(FRes, FRow, col), size_t(PQgetlength(FRes, FRow, col))};
    }

private:
    // Parameters count from 1, while the vectors count from 0.
    void Check(int index) const
    {
        if (index < 1 || index > int(FValues.size()))
            throw TDbError(QStringLiteral("数据库错误：参数序号 %1 超出范围（共 %2 个）")
                               .arg(index)
                               .arg(FValues.size()));
    }
    void Set(int index, std::string value)
    {
        Check(index);
        FValues[size_t(index - 1)] = std::move(value);
        FSet[size_t(index - 1)] = 1;
    }
    bool Valid(int col) const
    {
        // FRow equals FRows or more after the last row, so reading then is refused here and does
        // not reach libpq.
        return FRes && FRow >= 0 && FRow < FRows && col >= 0 && col < PQnfields(FRes);
    }
    // A cursor left before its end is closed so that the server drops its work at once; one
    // read to its end, or one whose transaction is over, goes with the transaction.
    void CloseCursor() noexcept
    {
        if (FCursor.empty())
            return;
        // After an error the server refuses everything but the end of the transaction, so a CLOSE
        // makes sense only in PQTRANS_INTRANS, and only in the transaction that declared the
        // cursor.
        if (!FCursorAtEnd && FOwner.Transaction() == FCursorTransaction &&
            PQtransactionStatus(FOwner.Handle()) == PQTRANS_INTRANS)
            PQclear(FOwner.Exec("CLOSE " + FCursor));
        FCursor.clear();
    }

    TPgConnection& FOwner;
    const std::string& FSql; // held by the connection's table of translated texts
    std::vector<std::string> FValues;
    std::vector<char> FSet;
    PGresult* FRes = nullptr;
    int FRow = 0;
    int FRows = 0;
    bool FInBatches = false;
    std::string FCursor; // while the rows come from a cursor
    std::string FFetch;
    quint64 FCursorTransaction = 0;
    bool FCursorAtEnd = false;
};

// Quotes a value of a "keyword=value" connection string.
QString ConninfoValue(const QString& v)
{
    // An empty value needs the quotes too, or the next word would be read as the value.
    if (!v.isEmpty() && !v.contains(QRegularExpression(QStringLiteral("[\\s'\\\\]"))))
        return v;
    QString out = v;
    // Backslashes first: done second, it would double those just put before the quotes. So it's
    // becomes 'it\'s'.
    out.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    return u'\'' + out + u'\'';
}

// Compares exactly, which works because ParseOptions stores names in lower case. The pointer goes
// into the vector and is good until that changes.
const QString* FindSetting(const std::vector<std::pair<QString, QString>>& settings,
                           const QString& name)
{
    for (const auto& s : settings)
        if (s.first == name)
            return &s.second;
    return nullptr;
}

} // namespace

// The order matters: the settings are complete before connecting, and the connection must stand
// before BuildLocalSettings, whose quoting uses it. If the constructor throws, no destructor runs,
// so the failure paths close FConn themselves.
TPgConnection::TPgConnection(const QString& conninfo) : FDescription(Redacted(conninfo))
{
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!opts) {
        // libpq's text may quote a piece of the string, password and all: it is not shown.
        PQfreemem(err);
        throw TDbError(QStringLiteral("PostgreSQL 连接串无法解析（请检查引号和“键=值”的写法）"));
    }
    // Everything the string says goes to libpq as it is, except "options": a pooler refuses it
    // at start-up, so its settings are applied in every transaction instead.
    std::vector<QByteArray> keys, values;
    QString options;
    bool hasTimeout = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        // The parser leaves options that the string does not name without a value. Skipping them
        // lets libpq fill in its environment variables and defaults when it connects.
        if (!o->val || !*o->val)
            continue;
        if (qstrcmp(o->keyword, "options") == 0) {
            options = QString::fromUtf8(o->val);
            continue;
        }
        hasTimeout = hasTimeout || qstrcmp(o->keyword, "connect_timeout") == 0;
        keys.emplace_back(o->keyword);
        values.emplace_back(o->val);
    }
    // The names and values kept were copied into the byte arrays above, so the list may go now.
    PQconninfoFree(opts);
    QString why;
    if (!ParseOptions(options, FSettings, &why))
        throw TDbError(QStringLiteral("PostgreSQL 连接串（%1）的 options 不能使用：%2")
                           .arg(FDescription, why));
    // These defaults step in only where the options gave no value. They belong in FSettings, not
    // just in the SQL, because ResultError looks up the limits there for its messages.
    if (!FindSetting(FSettings, QStringLiteral("lock_timeout")))
        FSettings.emplace_back(QStringLiteral("lock_timeout"), QString::fromLatin1(kLockTimeout));
    if (!FindSetting(FSettings, QStringLiteral("statement_timeout")))
        FSettings.emplace_back(QStringLiteral("statement_timeout"),
                               QString::fromLatin1(kStatementTimeout));
    if (!FindSetting(FSettings, QStringLiteral("idle_in_transaction_session_timeout")))
        FSettings.emplace_back(QStringLiteral("idle_in_transaction_session_timeout"),
                               QString::fromLatin1(kIdleInTransactionTimeout));

    // Plain pointers into keys and values: neither may grow or go before PQconnectdbParams
    // returns.
    std::vector<const char*> k, v;
    if (!hasTimeout) {
        k.push_back("connect_timeout");
        v.push_back(kConnectTimeout);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    // Our code reads and writes UTF-8 only.
    k.insert(k.end(), {"fallback_application_name", "client_encoding", nullptr});
    // The two lists pair by position and both end in a null, where libpq stops. Placed after the
    // string's own entries, UTF8 wins over a client_encoding given there, as libpq takes the last
    // of a repeated keyword. The fallback name counts only if no application_name is set.
    v.insert(v.end(), {"pxlm-host", "UTF8", nullptr});
    FConn = PQconnectdbParams(k.data(), v.data(), 0);
    if (!FConn || PQstatus(FConn) != CONNECTION_OK) {
        const QString message = ConnectFailure(FDescription, FConn);
        if (FConn)
            PQfinish(FConn);
        FConn = nullptr;
        throw TDbError(message);
    }
    // libpq's default processor would print the notices to stderr.
    PQsetNoticeProcessor(FConn, Quiet, nullptr);
    QRandomGenerator* rng = QRandomGenerator::system();
    // 128 random bits as "pg:" and 32 hex digits. Each half is padded to 16, so 255 comes out as
    // 00000000000000ff and the length is the same for all tokens.
    FToken = QStringLiteral("pg:%1%2")
                 .arg(rng->generate64(), 16, 16, QLatin1Char('0'))
                 .arg(rng->generate64(), 16, 16, QLatin1Char('0'));
    BuildLocalSettings();
    // A setting the server refuses is told now, not at the first call.
    try {
        // An otherwise empty transaction: Start sends the settings along with the BEGIN, which is
        // enough to have the server check them.
        Start("BEGIN READ ONLY");
        Commit();
    } catch (const TDbError& e) {
        PQfinish(FConn);
        FConn = nullptr;
        // 22: a value it cannot read, 42: a name it does not know or a right missing, 55: a
        // setting that cannot change now. Anything else (no server connection behind a
        // pooler) is no fault of the settings.
        const QString cls = e.SqlState.left(2);
        if (cls != QLatin1String("22") && cls != QLatin1String("42") && cls != QLatin1String("55"))
            throw;
        throw TDbError(QStringLiteral("PostgreSQL 连接（%1）的设置不被服务器接受：%2")
                           .arg(FDescription, e.Message()));
    }
    RenewCancel();
}

TPgConnection::~TPgConnection()
{
    {
        // Waits for an Interrupt already under way, which uses the handle freed here.
        const std::lock_guard lock(FCancelMutex);
        if (FCancel)
            PQfreeCancel(FCancel);
        FCancel = nullptr;
    }
    if (FConn)
        PQfinish(FConn);
}

// The handle names one server session, so a new one is needed after each reconnect. If libpq gives
// none, FCancel becomes null and Interrupt does nothing.
void TPgConnection::RenewCancel() noexcept
{
    PGcancel* fresh = FConn ? PQgetCancel(FConn) : nullptr;
    const std::lock_guard lock(FCancelMutex);
    if (FCancel)
        PQfreeCancel(FCancel);
    FCancel = fresh;
}

// Meant to be called while another thread waits in a statement: it touches the cancel handle and
// not FConn. The cancelled statement fails in its own call, through ResultError.
void TPgConnection::Interrupt() noexcept
{
    // libpq waits until the server has taken the request, so that it cannot hit a statement
    // begun after this returns; one that arrives between statements is dropped by the server.
    const std::lock_guard lock(FCancelMutex);
    char error[256];
    if (FCancel)
        PQcancel(FCancel, error, int(sizeof error));
}

// Makes the text that Start puts behind each BEGIN. With lock_timeout=2s it holds
// set_config('lock_timeout', '2s', true); "true" ends the setting with the transaction, so nothing
// stays behind in a session that a pooler hands to others. Call it again whenever FSettings or
// FRole changes.
void TPgConnection::BuildLocalSettings()
{
    // Cursors (statements that fetch in batches) are read to their end: planned like the plain
    // statement, not for their first rows. First, so that the options may say otherwise. One
    // select of set_config (is_local) does what a SET LOCAL each would, in one statement.
    std::string local = "SELECT set_config('cursor_tuple_fraction', '1', true)";
    // Names were checked by ParseOptions (letters, digits, "_" and one "."); both are quoted.
    for (const auto& [name, value] : FSettings)
        local += ", set_config(" + Quoted(name, false) + ", " + Quoted(value, false) + ", true)";
    // After the options, so that a search_path given there does not replace the schema.
    local += std::string(", set_config('search_path', '") + kSchema + "', true);";
    // Last for two reasons: the settings above are made with the login role's rights, and
    // SetTransactionRole cuts this clause off the end of the text.
    if (!FRole.isEmpty())
        local += "SET LOCAL ROLE " + Quoted(FRole, true) + ";";
    FLocal = std::move(local);
}

// Holds for the transactions to come and, if one is open, from now on in that one too. An empty
// role means the login role.
void TPgConnection::SetTransactionRole(const QString& role)
{
    FRole = role;
    BuildLocalSettings();
    if (InTransaction()) {
        // Everything from the last "SET LOCAL ROLE" on is the role clause, already quoted: for a
        // role clerk, SET LOCAL ROLE "clerk";
        const std::string sql = FRole.isEmpty() ? std::string("SET LOCAL ROLE NONE")
                                                : FLocal.substr(FLocal.rfind("SET LOCAL ROLE"));
        ExecScript(sql);
    }
}

void TPgConnection::SetTransactionUser(qint64 userId)
{
    // A number only, so no quoting is needed; after the connection's own options, which cannot
    // override it.
    FUserLocal = userId < 0 ? std::string()
                            : "SELECT set_config('pxlm.acting_user', '" + std::to_string(userId) +
                                  "', true);";
}

// Takes over res and clears it, so the caller must not use it afterwards. A null res is allowed:
// the text then comes from the connection and the SQLSTATE is empty. Call it before the next
// command, which overwrites the connection's message.
TDbError TPgConnection::ResultError(PGresult* res) const
{
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* detail = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL) : nullptr;
    QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(FConn)).trimmed();
    if (detail && *detail)
        text += QStringLiteral("（%1）").arg(QString::fromUtf8(detail).trimmed());
    const QString sqlState = QString::fromLatin1(state ? state : "");
    // The fields read above point into res, so it goes only after they are copied.
    if (res)
        PQclear(res);
    auto setting = [this](const char* name) {
        const QString* v = FindSetting(FSettings, QString::fromLatin1(name));
        return v ? *v : QString();
    };
    // Asked before the connection's state: a server or pooler that turns us away for lack of
    // connections also drops the link, and "connection lost" would hide the real cause.
    QString message = NoConnectionText(text);
    if (!message.isEmpty()) {
        // The server or the pooler has no connection for us: said in the words above.
    } else if (PQstatus(FConn) == CONNECTION_BAD) {
        message = QStringLiteral("与 PostgreSQL 数据库的连接已断开（%1），本次操作没有完成；下一次"
                                 "操作时会重新连接")
                      .arg(text);
    } else if (sqlState == QLatin1String("55P03")) {
        message = QStringLiteral("数据被另一个会话锁住，等了 %1 仍未放开，本次操作已放弃（%2）")
                      .arg(setting("lock_timeout"), text);
    } else if (sqlState == QLatin1String("57014") &&
               text.contains(QLatin1String("statement timeout"))) {
        // An Interrupt brings 57014 as well. Only the server's wording tells the two apart, so a
        // statement cancelled that way gets the general text below.
        message = QStringLiteral("数据库语句执行超过 %1，已被取消（%2）")
                      .arg(setting("statement_timeout"), text);
    } else {
        message = QStringLiteral("数据库错误：%1").arg(text);
    }
    TDbError error(message);
    error.SqlState = sqlState;
    // 40001 serialization failure, 40P01 deadlock: the other transaction won, ours may retry.
    error.Retryable =
        error.SqlState == QLatin1String("40001") || error.SqlState == QLatin1String("40P01");
    // Kept apart from Retryable: here a lock wait ran out, and no conflict between transactions
    // was found.
    error.Busy = error.SqlState == QLatin1String("55P03");
    return error;
}

void TPgConnection::Fail(PGresult* res)
{
    throw ResultError(res);
}

// PQreset connects again with the parameters of the first time. When that fails FConn stays, in a
// bad state, and the next Start tries again. What belonged to the old session, such as its LISTEN,
// is gone and is not set up again here.
void TPgConnection::Reconnect()
{
    PQreset(FConn);
    if (PQstatus(FConn) != CONNECTION_OK)
        throw TDbError(
            QStringLiteral("与 PostgreSQL 数据库的连接已断开，重新连接没有成功，下一次操作时"
                           "会再试：%1")
                .arg(ConnectFailure(FDescription, FConn)));
    RenewCancel();
    ++FReconnects;
}

// The running number keeps cursors open in the same transaction apart. The name is all lower case
// letters, digits and "_", so it needs no quoting.
std::string TPgConnection::NewCursorName()
{
    return "pxlm_rows_" + std::to_string(++FCursors);
}

// Sends everything in one round trip: BEGIN, the local settings and role, the acting user and, if
// set, FBeginQuery. Returns with the transaction open, or throws with none open.
void TPgConnection::Start(const char* begin)
{
    // Counted before anything is sent, so that even after a failed start a statement does not take
    // its old cursor for one of the current transaction.
    ++FTransactions;
    const bool probe = !FBeginQuery.empty();
    const std::string sql = std::string(begin) + ";" + FLocal + FUserLocal + FBeginQuery;
    // The query serves one transaction only. A second try after a reconnect still has it, in sql.
    FBeginQuery.clear();
    FBeginRow.clear();
    FBeginHasRow = false;
    bool reopened = false;
    // A loss already known is repaired before sending. Either way reopened allows one reconnect
    // per call, so a server that keeps dropping us ends in an error and not in an endless loop.
    if (PQstatus(FConn) != CONNECTION_OK) {
        Reconnect();
        reopened = true;
    }
    for (;;) {
        PGresult* res = Exec(sql);
        if (ResultOk(res)) {
            // Exec returns the last result, which is that of FBeginQuery because it stands last in
            // the text. Only its first row is kept, with NULL as nullopt.
            if (probe && PQntuples(res) > 0) {
                FBeginHasRow = true;
                for (int c = 0; c < PQnfields(res); ++c)
                    FBeginRow.push_back(PQgetisnull(res, 0, c)
                                            ? std::nullopt
                                            : std::optional<QString>(QString::fromUtf8(
                                                  PQgetvalue(res, 0, c), PQgetlength(res, 0, c))));
            }
            PQclear(res);
            return;
        }
        if (!reopened && PQstatus(FConn) == CONNECTION_BAD) {
            // Lost since the last transaction (the session was ended, the server restarted):
            // nothing of the session is needed again, so a new one goes on where it stood.
            PQclear(res);
            Reconnect();
            reopened = true;
            continue;
        }
        // The error is taken first, since the ROLLBACK would overwrite libpq's message. The
        // ROLLBACK is needed because BEGIN itself may have worked and a setting after it failed.
        TDbError error = ResultError(res);
        Rollback();
        throw error;
    }
}

// False, with an empty row, if no query was set or it found nothing. The next Start wipes the row,
// even the one Run makes for a lone statement, so read it early.
bool TPgConnection::BeginRow(std::vector<std::optional<QString>>& row) const
{
    row = FBeginRow;
    return FBeginHasRow;
}

std::string TPgConnection::Literal(const QString& text) const
{
    return Quoted(text, false);
}

// An identifier gets double quotes, a value single ones, with inner quotes doubled: it's becomes
// 'it''s'. Throws if libpq refuses the text, for instance for broken encoding.
std::string TPgConnection::Quoted(const QString& text, bool identifier) const
{
    // libpq's own quoting, which knows the connection's encoding.
    const QByteArray utf8 = text.toUtf8();
    char* out = identifier ? PQescapeIdentifier(FConn, utf8.constData(), size_t(utf8.size()))
                           : PQescapeLiteral(FConn, utf8.constData(), size_t(utf8.size()));
    if (!out)
        throw TDbError(QStringLiteral("数据库错误：%1")
                           .arg(QString::fromUtf8(PQerrorMessage(FConn)).trimmed()));
    std::string result(out);
    PQfreemem(out);
    return result;
}

// Sends one or more statements without parameters in one message and does not throw when they
// fail: the caller checks the result and clears it. Null means that nothing could be sent.
PGresult* TPgConnection::Exec(const std::string& sql)
{
    ++FRoundTrips;
    if (!PQsendQuery(FConn, sql.c_str()))
        return nullptr; // PQexec's answer too: the reason is in PQerrorMessage
    // As PQexec: the last result, but a failure wins (the statements after it did not run).
    PGresult* kept = nullptr;
    // Read until null, even after a failure: libpq takes no new command while results are waiting.
    // "BEGIN;SELECT 1" gives two results, of which the second is returned; that counts two
    // statements and one round trip.
    while (PGresult* res = PQgetResult(FConn)) {
        ++FStatements;
        if (kept && !ResultOk(kept)) {
            PQclear(res);
            continue;
        }
        if (kept)
            PQclear(kept);
        kept = res;
    }
    return kept;
}

// Runs a single statement with its values. The result returned is a good one and belongs to the
// caller; a failure throws. In the caller's transaction a failure is left for the caller to roll
// back.
PGresult* TPgConnection::Run(const std::string& sql, const std::vector<const char*>& values)
{
    const bool own = !InTransaction();
    if (own)
        Start(FReadOnly ? "BEGIN READ ONLY" : "BEGIN");
    ++FRoundTrips;
    ++FStatements;
    // No types are given, so the server infers them from the statement. The final 0 asks for text
    // results, which the statement's column readers expect.
    PGresult* res = PQexecParams(FConn, sql.c_str(), int(values.size()), nullptr,
                                 values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
    if (!ResultOk(res)) {
        TDbError error = ResultError(res);
        if (own)
            Rollback();
        throw error;
    }
    if (own) {
        // Committed before the rows are handed out, so nobody works with rows of a transaction
        // that failed to commit. The rows are already in memory and outlive it.
        try {
            Commit();
        } catch (const TDbError&) {
            PQclear(res);
            throw;
        }
    }
    return res;
}

// Nothing goes to the server here. The statement keeps a reference to the translated text, so
// entries of FTranslated must not be removed while statements live.
std::unique_ptr<TDbStatement> TPgConnection::Prepare(std::string_view sql)
{
    const std::string key(sql);
    auto it = FTranslated.find(key);
    if (it == FTranslated.end()) {
        int count = 0;
        std::string text = TranslatePlaceholders(sql, &count);
        it = FTranslated.emplace(key, std::pair{std::move(text), count}).first;
    }
    return std::make_unique<TPgStatement>(*this, it->second.first, it->second.second);
}

void TPgConnection::ExecScript(std::string_view sql)
{
    const bool own = !InTransaction();
    if (own)
        Start(FReadOnly ? "BEGIN READ ONLY" : "BEGIN");
    const std::string text(sql);
    PGresult* res = Exec(text);
    if (ResultOk(res)) {
        PQclear(res);
        if (own)
            Commit();
        return;
    }
    TDbError error = ResultError(res);
    // The caller opened the transaction, so the caller must end it; until then the server refuses
    // further statements.
    if (!own)
        throw error;
    Rollback();
    // 25001: CREATE DATABASE and the like run outside any transaction, and need none of ours.
    if (error.SqlState != QLatin1String("25001"))
        throw error;
    // Run bare this time: the settings and the role were local to the transaction rolled back
    // above and do not hold here.
    res = Exec(text);
    if (!ResultOk(res))
        Fail(res);
    PQclear(res);
}

void TPgConnection::Begin(TDbTransactionMode mode)
{
    if (FReadOnly && mode != TDbTransactionMode::Read)
        throw TDbError(QStringLiteral("读库连接只能查询，不能写入（%1）").arg(FDescription));
    // Ordered reads at READ COMMITTED, where each statement sees what was committed before it
    // began. Read keeps one snapshot for all its queries. Write is SERIALIZABLE, so it must expect
    // 40001, which ResultError marks as Retryable.
    if (mode == TDbTransactionMode::Ordered) {
        Start("BEGIN ISOLATION LEVEL READ COMMITTED");
        return;
    }
    Start(mode == TDbTransactionMode::Write ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                                            : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void TPgConnection::Commit()
{
    PGresult* res = Exec("COMMIT");
    if (!ResultOk(res)) {
        // The link broke between sending COMMIT and its answer, so the server may have done it or
        // not. The message says so, and the error is not marked Retryable: a repeat could save the
        // change twice.
        if (PQstatus(FConn) == CONNECTION_BAD) {
            const QString why = QString::fromUtf8(PQerrorMessage(FConn)).trimmed();
            PQclear(res);
            throw TDbError(
                QStringLiteral("提交时与 PostgreSQL 数据库的连接断开，不能确定本次修改是否"
                               "已经保存（%1）；下一次操作时会重新连接")
                    .arg(why));
        }
        // The server may refuse a serializable transaction as late as here, so a Retryable error
        // can come from Commit too.
        Fail(res);
    }
    // COMMIT of a transaction that an error had aborted rolls it back and says so only here.
    const bool rolledBack = qstrcmp(PQcmdStatus(res), "ROLLBACK") == 0;
    PQclear(res);
    if (rolledBack)
        throw TDbError(
            QStringLiteral("数据库错误：事务中的一步已经失败，整个事务已回滚，没有保存"));
}

// Does nothing when no transaction is open or the connection is lost, so error paths may call it
// without asking first.
void TPgConnection::Rollback() noexcept
{
    if (!FConn)
        return;
    const PGTransactionStatusType st = PQtransactionStatus(FConn);
    if (st == PQTRANS_INTRANS || st == PQTRANS_INERROR)
        PQclear(Exec("ROLLBACK"));
}

// Asks libpq and keeps no flag of its own. A failed transaction counts until it is rolled back. A
// broken connection reports PQTRANS_UNKNOWN and counts as none, so the next Run goes through Start
// and its reconnect.
bool TPgConnection::InTransaction() const
{
    if (!FConn)
        return false;
    const PGTransactionStatusType st = PQtransactionStatus(FConn);
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

// The server's clock in the session's time zone. localtimestamp stands still within a transaction,
// so repeated calls in one give the same text.
QString TPgConnection::CurrentDateTimeText()
{
    auto stmt = Prepare("SELECT to_char(localtimestamp, 'YYYY-MM-DD\"T\"HH24:MI:SS')");
    if (!stmt->Step())
        throw TDbError(QStringLiteral("数据库没有给出当前时间"));
    return stmt->ColumnText(0);
}

bool TPgConnection::HasTable(std::string_view name)
{
    // to_regclass gives NULL for an unknown name where a cast would raise an error and abort the
    // transaction. A name without a schema is looked up along the search_path set by Start; views
    // and other relations are found too.
    auto stmt = Prepare("SELECT CASE WHEN to_regclass(?) IS NULL THEN 0 ELSE 1 END");
    stmt->BindText(1, name);
    return stmt->Step() && stmt->ColumnInt(0) == 1;
}

QString TPgConnection::SessionRole()
{
    // session_user stays the login role even while SET LOCAL ROLE has changed current_user.
    auto stmt = Prepare("SELECT session_user");
    return stmt->Step() ? stmt->ColumnText(0) : QString();
}

// Reads "-c lock_timeout=2s --statement-timeout=1min" as two pairs and adds them to settings. On
// false, error holds the reason if it is not null, and settings may already hold the pairs before
// the bad one.
bool TPgConnection::ParseOptions(const QString& options,
                                 std::vector<std::pair<QString, QString>>& settings, QString* error)
{
    // Words split at blanks that no backslash escapes, as the server reads the value.
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QChar c = options[i];
        if (c == u'\\' && i + 1 < options.size()) {
            word += options[++i];
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;

    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString item;
        if (words[i] == QLatin1String("-c")) {
            if (i + 1 == words.size()) {
                if (error)
                    *error = QStringLiteral("“-c”后缺少“名称=值”");
                return false;
            }
            item = words[++i];
        } else if (words[i].startsWith(QLatin1String("--"))) {
            // --lock-timeout=2s is -c lock_timeout=2s.
            item = words[i].mid(2);
            // Stops at the "=", so that dashes in the value stay.
            for (qsizetype j = 0; j < item.size() && item[j] != u'='; ++j)
                if (item[j] == u'-')
                    item[j] = u'_';
        } else if (words[i].startsWith(QLatin1String("-c"))) {
            item = words[i].mid(2);
        } else {
            if (error)
                *error =
                    QStringLiteral("只认“-c 名称=值”形式的设置，不认“%1”").arg(words[i].left(40));
            return false;
        }
        // The first "=" divides, so the value may hold more of them: a.b=x=y sets a.b to x=y.
        const qsizetype eq = item.indexOf(u'=');
        const QString key = eq < 0 ? item : item.left(eq);
        if (eq < 0 || !name.match(key).hasMatch()) {
            if (error)
                *error = QStringLiteral("“%1”不是“名称=值”形式的设置").arg(item.left(40));
            return false;
        }
        // The last of one name holds, as on the server's command line.
        const QString lower = key.toLower();
        auto same = std::find_if(settings.begin(), settings.end(),
                                 [&](const auto& s) { return s.first == lower; });
        if (same != settings.end())
            same->second = item.mid(eq + 1);
        else
            settings.emplace_back(lower, item.mid(eq + 1));
    }
    return true;
}

// Goes by looks alone: "host=db" passes and "data/x.db" does not. Whether libpq can parse the text
// shows only in the constructor.
bool TPgConnection::IsConninfo(const QString& text)
{
    static const QRegularExpression keyword(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    return text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://")) || keyword.match(text).hasMatch();
}

// Builds the text anew from the parsed parts without the password entry, so a URI also comes out
// as keyword=value. A string that cannot be parsed gives a fixed text, since it is unclear where
// its password would be.
QString TPgConnection::Redacted(const QString& conninfo)
{
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!opts) {
        PQfreemem(err);
        return QStringLiteral("无法解析的连接串");
    }
    QStringList parts;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val || !*o->val || qstrcmp(o->keyword, "password") == 0)
            continue;
        parts << QStringLiteral("%1=%2").arg(QString::fromLatin1(o->keyword),
                                             ConninfoValue(QString::fromUtf8(o->val)));
    }
    PQconninfoFree(opts);
    return parts.join(u' ');
}

// Looks at the string alone, not at libpq's environment variables or password file. An empty
// password, or a string that cannot be parsed, counts as none.
bool TPgConnection::HasPassword(const QString& conninfo)
{
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!opts) {
        PQfreemem(err);
        return false;
    }
    bool has = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            has = true;
    PQconninfoFree(opts);
    return has;
}

void TPgConnection::Listen(const char* channel)
{
    // LISTEN takes no parameters, so the server itself quotes the channel name as an identifier
    // and the finished statement is run afterwards. The cast gives format() a type for the
    // parameter. Within a caller's transaction the LISTEN takes effect at its commit.
    auto stmt = Prepare("SELECT format('LISTEN %I', ?::text)");
    stmt->BindText(1, std::string_view(channel));
    if (!stmt->Step())
        throw TDbError(QStringLiteral("数据库没有给出语句"));
    const QByteArray sql = stmt->ColumnText(0).toUtf8();
    ExecScript(std::string_view(sql.constData(), size_t(sql.size())));
}

// The number may change with a reconnect, so ask again after one.
int TPgConnection::Socket() const
{
    return FConn ? PQsocket(FConn) : -1;
}

// Takes what has already arrived and does not wait. Notifications of other channels are dropped on
// the way, so a second channel cannot be read by a second call. A lost connection throws and is
// not reopened here.
QStringList TPgConnection::TakeNotifications(const char* channel)
{
    QStringList payloads;
    if (!FConn)
        return payloads;
    if (!PQconsumeInput(FConn))
        throw TDbError(QStringLiteral("数据库连接中断：%1")
                           .arg(QString::fromUtf8(PQerrorMessage(FConn)).trimmed()));
    while (PGnotify* n = PQnotifies(FConn)) {
        if (qstrcmp(n->relname, channel) == 0)
            payloads << QString::fromUtf8(n->extra);
        PQfreemem(n);
    }
    return payloads;
}

// Numbers each "?" that stands outside strings, quoted names and comments: a = ? AND b = '?' AND c
// = ? becomes a = $1 AND b = '?' AND c = $2, with a count of 2. An operator spelled with "?" would
// be taken for a parameter, so such operators cannot be written in these texts.
std::string TPgConnection::TranslatePlaceholders(std::string_view sql, int* count)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    const size_t len = sql.size();
    // Bytes from 0x80 on count as letters, as in PostgreSQL, so UTF-8 names hold together.
    auto identChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || (static_cast<unsigned char>(c) >= 0x80);
    };
    size_t i = 0;
    while (i < len) {
        const char c = sql[i];
        if (c == '\'') {
            // E'...' strings know backslash escapes; plain ones only the doubled quote.
            const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                 (i < 2 || !identChar(sql[i - 2]));
            // In E'it\'s ?' the escaped quote does not end the string. The E must stand alone: as
            // the last letter of a longer word it is no prefix.
            size_t j = i + 1;
            while (j < len) {
                if (escapes && sql[j] == '\\' && j + 1 < len) {
                    j += 2;
                    continue;
                }
                if (sql[j] == '\'') {
                    if (j + 1 < len && sql[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Without a closing quote the rest of the text is copied as it is, and the server
            // reports the error. Quoted names, block comments and $tag$ strings do the same.
            const size_t end = j < len ? j + 1 : len;
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '"') {
            size_t j = i + 1;
            while (j < len) {
                if (sql[j] == '"') {
                    if (j + 1 < len && sql[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const size_t end = j < len ? j + 1 : len;
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < len && sql[i + 1] == '-') {
            const size_t nl = sql.find('\n', i);
            const size_t end = nl == std::string_view::npos ? len : nl;
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < len && sql[i + 1] == '*') {
            // Block comments nest in PostgreSQL.
            size_t j = i + 2;
            int depth = 1;
            while (j < len && depth > 0) {
                if (sql[j] == '/' && j + 1 < len && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == '*' && j + 1 < len && sql[j + 1] == '/') {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '$' && (i == 0 || !identChar(sql[i - 1]))) {
            // $tag$ ... $tag$ (a tag never starts with a digit: $1 is a parameter).
            size_t j = i + 1;
            // For $fn$ this stops at the second "$" and the tag is "$fn$"; for $$ it stops at
            // once. For $1 it stops at the digit, and the "$" is copied like any other character.
            // A "$" inside a name, as in a$b, does not get here.
            while (j < len && identChar(sql[j]) && !(j == i + 1 && sql[j] >= '0' && sql[j] <= '9'))
                ++j;
            if (j < len && sql[j] == '$' &&
                (j == i + 1 || !(sql[i + 1] >= '0' && sql[i + 1] <= '9'))) {
                const std::string_view tag = sql.substr(i, j - i + 1);
                // Searched for behind the opening tag, which would otherwise find itself.
                const size_t close = sql.find(tag, j + 1);
                const size_t end = close == std::string_view::npos ? len : close + tag.size();
                out.append(sql.substr(i, end - i));
                i = end;
            } else {
                out += c;
                ++i;
            }
        } else if (c == '?') {
            out += '$';
            out += std::to_string(++n);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    if (count)
        *count = n;
    return out;
}
