#pragma once
// Setting up a PostgreSQL database as the shared server, run by an administrator (a superuser, or
// a role with CREATEROLE that may create schemas in the database):
//   - the owner role pxlm_owner (NOLOGIN), which owns the schema "pxlm" and its tables and which
//     no desktop logs in as;
//   - the group role pxlm_desktop, through which desktops get their table rights;
//   - the group role pxlm_engine (NOLOGIN) for the bookkeeping engine: it may run the report
//     functions run_start and run_report and nothing else (no table, no setting, no grant).
//     An engine gets a login role of its own from the administrator, for example
//       CREATE ROLE pxlm_e1 LOGIN; GRANT pxlm_engine TO pxlm_e1;   then \password pxlm_e1
//     and never becomes a member of pxlm_desktop;
//   - the role pxlm_server for the network server (see kServerRole);
//   - the schema at the current version (tables, rights, row-level security), made as the owner;
//   - the demo data when the database has no users yet;
//   - for every user without one, a login role of his own (pxlm_u<code>, member of pxlm_desktop,
//     no password: the administrator gives it one with psql's \password, or uses another
//     authentication of the server) and its mapping in the users table.
// Running it again changes nothing that is already there.
#include "dbconnection.h"
#include "demodata.h"

#include <QStringList>
#include <utility>
#include <vector>

namespace pgsetup {

inline constexpr const char* kOwnerRole = "pxlm_owner";
inline constexpr const char* kDesktopRole = "pxlm_desktop";
inline constexpr const char* kEngineRole = "pxlm_engine";
// The network server's login role (pxlm-server): a member of pxlm_desktop and pxlm_engine that
// acts for the user each transaction names. Made without a password; the administrator gives it
// one (\password pxlm_server) or another authentication of the server.
inline constexpr const char* kServerRole = "pxlm_server";

// A statement on roles or schemas, which take names, never parameters: the server fills the
// pattern in itself (format's %I for names, %L for literals) and the statement it gives back is
// run as it is.
void RunFormatted(TDbConnection& db, const char* pattern, const QString& a, const QString& b = {});

// The login role of the user with this code; empty when the code cannot name a role.
QString DesktopRole(const QString& userCode);

// The set-up on an administrator's connection; `log` gets one line per thing done. TDbError when
// a step fails (what was done before stays; running again goes on from there).
void Setup(TDbConnection& admin, QStringList& log);
// Switches the connection to the owner role, whose policies see and change every row.
void ActAsOwner(TDbConnection& admin);
// Back to the role the connection logged in as.
void ActAsSelf(TDbConnection& admin);
// The owner's role for the transactions of a scope (nothing on SQLite, which has no roles).
class TActAsOwner
{
public:
    explicit TActAsOwner(TDbConnection& admin) : FDb(admin) { ActAsOwner(FDb); }
    ~TActAsOwner() { ActAsSelf(FDb); }
    TActAsOwner(const TActAsOwner&) = delete;
    TActAsOwner& operator=(const TActAsOwner&) = delete;

private:
    TDbConnection& FDb;
};

// The console's commands: connect, work, report. False with *error on failure.
// `settings`: site settings to write afterwards (key, seconds).
bool RunSetup(const QString& conninfo, QStringList& log, QString* error,
              const std::vector<std::pair<QString, qint64>>& settings = {});
bool RunSeed(const QString& conninfo, const TDemoOptions& options, QString* error);

} // namespace pgsetup
