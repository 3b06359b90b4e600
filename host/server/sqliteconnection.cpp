#include "sqliteconnection.h"

#include <sqlite3.h>

#include "qmrepactionoutput.h"
#include "sqlitemessages.h"

#include <QDir>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cerrno>
#include <string>

namespace {

QString FileOf(sqlite3* db)
{
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return QDir::toNativeSeparators(QString::fromUtf8(file ? file : ""));
}

bool IsAccessError(int systemError)
{
    return systemError == EACCES || systemError == EPERM || systemError == EROFS;
}

// The error of a failed SQLite call, said for the user with the file it concerns; SQLite's own
// text follows in brackets for whoever looks further. A full disk (or quota) reads as it does for
// every other file the host writes: the transaction was rolled back, so the file holds what it
// held.
TDbError Error(sqlite3* db, int rc, const QString& message)
{
    const int primary = rc & 0xff;
    int systemError = db ? sqlite3_system_errno(db) : 0;
    if (primary == SQLITE_FULL)
        systemError = ENOSPC;
#ifdef EDQUOT
    const bool full = systemError == ENOSPC || systemError == EDQUOT;
#else
    const bool full = systemError == ENOSPC;
#endif
    const bool ioFailure =
        primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN;
    const bool damaged = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    const QString file = FileOf(db);
    QString text = message;
    if (ioFailure && full) {
        text = RepWriteFailedMessage(file, ENOSPC, message);
    } else if (damaged) {
        text = sqlitemessages::Damaged(file, message);
    } else if (primary == SQLITE_READONLY || (ioFailure && IsAccessError(systemError))) {
        text = sqlitemessages::ReadOnly(file, message);
    }
    TDbError error(text);
    error.Busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    error.Damaged = damaged;
    return error;
}

[[noreturn]] void Fail(sqlite3* db, int rc, const QString& what)
{
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw Error(db, rc, QStringLiteral("数据库错误（%1）：%2").arg(what, QString::fromUtf8(text)));
}

// now_text([seconds]): the local time (plus the seconds) as the stored times are written; the
// same function exists on PostgreSQL, so that statements comparing with the clock read alike.
void NowText(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const qint64 plus = argc > 0 ? sqlite3_value_int64(argv[0]) : 0;
    // Called for every running row of a list: the text of the current second is made once.
    thread_local qint64 second = -1, plusOf = 0;
    thread_local QByteArray text;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second || plus != plusOf) {
        text = QDateTime::fromSecsSinceEpoch(now + plus)
                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                   .toLatin1();
        second = now;
        plusOf = plus;
    }
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

class TSqliteStatement : public TDbStatement
{
public:
    TSqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : FDb(db), FStmt(stmt) {}
    ~TSqliteStatement() override { sqlite3_finalize(FStmt); }

    void BindInt(int index, qint64 value) override
    {
        Check(sqlite3_bind_int64(FStmt, index, value), "bind");
    }
    void BindDouble(int index, double value) override
    {
        Check(sqlite3_bind_double(FStmt, index, value), "bind");
    }
    void BindText(int index, std::string_view utf8) override
    {
        // An empty text stays a text, never a null.
        Check(sqlite3_bind_text64(FStmt, index, utf8.empty() ? "" : utf8.data(), utf8.size(),
                                  SQLITE_TRANSIENT, SQLITE_UTF8),
              "bind");
    }
    void BindNull(int index) override { Check(sqlite3_bind_null(FStmt, index), "bind"); }

    bool Step() override
    {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Leave the statement reusable; the error text is read before the reset replaces it.
        const QString text = QString::fromUtf8(sqlite3_errmsg(FDb));
        TDbError error = Error(FDb, rc, QStringLiteral("数据库错误：%1").arg(text));
        sqlite3_reset(FStmt);
        throw error;
    }
    void Reset() override { sqlite3_reset(FStmt); }
    void ClearBindings() override { sqlite3_clear_bindings(FStmt); }

    int ColumnCount() const override { return sqlite3_column_count(FStmt); }
    bool IsNull(int col) const override { return sqlite3_column_type(FStmt, col) == SQLITE_NULL; }
    qint64 ColumnInt(int col) const override { return sqlite3_column_int64(FStmt, col); }
    double ColumnDouble(int col) const override { return sqlite3_column_double(FStmt, col); }
    std::string_view ColumnUtf8(int col) const override
    {
        // One look-up of the column, then its text and length from the value: the column calls
        // would each find the column again and take the connection's error state.
        sqlite3_value* value = sqlite3_column_value(FStmt, col);
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (!text)
            return {};
        return {text, size_t(sqlite3_value_bytes(value))};
    }

private:
    void Check(int rc, const char* what)
    {
        if (rc != SQLITE_OK)
            Fail(FDb, rc, QString::fromLatin1(what));
    }

    sqlite3* FDb;
    sqlite3_stmt* FStmt;
};

} // namespace

namespace {

bool FileIdentity(const QString& path, quint64& device, quint64& inode)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
    return true;
}

