#include "schema.h"

#include <array>

namespace {

struct TSchemaStep
{
    int Version;
    const char* Sql;
};

// Types and syntax kept to what every SQL product we serve reads alike. Dates are stored as
// "yyyy-MM-dd" texts and times as "yyyy-MM-ddTHH:mm:ss" texts, which sort like the values.
constexpr std::array<TSchemaStep, 1> kSteps{{
    {1, R"sql(
CREATE TABLE account_sets (
    l_id INTEGER PRIMARY KEY,
    vc_ztlx TEXT NOT NULL,           -- 1 parent account set, 2 sub-account set, 3 group node
    vc_fundcode TEXT,
    d_create TEXT,
    d_destory TEXT,
    l_cplx INTEGER,                  -- product type: 1 public fund, 2 managed account, 3 pension
    vc_accountdate TEXT,
    vc_name TEXT NOT NULL,
    l_sjzt INTEGER NOT NULL DEFAULT 0 -- parent's l_id, 0 at the top
);
CREATE INDEX account_sets_parent ON account_sets (l_sjzt);

CREATE TABLE account_groups (
    l_id INTEGER PRIMARY KEY,
    vc_name TEXT NOT NULL,
    l_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE account_group_members (
    l_group INTEGER NOT NULL REFERENCES account_groups (l_id) ON DELETE CASCADE,
    l_ztbh INTEGER NOT NULL REFERENCES account_sets (l_id) ON DELETE CASCADE,
    PRIMARY KEY (l_group, l_ztbh)
);

CREATE TABLE users (
    l_id INTEGER PRIMARY KEY,
    vc_code TEXT NOT NULL UNIQUE,    -- the decimal text of l_id
    vc_name TEXT NOT NULL
);

CREATE TABLE grants (
    l_user INTEGER NOT NULL REFERENCES users (l_id) ON DELETE CASCADE,
    l_ztbh INTEGER NOT NULL REFERENCES account_sets (l_id) ON DELETE CASCADE,
    l_rights INTEGER NOT NULL,       -- bits: 1 edit and undo, 2 delete, 4 verify
    PRIMARY KEY (l_user, l_ztbh)
);

CREATE TABLE runs (
    l_id INTEGER PRIMARY KEY,
    l_ztbh INTEGER NOT NULL REFERENCES account_sets (l_id),
    l_zzfs INTEGER NOT NULL,         -- 1 manual, 2 by the tool
    d_ywrq TEXT NOT NULL,            -- business date
    d_kszxrq TEXT,                   -- start of execution
    d_jszxrq TEXT,                   -- last execution
    l_zt INTEGER NOT NULL,           -- 0 running, 1 succeeded, 2 failed
    vc_zxbz TEXT,                    -- current execution step
    vc_zzr TEXT,                     -- who ran it, as shown
    l_maker INTEGER REFERENCES users (l_id)
);
-- The run list asks per account set for a business-date range.
CREATE INDEX runs_ztbh_ywrq ON runs (l_ztbh, d_ywrq);

CREATE TABLE user_defaults (
    l_user INTEGER NOT NULL REFERENCES users (l_id) ON DELETE CASCADE,
    vc_module TEXT NOT NULL,
    vc_key TEXT NOT NULL,
    l_chunk INTEGER NOT NULL,        -- 1, 2, ... in the order the value was written
    vc_value TEXT NOT NULL,
    PRIMARY KEY (l_user, vc_module, vc_key, l_chunk)
);
)sql"},
}};

} // namespace

namespace pxlmschema {

int CurrentVersion()
{
    return kSteps.back().Version;
}

int DatabaseVersion(TDbConnection& db)
{
    db.ExecScript("CREATE TABLE IF NOT EXISTS pxlm_schema (l_version INTEGER NOT NULL)");
    auto stmt = db.Prepare("SELECT MAX(l_version) FROM pxlm_schema");
    if (!stmt->Step() || stmt->IsNull(0))
        return 0;
    return int(stmt->ColumnInt(0));
}

int Migrate(TDbConnection& db)
{
    TDbTransaction tx(db, TDbTransactionMode::Write);
    const int before = DatabaseVersion(db);
    if (before > CurrentVersion())
        throw TDbError(QStringLiteral("数据库结构版本 %1 比本程序认识的版本 %2 新，请使用新版程序")
                           .arg(before)
                           .arg(CurrentVersion()));
    for (const TSchemaStep& step : kSteps) {
        if (step.Version <= before)
            continue;
        db.ExecScript(step.Sql);
        auto mark = db.Prepare("INSERT INTO pxlm_schema (l_version) VALUES (?)");
        mark->BindInt(1, step.Version);
        mark->Exec();
    }
    tx.Commit();
    return before;
}

} // namespace pxlmschema
