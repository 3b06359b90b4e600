#include "pgconnection.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace {

// The message of a failed result; SQLSTATE decides whether the call may be run again.
[[noreturn]] void FailResult(PGresult* res, PGconn* conn)
{
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* detail = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL) : nullptr;
    QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    if (detail && *detail)
        text += QStringLiteral("（%1）").arg(QString::fromUtf8(detail).trimmed());
    TDbError error(QStringLiteral("数据库错误：%1").arg(text));
    error.SqlState = QString::fromLatin1(state ? state : "");
    // 40001 serialization failure, 40P01 deadlock: the other transaction won, ours may retry.
    error.Retryable =
        error.SqlState == QLatin1String("40001") || error.SqlState == QLatin1String("40P01");
    error.Busy = error.SqlState == QLatin1String("55P03");
    if (res)
        PQclear(res);
    throw error;
}

bool ResultOk(PGresult* res)
{
    const ExecStatusType st = PQresultStatus(res);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

void Quiet(void*, const char*)
{
    // Notices ("relation already exists, skipping") are no errors and no business of the user.
}

class TPgStatement : public TDbStatement
{
public:
    TPgStatement(PGconn* conn, std::string name, int params)
        : FConn(conn), FName(std::move(name)), FValues(size_t(params)), FSet(size_t(params), 0)
    {
    }
    ~TPgStatement() override
    {
        if (FRes)
            PQclear(FRes);
    }

    void BindInt(int index, qint64 value) override
    {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        Set(index, std::string(buf, r.ptr));
    }
    void BindDouble(int index, double value) override
    {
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
        Check(index);
        FSet[size_t(index - 1)] = 0;
    }

    bool Step() override
    {
        if (!FRes) {
            std::vector<const char*> values(FValues.size());
            for (size_t i = 0; i < FValues.size(); ++i)
                values[i] = FSet[i] ? FValues[i].c_str() : nullptr;
            PGresult* res =
                PQexecPrepared(FConn, FName.c_str(), int(values.size()),
                               values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
            if (!ResultOk(res))
                FailResult(res, FConn);
            FRes = res;
            FRows = PQntuples(res);
            FRow = 0;
        } else {
            ++FRow;
        }
        return FRow < FRows;
    }
    void Reset() override
    {
        if (FRes)
            PQclear(FRes);
        FRes = nullptr;
        FRow = FRows = 0;
    }
    void ClearBindings() override { std::fill(FSet.begin(), FSet.end(), 0); }

    int ColumnCount() const override { return FRes ? PQnfields(FRes) : 0; }
    bool IsNull(int col) const override { return !Valid(col) || PQgetisnull(FRes, FRow, col); }
    qint64 ColumnInt(int col) const override
    {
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
        return v.empty() ? 0.0 : std::strtod(std::string(v).c_str(), nullptr);
    }
    std::string_view ColumnUtf8(int col) const override
    {
        if (IsNull(col))
            return {};
        return {PQgetvalue(FRes, FRow, col), size_t(PQgetlength(FRes, FRow, col))};
    }

private:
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
        return FRes && FRow >= 0 && FRow < FRows && col >= 0 && col < PQnfields(FRes);
    }

    PGconn* FConn;
    std::string FName;
    std::vector<std::string> FValues;
    std::vector<char> FSet;
    PGresult* FRes = nullptr;
    int FRow = 0;
    int FRows = 0;
};

// Quotes a value of a "keyword=value" connection string.
QString ConninfoValue(const QString& v)
{
    if (!v.isEmpty() && !v.contains(QRegularExpression(QStringLiteral("[\\s'\\\\]"))))
        return v;
    QString out = v;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    return u'\'' + out + u'\'';
}

} // namespace