// A connection to `path` with our settings; throws TDbError when it cannot be opened.
sqlite3* OpenHandle(const QString& path, bool create, int busyTimeoutMs)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    // The path is handed over as it is: no URI interpretation of outside text.
    const QByteArray file = QFile::encodeName(path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString text =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int systemError = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close(db);
        throw TDbError(
            sqlitemessages::CannotOpen(QDir::toNativeSeparators(path), systemError, text));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // Our own data only: no extension loading, foreign keys checked. Every cell read is checked
    // against its page, so that more kinds of damage stop a call instead of giving a short list.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    char* err = nullptr;
    const int set = sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA cell_size_check = ON;",
                                 nullptr, nullptr, &err);
    for (int args : {0, 1})
        sqlite3_create_function(db, "now_text", args, SQLITE_UTF8, nullptr, NowText, nullptr,
                                nullptr);
    if (set != SQLITE_OK) {
        TDbError error = Error(db, set, QString::fromUtf8(err ? err : sqlite3_errstr(set)));
        sqlite3_free(err);
        sqlite3_close(db);
        throw error;
    }
    return db;
}

} // namespace

TSqliteConnection::TSqliteConnection(const QString& path, bool create, int busyTimeoutMs)
    : FPath(path), FBusyTimeoutMs(busyTimeoutMs)
{
    Open(create);
    QRandomGenerator* rng = QRandomGenerator::system();
    FToken = QStringLiteral("sqlite:%1%2")
                 .arg(rng->generate64(), 16, 16, QLatin1Char('0'))
                 .arg(rng->generate64(), 16, 16, QLatin1Char('0'));
}

void TSqliteConnection::Open(bool create)
{
    sqlite3* fresh = OpenHandle(FPath, create, FBusyTimeoutMs);
    Close();
    const std::lock_guard lock(FHandleMutex);
    FDb = fresh;
    if (!FileIdentity(FPath, FDevice, FInode))
        FDevice = FInode = 0;
}

void TSqliteConnection::Close() noexcept
{
    if (FDb) {
        if (!sqlite3_get_autocommit(FDb))
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        const std::lock_guard lock(FHandleMutex);
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
}

void TSqliteConnection::Interrupt() noexcept
{
    const std::lock_guard lock(FHandleMutex);
    if (FDb)
        sqlite3_interrupt(FDb);
}

TSqliteConnection::~TSqliteConnection()
{
    Close();
}

bool TSqliteConnection::ReopenIfReplaced()
{
    if (InTransaction())
        return false;
    quint64 device = 0, inode = 0;
    if (!FileIdentity(FPath, device, inode)) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw TDbError(sqlitemessages::Gone(
                QDir::toNativeSeparators(QFileInfo(FPath).absoluteFilePath())));
        return false; // the call itself meets whatever is wrong
    }
    if (device == FDevice && inode == FInode)
        return false;
    // Restored from a copy, or replaced by another file: what is at the path now is the database.
    Open(false);
    CheckIntegrity();
    return true;
}

void TSqliteConnection::CheckIntegrity()
{
    auto stmt = Prepare("PRAGMA integrity_check(5)");
    QStringList problems;
    while (stmt->Step())
        problems << stmt->ColumnText(0);
    if (problems == QStringList{QStringLiteral("ok")})
        return;
    TDbError error(sqlitemessages::Damaged(
        QDir::toNativeSeparators(QFileInfo(FPath).absoluteFilePath()),
        QStringLiteral("SQLite 完整性检查：%1").arg(problems.join(QStringLiteral("；")))));
    error.Damaged = true;
    throw error;
}

std::unique_ptr<TDbStatement> TSqliteConnection::Prepare(std::string_view sql)
{
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(FDb, sql.data(), int(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        Fail(FDb, rc, QStringLiteral("prepare"));
    return std::make_unique<TSqliteStatement>(FDb, stmt);
}

void TSqliteConnection::ExecScript(std::string_view sql)
{
    const std::string text(sql);
    char* err = nullptr;
    const int rc = sqlite3_exec(FDb, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        throw Error(FDb, rc, QStringLiteral("数据库错误：%1").arg(message));
    }
}

void TSqliteConnection::Begin(TDbTransactionMode mode)
{
    // IMMEDIATE takes the write lock now (waiting through the busy timeout), so that a
    // transaction that reads first never has to upgrade its lock later, which SQLite refuses at
    // once with a busy error instead of waiting.
    ExecScript(mode == TDbTransactionMode::Read ? "BEGIN" : "BEGIN IMMEDIATE");
}

void TSqliteConnection::Commit()
{
    ExecScript("COMMIT");
}

void TSqliteConnection::Rollback() noexcept
{
    if (FDb && !sqlite3_get_autocommit(FDb))
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool TSqliteConnection::InTransaction() const
{
    return FDb && !sqlite3_get_autocommit(FDb);
}

bool TSqliteConnection::HasTable(std::string_view name)
{
    auto stmt = Prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    stmt->BindText(1, name);
    return stmt->Step() && stmt->ColumnInt(0) > 0;
}

QString TSqliteConnection::CurrentDateTimeText()
{
    auto stmt = Prepare("SELECT strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime')");
    if (!stmt->Step())
        throw TDbError(QStringLiteral("数据库没有给出当前时间"));
    return stmt->ColumnText(0);
}