TPgConnection::TPgConnection(const QString& conninfo) : FDescription(Redacted(conninfo))
{
    const QByteArray info = conninfo.toUtf8();
    // The string may be a URI or keywords; expand_dbname lets libpq read both. Our own defaults
    // come after it only where it says nothing.
    const char* keywords[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
    const char* values[] = {info.constData(), "pxlm-host", "UTF8", nullptr};
    FConn = PQconnectdbParams(keywords, values, 1);
    if (!FConn || PQstatus(FConn) != CONNECTION_OK) {
        const QString why =
            FConn ? QString::fromUtf8(PQerrorMessage(FConn)).trimmed() : QStringLiteral("内存不足");
        if (FConn)
            PQfinish(FConn);
        FConn = nullptr;
        throw TDbError(
            QStringLiteral("无法连接 PostgreSQL 数据库（%1）：%2").arg(FDescription, why));
    }
    PQsetNoticeProcessor(FConn, Quiet, nullptr);
    // Only our schema (after the system catalog): nobody's objects elsewhere can shadow ours.
    auto path = Prepare("SELECT set_config('search_path', ?, false)");
    path->BindText(1, std::string_view(kSchema));
    path->Exec();
}

TPgConnection::~TPgConnection()
{
    if (FConn)
        PQfinish(FConn);
}

std::unique_ptr<TDbStatement> TPgConnection::Prepare(std::string_view sql)
{
    const std::string key(sql);
    auto it = FPrepared.find(key);
    if (it == FPrepared.end()) {
        int count = 0;
        const std::string text = TranslatePlaceholders(sql, &count);
        std::string name = "pxlm_" + std::to_string(++FNextName);
        PGresult* res = PQprepare(FConn, name.c_str(), text.c_str(), 0, nullptr);
        if (!ResultOk(res))
            FailResult(res, FConn);
        PQclear(res);
        it = FPrepared.emplace(key, std::pair{std::move(name), count}).first;
    }
    return std::make_unique<TPgStatement>(FConn, it->second.first, it->second.second);
}

void TPgConnection::ExecScript(std::string_view sql)
{
    const std::string text(sql);
    PGresult* res = PQexec(FConn, text.c_str());
    if (!ResultOk(res))
        FailResult(res, FConn);
    PQclear(res);
}

void TPgConnection::Begin(TDbTransactionMode mode)
{
    ExecScript(mode == TDbTransactionMode::Write
                   ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                   : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void TPgConnection::Commit()
{
    ExecScript("COMMIT");
}

void TPgConnection::Rollback() noexcept
{
    if (FConn && PQtransactionStatus(FConn) != PQTRANS_IDLE)
        PQclear(PQexec(FConn, "ROLLBACK"));
}

bool TPgConnection::InTransaction() const
{
    if (!FConn)
        return false;
    const PGTransactionStatusType st = PQtransactionStatus(FConn);
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

QString TPgConnection::CurrentDateTimeText()
{
    auto stmt = Prepare("SELECT to_char(localtimestamp, 'YYYY-MM-DD\"T\"HH24:MI:SS')");
    if (!stmt->Step())
        throw TDbError(QStringLiteral("数据库没有给出当前时间"));
    return stmt->ColumnText(0);
}

bool TPgConnection::HasTable(std::string_view name)
{
    auto stmt = Prepare("SELECT CASE WHEN to_regclass(?) IS NULL THEN 0 ELSE 1 END");
    stmt->BindText(1, name);
    return stmt->Step() && stmt->ColumnInt(0) == 1;
}

QString TPgConnection::SessionToken()
{
    if (FToken.isEmpty()) {
        auto stmt = Prepare("SELECT pg_backend_pid(), (SELECT to_char(backend_start, "
                            "'YYYYMMDDHH24MISSUS') FROM pg_stat_activity WHERE pid = "
                            "pg_backend_pid())");
        if (!stmt->Step())
            throw TDbError(QStringLiteral("数据库没有给出会话标识"));
        FToken = QStringLiteral("pg:%1:%2").arg(stmt->ColumnInt(0)).arg(stmt->ColumnText(1));
    }
    return FToken;
}

QString TPgConnection::SessionRole()
{
    auto stmt = Prepare("SELECT session_user");
    return stmt->Step() ? stmt->ColumnText(0) : QString();
}

bool TPgConnection::IsConninfo(const QString& text)
{
    static const QRegularExpression keyword(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    return text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://")) || keyword.match(text).hasMatch();
}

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

std::string TPgConnection::TranslatePlaceholders(std::string_view sql, int* count)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    const size_t len = sql.size();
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
            while (j < len && identChar(sql[j]) && !(j == i + 1 && sql[j] >= '0' && sql[j] <= '9'))
                ++j;
            if (j < len && sql[j] == '$' &&
                (j == i + 1 || !(sql[i + 1] >= '0' && sql[i + 1] <= '9'))) {
                const std::string_view tag = sql.substr(i, j - i + 1);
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
