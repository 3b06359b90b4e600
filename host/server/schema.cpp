/*
 * Keeps the structure of the database as a list of numbered SQL steps and brings a database up to
 * the newest of them. Migrate is the way in: it reads the recorded version in a read transaction
 * and returns if that is current, otherwise it leaves the work to Upgrade, which reads the version
 * again in a write transaction, runs the missing steps in ascending order and records each one in
 * pxlm_schema. The version of a database is the highest number recorded there. The structure is
 * changed by appending a step, since a database that has recorded a number does not run that step
 * again.
 */
#include "schema.h"

#include <array>

namespace {

// One step of the structure, filled by position: number, shared script, PostgreSQL script and,
// where given, SQLite script. Later steps correct earlier ones with new SQL instead of editing the
// old text: step 4 drops the policy desktop_own that step 2 made, step 6 replaces the bodies of
// run_start and run_report from step 3, and step 11 alters the read policies. Text edited inside
// an old step would reach only databases still below its number, so two databases recorded at the
// same version would differ.
struct TSchemaStep
{
    // Numbers ascend through the list, here 1 to 16, because Upgrade runs the entries as they
    // stand and CurrentVersion takes the last one as the highest. A new step needs a number above
    // those already in use: a database recorded at 16 skips whatever is numbered 16 or less, so a
    // step slipped in with a lower number would not run there. Both products share the numbering,
    // even where a step has nothing to do on one of them.
    int Version;
    // Must not be null, since Upgrade reads its first character; a step with nothing in common for
    // both products gives an empty text, as 4, 6, 10, 12 and 15 do. A column added as NOT NULL
    // carries a DEFAULT, which existing rows need. Index names matter beyond this text: on SQLite
    // the run queries say INDEXED BY runs_ztbh_change and INDEXED BY runs_running, and SQLite
    // refuses such a statement when the named index is gone, so a step that renames or drops one
    // has to go with a change of those queries.
    const char* Sql;   // every product
    // Null where the shared script is enough, as in steps 1, 7 and 8. It also holds functions,
    // triggers and vacuum settings. The REVOKE and GRANT lists of step 2 cover only tables
    // existing then, so each later table brings its own grants, ENABLE and FORCE of row security
    // and an owner_all policy; with FORCE and no policy even the owner would see no rows.
    // PostgreSQL lets PUBLIC execute a new function by default, so each function created here is
    // followed by a REVOKE in its step, which matters most for those running with the owner's
    // rights.
    const char* PgSql; // PostgreSQL only, after Sql: rights and row-level security
    // Left out, and so null, in every step but 5, whose triggers need a different form on each
    // product: PostgreSQL calls one trigger function that also notifies, SQLite carries the
    // statements in the triggers themselves. Each row of grants touched takes a number of its own:
    // with l_last at 41, inserting two grants for one user raises it to 43 and leaves his mark at
    // 43. When an update keeps the user, OLD and NEW name the same row of grant_changes and the
    // second insert writes the same number again.
    const char* SqliteSql = nullptr; // SQLite only, after Sql
};

// Types and syntax kept to what every SQL product we serve reads alike. Dates are stored as
// "yyyy-MM-dd" texts and times as "yyyy-MM-ddTHH:mm:ss" texts, which sort like the values.
constexpr std::array<TSchemaStep, 16> kSteps{{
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
)sql",
     nullptr},
    {2, R"sql(
-- On a shared server each desktop logs in as its own database role; this maps it to the user.
ALTER TABLE users ADD COLUMN vc_dbrole TEXT;
CREATE UNIQUE INDEX users_dbrole ON users (vc_dbrole);
-- The connection that wrote chunk 1 of a value: later chunks must come from the same one.
ALTER TABLE user_defaults ADD COLUMN vc_writer TEXT;
)sql",
     R"sql(
-- The tables belong to pxlm_owner, which no desktop logs in as. Desktops get their rights
-- through pxlm_desktop and see rows only through the policies; FORCE makes the policies hold
-- for the owner too, who has its own policy for seeding and upkeep. No view or function here
-- runs with rights other than its caller's.
REVOKE ALL ON ALL TABLES IN SCHEMA pxlm FROM PUBLIC;
GRANT USAGE ON SCHEMA pxlm TO pxlm_desktop;
GRANT SELECT ON pxlm_schema, account_sets, account_groups, account_group_members, users, grants,
    runs, user_defaults TO pxlm_desktop;
GRANT INSERT, UPDATE, DELETE ON user_defaults TO pxlm_desktop;

ALTER TABLE account_sets ENABLE ROW LEVEL SECURITY;
ALTER TABLE account_sets FORCE ROW LEVEL SECURITY;
ALTER TABLE account_groups ENABLE ROW LEVEL SECURITY;
ALTER TABLE account_groups FORCE ROW LEVEL SECURITY;
ALTER TABLE account_group_members ENABLE ROW LEVEL SECURITY;
ALTER TABLE account_group_members FORCE ROW LEVEL SECURITY;
ALTER TABLE users ENABLE ROW LEVEL SECURITY;
ALTER TABLE users FORCE ROW LEVEL SECURITY;
ALTER TABLE grants ENABLE ROW LEVEL SECURITY;
ALTER TABLE grants FORCE ROW LEVEL SECURITY;
ALTER TABLE runs ENABLE ROW LEVEL SECURITY;
ALTER TABLE runs FORCE ROW LEVEL SECURITY;
ALTER TABLE user_defaults ENABLE ROW LEVEL SECURITY;
ALTER TABLE user_defaults FORCE ROW LEVEL SECURITY;

CREATE POLICY owner_all ON account_sets TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON account_groups TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON account_group_members TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON users TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON grants TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON runs TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON user_defaults TO pxlm_owner USING (true) WITH CHECK (true);

-- Every desktop sees who the users are (lists show who made a row) and the group names.
CREATE POLICY desktop_read ON users FOR SELECT TO pxlm_desktop USING (true);
CREATE POLICY desktop_read ON account_groups FOR SELECT TO pxlm_desktop USING (true);
-- His own grants only.
CREATE POLICY desktop_read ON grants FOR SELECT TO pxlm_desktop
    USING (l_user = (SELECT u.l_id FROM users u WHERE u.vc_dbrole = current_user));
-- Account sets, their runs and group memberships where he holds a grant; group nodes (headings,
-- no account sets) for everybody.
CREATE POLICY desktop_read ON account_sets FOR SELECT TO pxlm_desktop
    USING (vc_ztlx = '3' OR EXISTS (
        SELECT 1 FROM grants g JOIN users u ON u.l_id = g.l_user
        WHERE u.vc_dbrole = current_user AND g.l_ztbh = account_sets.l_id AND g.l_rights <> 0));
CREATE POLICY desktop_read ON runs FOR SELECT TO pxlm_desktop
    USING (EXISTS (
        SELECT 1 FROM grants g JOIN users u ON u.l_id = g.l_user
        WHERE u.vc_dbrole = current_user AND g.l_ztbh = runs.l_ztbh AND g.l_rights <> 0));
CREATE POLICY desktop_read ON account_group_members FOR SELECT TO pxlm_desktop
    USING (EXISTS (
        SELECT 1 FROM grants g JOIN users u ON u.l_id = g.l_user
        WHERE u.vc_dbrole = current_user AND g.l_ztbh = account_group_members.l_ztbh
          AND g.l_rights <> 0));
-- His own settings, to read and to write.
CREATE POLICY desktop_own ON user_defaults FOR ALL TO pxlm_desktop
    USING (l_user = (SELECT u.l_id FROM users u WHERE u.vc_dbrole = current_user))
    WITH CHECK (l_user = (SELECT u.l_id FROM users u WHERE u.vc_dbrole = current_user));
)sql"},
    {3, R"sql(
-- The feed of changes. Every write to a run takes the next number of one counter and stores it
-- in the run; clients ask for the runs whose number is above the one they hold. A writer keeps
-- the counter's row locked until it commits, so numbers become visible in the order they are
-- given: a client that has seen number n has seen every change up to n.
CREATE TABLE run_changes (
    l_last BIGINT NOT NULL,          -- the highest change number given to a run
    l_reset BIGINT NOT NULL          -- first number after every run was replaced (seed)
);
INSERT INTO run_changes (l_last, l_reset) SELECT COALESCE(MAX(l_id), 0), 0 FROM runs;
ALTER TABLE runs ADD COLUMN l_change BIGINT NOT NULL DEFAULT 0;
UPDATE runs SET l_change = l_id;
CREATE INDEX runs_change ON runs (l_change);
)sql",
     R"sql(
GRANT SELECT ON run_changes TO pxlm_desktop;
ALTER TABLE run_changes ENABLE ROW LEVEL SECURITY;
ALTER TABLE run_changes FORCE ROW LEVEL SECURITY;
CREATE POLICY owner_all ON run_changes TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY desktop_read ON run_changes FOR SELECT TO pxlm_desktop USING (true);

-- The bookkeeping engine reports runs through these three functions and nothing else: they run
-- with the owner's rights, check everything they are given, and answer a negative result with a
-- message (writing nothing) for bad input. Each one takes its turn on the change counter first,
-- so that its checks see what the writers before it committed. pg-setup grants them to
-- pxlm_engine only. A committed report notifies the channel pxlm_runs with
-- "<account set>:<change number>".
CREATE FUNCTION run_start(p_ztbh bigint, p_date date, p_method integer, p_maker text,
    OUT o_result integer, OUT o_message text, OUT o_id bigint, OUT o_state integer,
    OUT o_start text, OUT o_last text, OUT o_change bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_user bigint;
    v_name text;
BEGIN
    o_result := -1;
    SELECT c.l_last INTO o_change FROM run_changes c FOR UPDATE;
    IF p_method IS NULL OR p_method NOT IN (1, 2) THEN
        o_message := format('做账方式须为 1（手工做账）或 2（工具做账），不能是 %s',
                            coalesce(p_method::text, '空值'));
        RETURN;
    END IF;
    IF p_date IS NULL THEN
        o_message := '缺少业务日期';
        RETURN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM account_sets a WHERE a.l_id = p_ztbh AND a.vc_ztlx <> '3') THEN
        o_message := format('没有编号为 %s 的账套', coalesce(p_ztbh::text, '空值'));
        RETURN;
    END IF;
    IF coalesce(p_maker, '') <> '' THEN
        SELECT u.l_id, u.vc_name INTO v_user, v_name FROM users u WHERE u.vc_code = p_maker;
        IF NOT FOUND THEN
            o_message := format('没有编号为“%s”的用户', left(p_maker, 40));
            RETURN;
        END IF;
    END IF;
    SELECT coalesce(max(r.l_id), 0) + 1 INTO o_id FROM runs r;
    o_change := o_change + 1;
    o_state := 0;
    o_start := to_char(localtimestamp, 'YYYY-MM-DD"T"HH24:MI:SS');
    o_last := o_start;
    UPDATE run_changes SET l_last = o_change;
    INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, vc_zzr,
                      l_maker, l_change)
    VALUES (o_id, p_ztbh, p_method, to_char(p_date, 'YYYY-MM-DD'), o_start, o_last, 0, NULL,
            v_name, v_user, o_change);
    PERFORM pg_notify('pxlm_runs', p_ztbh::text || ':' || o_change::text);
    o_result := 0;
    o_message := '';
END
$f$;

-- Step (p_state NULL) or finish (p_state 1 or 2) of a running run.
CREATE FUNCTION run_report(p_id bigint, p_state integer, p_step text,
    OUT o_result integer, OUT o_message text, OUT o_id bigint, OUT o_state integer,
    OUT o_start text, OUT o_last text, OUT o_change bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_ztbh bigint;
    v_state integer;
    v_step text;
BEGIN
    o_result := -1;
    SELECT c.l_last INTO o_change FROM run_changes c FOR UPDATE;
    IF p_state IS NOT NULL AND p_state NOT IN (1, 2) THEN
        o_message := format('结束状态须为 1（执行成功）或 2（执行失败），不能是 %s', p_state);
        RETURN;
    END IF;
    IF p_state IS NULL AND btrim(coalesce(p_step, '')) = '' THEN
        o_message := '执行步骤不能为空';
        RETURN;
    END IF;
    SELECT r.l_ztbh, r.l_zt, r.vc_zxbz, r.d_kszxrq INTO v_ztbh, v_state, v_step, o_start
        FROM runs r WHERE r.l_id = p_id;
    IF NOT FOUND THEN
        o_message := format('没有编号为 %s 的做账记录', coalesce(p_id::text, '空值'));
        RETURN;
    END IF;
    IF v_state <> 0 THEN
        o_message := format('做账记录 %s 已经结束，不能再报告', p_id);
        RETURN;
    END IF;
    IF btrim(coalesce(p_step, '')) <> '' THEN
        v_step := p_step;
    ELSIF p_state = 1 THEN
        v_step := '完成';
    END IF;
    o_id := p_id;
    o_state := coalesce(p_state, 0);
    o_change := o_change + 1;
    o_last := to_char(localtimestamp, 'YYYY-MM-DD"T"HH24:MI:SS');
    UPDATE run_changes SET l_last = o_change;
    UPDATE runs SET l_zt = o_state, vc_zxbz = v_step, d_jszxrq = o_last, l_change = o_change
        WHERE l_id = p_id;
    PERFORM pg_notify('pxlm_runs', v_ztbh::text || ':' || o_change::text);
    o_result := 0;
    o_message := '';
END
$f$;
REVOKE ALL ON FUNCTION run_start(bigint, date, integer, text) FROM PUBLIC;
REVOKE ALL ON FUNCTION run_report(bigint, integer, text) FROM PUBLIC;
)sql"},
    {4, "", R"sql(
-- Desktops write no table. A write right is what LOCK TABLE in any mode above ACCESS SHARE and
-- SELECT ... FOR UPDATE ask for, so without one no desktop can hold a lock that stalls the
-- others. Settings are written through the owner's functions below, for the user whose role the
-- session logged in as (session_user: the caller can neither name nor become another user).
REVOKE INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER ON ALL TABLES IN SCHEMA pxlm
    FROM pxlm_desktop;
DROP POLICY desktop_own ON user_defaults;
CREATE POLICY desktop_read ON user_defaults FOR SELECT TO pxlm_desktop
    USING (l_user = (SELECT u.l_id FROM users u WHERE u.vc_dbrole = current_user));

CREATE FUNCTION session_user_id() RETURNS integer
    LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $fn$
DECLARE
    id integer;
BEGIN
    SELECT u.l_id INTO id FROM pxlm.users u WHERE u.vc_dbrole = session_user;
    IF id IS NULL THEN
        RAISE EXCEPTION 'role % belongs to no user', session_user USING ERRCODE = '42501';
    END IF;
    RETURN id;
END
$fn$;

-- Chunk 1 starts the value afresh, a later chunk replaces only itself (the order of chunks and
-- who may write them are the service's rules, checked before).
CREATE FUNCTION user_default_write(p_module text, p_key text, p_chunk integer, p_value text,
                                   p_writer text) RETURNS void
    LANGUAGE plpgsql VOLATILE STRICT SECURITY DEFINER SET search_path = pxlm, pg_temp AS $fn$
DECLARE
    me integer := pxlm.session_user_id();
BEGIN
    IF p_chunk < 1 THEN
        RAISE EXCEPTION 'chunk % is no chunk number', p_chunk USING ERRCODE = '22023';
    END IF;
    DELETE FROM pxlm.user_defaults d WHERE d.l_user = me AND d.vc_module = p_module
        AND d.vc_key = p_key AND (p_chunk = 1 OR d.l_chunk = p_chunk);
    INSERT INTO pxlm.user_defaults (l_user, vc_module, vc_key, l_chunk, vc_value, vc_writer)
        VALUES (me, p_module, p_key, p_chunk, p_value, p_writer);
END
$fn$;

CREATE FUNCTION user_default_delete(p_module text, p_key text) RETURNS integer
    LANGUAGE plpgsql VOLATILE STRICT SECURITY DEFINER SET search_path = pxlm, pg_temp AS $fn$
DECLARE
    n integer;
BEGIN
    DELETE FROM pxlm.user_defaults d WHERE d.l_user = pxlm.session_user_id()
        AND d.vc_module = p_module AND d.vc_key = p_key;
    GET DIAGNOSTICS n = ROW_COUNT;
    RETURN n;
END
$fn$;

REVOKE ALL ON FUNCTION session_user_id(), user_default_write(text, text, integer, text, text),
    user_default_delete(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION user_default_write(text, text, integer, text, text),
    user_default_delete(text, text) TO pxlm_desktop;
)sql"},
    {5, R"sql(
-- A change of a user's grants changes what his lists hold without any run changing: each one
-- takes the next change number and stores it as the user's grants mark, so that a client
-- holding an older number is sent the whole list again (and a polling client sees the head
-- move). Kept by triggers, so that grants changed by any tool count.
CREATE TABLE grant_changes (
    l_user INTEGER PRIMARY KEY,
    l_change BIGINT NOT NULL         -- the change number of the user's last change of grants
);
)sql",
     R"sql(
GRANT SELECT ON grant_changes TO pxlm_desktop;
ALTER TABLE grant_changes ENABLE ROW LEVEL SECURITY;
ALTER TABLE grant_changes FORCE ROW LEVEL SECURITY;
CREATE POLICY owner_all ON grant_changes TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY desktop_read ON grant_changes FOR SELECT TO pxlm_desktop
    USING (l_user = (SELECT u.l_id FROM users u WHERE u.vc_dbrole = current_user));

CREATE FUNCTION grant_changed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_change bigint;
    -- A seed replaces every run and says so once itself.
    v_notify boolean := coalesce(current_setting('pxlm.replacing', true), '') <> 'on';
BEGIN
    UPDATE run_changes SET l_last = l_last + 1 RETURNING l_last INTO v_change;
    IF TG_OP = 'TRUNCATE' THEN
        INSERT INTO grant_changes (l_user, l_change) SELECT u.l_id, v_change FROM users u
            ON CONFLICT (l_user) DO UPDATE SET l_change = EXCLUDED.l_change;
        IF v_notify THEN
            PERFORM pg_notify('pxlm_runs', '0:' || v_change::text);
        END IF;
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN
        INSERT INTO grant_changes (l_user, l_change) VALUES (OLD.l_user, v_change)
            ON CONFLICT (l_user) DO UPDATE SET l_change = EXCLUDED.l_change;
        IF v_notify THEN
            PERFORM pg_notify('pxlm_runs', OLD.l_ztbh::text || ':' || v_change::text);
        END IF;
    END IF;
    IF TG_OP <> 'DELETE' THEN
        INSERT INTO grant_changes (l_user, l_change) VALUES (NEW.l_user, v_change)
            ON CONFLICT (l_user) DO UPDATE SET l_change = EXCLUDED.l_change;
        IF v_notify THEN
            PERFORM pg_notify('pxlm_runs', NEW.l_ztbh::text || ':' || v_change::text);
        END IF;
    END IF;
    RETURN NULL;
END
$f$;
REVOKE ALL ON FUNCTION grant_changed() FROM PUBLIC;
CREATE TRIGGER grants_inserted AFTER INSERT ON grants FOR EACH ROW
    EXECUTE FUNCTION grant_changed();
CREATE TRIGGER grants_deleted AFTER DELETE ON grants FOR EACH ROW
    EXECUTE FUNCTION grant_changed();
-- Only what changes whether he sees the account set: rights from none to some or back.
CREATE TRIGGER grants_updated AFTER UPDATE ON grants FOR EACH ROW
    WHEN ((OLD.l_rights <> 0) <> (NEW.l_rights <> 0) OR OLD.l_user <> NEW.l_user
          OR OLD.l_ztbh <> NEW.l_ztbh)
    EXECUTE FUNCTION grant_changed();
CREATE TRIGGER grants_truncated AFTER TRUNCATE ON grants FOR EACH STATEMENT
    EXECUTE FUNCTION grant_changed();
)sql",
     R"sql(
CREATE TRIGGER grants_inserted AFTER INSERT ON grants BEGIN
    UPDATE run_changes SET l_last = l_last + 1;
    INSERT INTO grant_changes (l_user, l_change) VALUES (NEW.l_user, (SELECT l_last FROM run_changes))
        ON CONFLICT (l_user) DO UPDATE SET l_change = excluded.l_change;
END;
CREATE TRIGGER grants_deleted AFTER DELETE ON grants BEGIN
    UPDATE run_changes SET l_last = l_last + 1;
    INSERT INTO grant_changes (l_user, l_change) VALUES (OLD.l_user, (SELECT l_last FROM run_changes))
        ON CONFLICT (l_user) DO UPDATE SET l_change = excluded.l_change;
END;
CREATE TRIGGER grants_updated AFTER UPDATE ON grants
    WHEN (OLD.l_rights <> 0) <> (NEW.l_rights <> 0) OR OLD.l_user <> NEW.l_user
         OR OLD.l_ztbh <> NEW.l_ztbh
BEGIN
    UPDATE run_changes SET l_last = l_last + 1;
    INSERT INTO grant_changes (l_user, l_change) VALUES (OLD.l_user, (SELECT l_last FROM run_changes))
        ON CONFLICT (l_user) DO UPDATE SET l_change = excluded.l_change;
    INSERT INTO grant_changes (l_user, l_change) VALUES (NEW.l_user, (SELECT l_last FROM run_changes))
        ON CONFLICT (l_user) DO UPDATE SET l_change = excluded.l_change;
END;
)sql"},
    {6, "", R"sql(
-- What XML cannot carry (the C0 controls but tab, line feed and carriage return; U+FFFE and
-- U+FFFF; PostgreSQL's text holds neither NUL nor surrogates) would make every answer and
-- workbook that shows the text ill-formed. An engine's step text keeps its report with U+FFFD in
-- their place; a setting holding one is refused, as the service refuses it.
CREATE FUNCTION xml_safe(p_text text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT SET search_path = pxlm, pg_temp AS $fn$
    SELECT regexp_replace(p_text, '[\x01-\x08\x0b\x0c\x0e-\x1f\uFFFE\uFFFF]', U&'\FFFD', 'g')
$fn$;

CREATE OR REPLACE FUNCTION run_start(p_ztbh bigint, p_date date, p_method integer, p_maker text,
    OUT o_result integer, OUT o_message text, OUT o_id bigint, OUT o_state integer,
    OUT o_start text, OUT o_last text, OUT o_change bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_user bigint;
    v_name text;
BEGIN
    o_result := -1;
    SELECT c.l_last INTO o_change FROM run_changes c FOR UPDATE;
    IF p_method IS NULL OR p_method NOT IN (1, 2) THEN
        o_message := format('做账方式须为 1（手工做账）或 2（工具做账），不能是 %s',
                            coalesce(p_method::text, '空值'));
        RETURN;
    END IF;
    IF p_date IS NULL THEN
        o_message := '缺少业务日期';
        RETURN;
    END IF;
    -- 'infinity' has no calendar day, and to_char drops the era of '4713-01-01 BC'.
    IF NOT isfinite(p_date) OR p_date < DATE '1000-01-01' OR p_date > DATE '9999-12-31' THEN
        o_message := format('参数 p_date（业务日期）须在 1000-01-01 到 9999-12-31 之间，不能是 %s',
                            p_date);
        RETURN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM account_sets a WHERE a.l_id = p_ztbh AND a.vc_ztlx <> '3') THEN
        o_message := format('没有编号为 %s 的账套', coalesce(p_ztbh::text, '空值'));
        RETURN;
    END IF;
    IF coalesce(p_maker, '') <> '' THEN
        SELECT u.l_id, u.vc_name INTO v_user, v_name FROM users u WHERE u.vc_code = p_maker;
        IF NOT FOUND THEN
            o_message := format('没有编号为“%s”的用户', left(p_maker, 40));
            RETURN;
        END IF;
    END IF;
    SELECT coalesce(max(r.l_id), 0) + 1 INTO o_id FROM runs r;
    o_change := o_change + 1;
    o_state := 0;
    o_start := to_char(localtimestamp, 'YYYY-MM-DD"T"HH24:MI:SS');
    o_last := o_start;
    UPDATE run_changes SET l_last = o_change;
    INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, vc_zzr,
                      l_maker, l_change)
    VALUES (o_id, p_ztbh, p_method, to_char(p_date, 'YYYY-MM-DD'), o_start, o_last, 0, NULL,
            v_name, v_user, o_change);
    PERFORM pg_notify('pxlm_runs', p_ztbh::text || ':' || o_change::text);
    o_result := 0;
    o_message := '';
END
$f$;

-- Step (p_state NULL) or finish (p_state 1 or 2) of a running run.
CREATE OR REPLACE FUNCTION run_report(p_id bigint, p_state integer, p_step text,
    OUT o_result integer, OUT o_message text, OUT o_id bigint, OUT o_state integer,
    OUT o_start text, OUT o_last text, OUT o_change bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_ztbh bigint;
    v_state integer;
    v_step text;
BEGIN
    o_result := -1;
    SELECT c.l_last INTO o_change FROM run_changes c FOR UPDATE;
    IF p_state IS NOT NULL AND p_state NOT IN (1, 2) THEN
        o_message := format('结束状态须为 1（执行成功）或 2（执行失败），不能是 %s', p_state);
        RETURN;
    END IF;
    IF p_state IS NULL AND btrim(coalesce(p_step, '')) = '' THEN
        o_message := '执行步骤不能为空';
        RETURN;
    END IF;
    SELECT r.l_ztbh, r.l_zt, r.vc_zxbz, r.d_kszxrq INTO v_ztbh, v_state, v_step, o_start
        FROM runs r WHERE r.l_id = p_id;
    IF NOT FOUND THEN
        o_message := format('没有编号为 %s 的做账记录', coalesce(p_id::text, '空值'));
        RETURN;
    END IF;
    IF v_state <> 0 THEN
        o_message := format('做账记录 %s 已经结束，不能再报告', p_id);
        RETURN;
    END IF;
    IF btrim(coalesce(p_step, '')) <> '' THEN
        v_step := xml_safe(p_step);
    ELSIF p_state = 1 THEN
        v_step := '完成';
    END IF;
    o_id := p_id;
    o_state := coalesce(p_state, 0);
    o_change := o_change + 1;
    o_last := to_char(localtimestamp, 'YYYY-MM-DD"T"HH24:MI:SS');
    UPDATE run_changes SET l_last = o_change;
    UPDATE runs SET l_zt = o_state, vc_zxbz = v_step, d_jszxrq = o_last, l_change = o_change
        WHERE l_id = p_id;
    PERFORM pg_notify('pxlm_runs', v_ztbh::text || ':' || o_change::text);
    o_result := 0;
    o_message := '';
END
$f$;

CREATE OR REPLACE FUNCTION user_default_write(p_module text, p_key text, p_chunk integer,
                                              p_value text, p_writer text) RETURNS void
    LANGUAGE plpgsql VOLATILE STRICT SECURITY DEFINER SET search_path = pxlm, pg_temp AS $fn$
DECLARE
    me integer := pxlm.session_user_id();
BEGIN
    IF p_chunk < 1 THEN
        RAISE EXCEPTION 'chunk % is no chunk number', p_chunk USING ERRCODE = '22023';
    END IF;
    IF pxlm.xml_safe(p_module) <> p_module OR pxlm.xml_safe(p_key) <> p_key
        OR pxlm.xml_safe(p_value) <> p_value THEN
        RAISE EXCEPTION '设置的模块、键或值中有 XML 不允许的字符' USING ERRCODE = '22023';
    END IF;
    DELETE FROM pxlm.user_defaults d WHERE d.l_user = me AND d.vc_module = p_module
        AND d.vc_key = p_key AND (p_chunk = 1 OR d.l_chunk = p_chunk);
    INSERT INTO pxlm.user_defaults (l_user, vc_module, vc_key, l_chunk, vc_value, vc_writer)
        VALUES (me, p_module, p_key, p_chunk, p_value, p_writer);
END
$fn$;
REVOKE ALL ON FUNCTION xml_safe(text) FROM PUBLIC;
)sql"},
    {7, R"sql(
-- A user who leaves is disabled, never deleted (his runs name him): 1 disabled, 0 active.
ALTER TABLE users ADD COLUMN l_disabled INTEGER NOT NULL DEFAULT 0;
)sql",
     nullptr},
    {8, R"sql(
-- The feed asks for the runs of a window's account sets changed after a number: served by an
-- index on both, so that changes elsewhere cost it nothing. The index on the number alone
-- serves nothing then.
CREATE INDEX runs_ztbh_change ON runs (l_ztbh, l_change);
DROP INDEX runs_change;
)sql",
     nullptr},
    {9, R"sql(
-- Site settings an administrator changes (pg-setup, site-settings), in seconds.
CREATE TABLE site_settings (
    vc_key TEXT PRIMARY KEY,
    vc_value TEXT NOT NULL
);
INSERT INTO site_settings (vc_key, vc_value) VALUES ('engine_lease_seconds', '30');
INSERT INTO site_settings (vc_key, vc_value) VALUES ('engine_lost_seconds', '600');
INSERT INTO site_settings (vc_key, vc_value) VALUES ('late_min_seconds', '1800');
-- Engines by name and their leases: every report and every renewal moves them on. Past d_lost
-- (the lease's end plus the site's grace) the engine counts as lost and its running runs are
-- shown as 疑似中断 until an engine start ends them.
CREATE TABLE engines (
    vc_name TEXT PRIMARY KEY,
    d_start TEXT NOT NULL,
    d_renewed TEXT NOT NULL,
    d_expires TEXT NOT NULL,
    d_lost TEXT NOT NULL
);
-- The engine that started the run, and when a run still going counts as late (超时): fixed at
-- its start from the account set's recent successful durations, so that no poll needs them.
ALTER TABLE runs ADD COLUMN vc_engine TEXT;
ALTER TABLE runs ADD COLUMN d_late TEXT;
CREATE INDEX runs_running ON runs (l_id) WHERE l_zt = 0;
-- Every report of a run in order: steps (l_zt 0) and its end (1 or 2).
CREATE TABLE run_steps (
    l_run INTEGER NOT NULL,
    l_seq INTEGER NOT NULL,
    vc_step TEXT NOT NULL,
    d_time TEXT NOT NULL,
    l_zt INTEGER NOT NULL,
    PRIMARY KEY (l_run, l_seq)
);
)sql",
     R"sql(
GRANT SELECT ON site_settings, engines, run_steps TO pxlm_desktop;
ALTER TABLE site_settings ENABLE ROW LEVEL SECURITY;
ALTER TABLE site_settings FORCE ROW LEVEL SECURITY;
ALTER TABLE engines ENABLE ROW LEVEL SECURITY;
ALTER TABLE engines FORCE ROW LEVEL SECURITY;
ALTER TABLE run_steps ENABLE ROW LEVEL SECURITY;
ALTER TABLE run_steps FORCE ROW LEVEL SECURITY;
CREATE POLICY owner_all ON site_settings TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON engines TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON run_steps TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY desktop_read ON site_settings FOR SELECT TO pxlm_desktop USING (true);
CREATE POLICY desktop_read ON engines FOR SELECT TO pxlm_desktop USING (true);
CREATE POLICY desktop_read ON run_steps FOR SELECT TO pxlm_desktop
    USING (EXISTS (
        SELECT 1 FROM runs r JOIN grants g ON g.l_ztbh = r.l_ztbh JOIN users u ON u.l_id = g.l_user
        WHERE r.l_id = run_steps.l_run AND u.vc_dbrole = current_user AND g.l_rights <> 0));

CREATE FUNCTION site_seconds(p_key text, p_default integer) RETURNS integer
    LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v text;
BEGIN
    SELECT s.vc_value INTO v FROM site_settings s WHERE s.vc_key = p_key;
    IF v ~ '^[0-9]{1,9}$' THEN
        RETURN v::integer;
    END IF;
    RETURN p_default;
END
$f$;

CREATE FUNCTION now_text(p_plus integer DEFAULT 0) RETURNS text
    LANGUAGE sql STABLE AS $f$
    SELECT to_char(localtimestamp + make_interval(secs => p_plus), 'YYYY-MM-DD"T"HH24:MI:SS')
$f$;

-- The engine's lease from now on.
CREATE FUNCTION engine_touch(p_name text) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_lease integer := site_seconds('engine_lease_seconds', 30);
    v_lost integer := site_seconds('engine_lost_seconds', 600);
BEGIN
    INSERT INTO engines (vc_name, d_start, d_renewed, d_expires, d_lost)
        VALUES (p_name, now_text(), now_text(), now_text(v_lease), now_text(v_lease + v_lost))
        ON CONFLICT (vc_name) DO UPDATE SET d_renewed = excluded.d_renewed,
            d_expires = excluded.d_expires, d_lost = excluded.d_lost;
    RETURN v_lease;
END
$f$;

-- Ends the engine's running runs as failed, each a change of its own; the caller holds the
-- change counter. How many.
CREATE FUNCTION engine_end_runs(p_name text, p_text text) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_run record;
    v_change bigint;
    n integer := 0;
BEGIN
    FOR v_run IN SELECT r.l_id, r.l_ztbh FROM runs r WHERE r.l_zt = 0 AND r.vc_engine = p_name
                 ORDER BY r.l_id LOOP
        UPDATE run_changes SET l_last = l_last + 1 RETURNING l_last INTO v_change;
        UPDATE runs SET l_zt = 2, vc_zxbz = p_text, l_change = v_change WHERE l_id = v_run.l_id;
        INSERT INTO run_steps (l_run, l_seq, vc_step, d_time, l_zt)
            SELECT v_run.l_id, coalesce(max(s.l_seq), 0) + 1, p_text, now_text(), 2
            FROM run_steps s WHERE s.l_run = v_run.l_id;
        PERFORM pg_notify('pxlm_runs', v_run.l_ztbh::text || ':' || v_change::text);
        n := n + 1;
    END LOOP;
    RETURN n;
END
$f$;

-- An engine starts under a name: what ran under it before is over, and so is what ran under
-- every engine lost for longer than the site allows.
CREATE FUNCTION engine_start(p_name text,
    OUT o_result integer, OUT o_message text, OUT o_ended integer, OUT o_swept integer,
    OUT o_lease integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_engine record;
BEGIN
    o_result := -1;
    PERFORM 1 FROM run_changes FOR UPDATE;
    IF btrim(coalesce(p_name, '')) = '' OR length(p_name) > 100 OR xml_safe(p_name) <> p_name THEN
        o_message := '引擎名称不能为空，也不能超过 100 个字符';
        RETURN;
    END IF;
    o_ended := engine_end_runs(p_name, '做账中断：引擎已失联');
    o_swept := 0;
    FOR v_engine IN SELECT e.vc_name FROM engines e WHERE e.d_lost < now_text()
                    AND e.vc_name <> p_name ORDER BY e.vc_name LOOP
        o_swept := o_swept + engine_end_runs(v_engine.vc_name, '做账中断：引擎已失联');
    END LOOP;
    -- Lost engines with nothing left running are forgotten.
    DELETE FROM engines e WHERE e.d_lost < now_text() AND e.vc_name <> p_name
        AND NOT EXISTS (SELECT 1 FROM runs r WHERE r.l_zt = 0 AND r.vc_engine = e.vc_name);
    o_lease := engine_touch(p_name);
    o_result := 0;
    o_message := '';
END
$f$;

CREATE FUNCTION engine_renew(p_name text, OUT o_result integer, OUT o_message text,
    OUT o_lease integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
BEGIN
    o_result := -1;
    IF btrim(coalesce(p_name, '')) = '' OR length(p_name) > 100 OR xml_safe(p_name) <> p_name THEN
        o_message := '引擎名称不能为空，也不能超过 100 个字符';
        RETURN;
    END IF;
    o_lease := engine_touch(p_name);
    o_result := 0;
    o_message := '';
END
$f$;

-- An engine that stops: whatever still runs under its name (also a run whose start it never
-- heard answered) ends as failed with its text, and the lease goes.
CREATE FUNCTION engine_stop(p_name text, OUT o_result integer, OUT o_message text,
    OUT o_ended integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
BEGIN
    o_result := -1;
    PERFORM 1 FROM run_changes FOR UPDATE;
    IF btrim(coalesce(p_name, '')) = '' OR length(p_name) > 100 OR xml_safe(p_name) <> p_name THEN
        o_message := '引擎名称不能为空，也不能超过 100 个字符';
        RETURN;
    END IF;
    o_ended := engine_end_runs(p_name, '做账中断：引擎已停止');
    DELETE FROM engines e WHERE e.vc_name = p_name;
    o_result := 0;
    o_message := '';
END
$f$;

DROP FUNCTION run_start(bigint, date, integer, text);
CREATE FUNCTION run_start(p_ztbh bigint, p_date date, p_method integer, p_maker text,
    p_engine text DEFAULT NULL,
    OUT o_result integer, OUT o_message text, OUT o_id bigint, OUT o_state integer,
    OUT o_start text, OUT o_last text, OUT o_change bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_user bigint;
    v_name text;
    v_limit integer;
BEGIN
    o_result := -1;
    SELECT c.l_last INTO o_change FROM run_changes c FOR UPDATE;
    IF p_method IS NULL OR p_method NOT IN (1, 2) THEN
        o_message := format('做账方式须为 1（手工做账）或 2（工具做账），不能是 %s',
                            coalesce(p_method::text, '空值'));
        RETURN;
    END IF;
    IF p_date IS NULL THEN
        o_message := '缺少业务日期';
        RETURN;
    END IF;
    -- 'infinity' has no calendar day, and to_char drops the era of '4713-01-01 BC'.
    IF NOT isfinite(p_date) OR p_date < DATE '1000-01-01' OR p_date > DATE '9999-12-31' THEN
        o_message := format('参数 p_date（业务日期）须在 1000-01-01 到 9999-12-31 之间，不能是 %s',
                            p_date);
        RETURN;
    END IF;
    IF p_engine IS NOT NULL AND (btrim(p_engine) = '' OR length(p_engine) > 100
                                 OR xml_safe(p_engine) <> p_engine) THEN
        o_message := '引擎名称不能为空，也不能超过 100 个字符';
        RETURN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM account_sets a WHERE a.l_id = p_ztbh AND a.vc_ztlx <> '3') THEN
        o_message := format('没有编号为 %s 的账套', coalesce(p_ztbh::text, '空值'));
        RETURN;
    END IF;
    IF coalesce(p_maker, '') <> '' THEN
        SELECT u.l_id, u.vc_name INTO v_user, v_name FROM users u WHERE u.vc_code = p_maker;
        IF NOT FOUND THEN
            o_message := format('没有编号为“%s”的用户', left(p_maker, 40));
            RETURN;
        END IF;
    END IF;
    -- Late past the longer of the site's minimum and the 90th percentile of the account set's
    -- last 30 successful durations.
    SELECT percentile_disc(0.9) WITHIN GROUP (ORDER BY d.secs) INTO v_limit
    FROM (SELECT extract(epoch FROM (CAST(r.d_jszxrq AS timestamp) -
                                     CAST(r.d_kszxrq AS timestamp)))::integer AS secs
          FROM runs r WHERE r.l_ztbh = p_ztbh AND r.l_zt = 1 AND r.d_kszxrq IS NOT NULL
            AND r.d_jszxrq IS NOT NULL
          ORDER BY r.d_ywrq DESC, r.l_id DESC LIMIT 30) d;
    v_limit := greatest(coalesce(v_limit, 0), site_seconds('late_min_seconds', 1800));
    IF p_engine IS NOT NULL THEN
        PERFORM engine_touch(p_engine);
    END IF;
    SELECT coalesce(max(r.l_id), 0) + 1 INTO o_id FROM runs r;
    o_change := o_change + 1;
    o_state := 0;
    o_start := now_text();
    o_last := o_start;
    UPDATE run_changes SET l_last = o_change;
    INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, vc_zzr,
                      l_maker, l_change, vc_engine, d_late)
    VALUES (o_id, p_ztbh, p_method, to_char(p_date, 'YYYY-MM-DD'), o_start, o_last, 0, NULL,
            v_name, v_user, o_change, p_engine, now_text(v_limit));
    PERFORM pg_notify('pxlm_runs', p_ztbh::text || ':' || o_change::text);
    o_result := 0;
    o_message := '';
END
$f$;

-- As before, and every report is kept as a step and renews the lease of the run's engine.
CREATE OR REPLACE FUNCTION run_report(p_id bigint, p_state integer, p_step text,
    OUT o_result integer, OUT o_message text, OUT o_id bigint, OUT o_state integer,
    OUT o_start text, OUT o_last text, OUT o_change bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_ztbh bigint;
    v_state integer;
    v_step text;
    v_engine text;
BEGIN
    o_result := -1;
    SELECT c.l_last INTO o_change FROM run_changes c FOR UPDATE;
    IF p_state IS NOT NULL AND p_state NOT IN (1, 2) THEN
        o_message := format('结束状态须为 1（执行成功）或 2（执行失败），不能是 %s', p_state);
        RETURN;
    END IF;
    IF p_state IS NULL AND btrim(coalesce(p_step, '')) = '' THEN
        o_message := '执行步骤不能为空';
        RETURN;
    END IF;
    SELECT r.l_ztbh, r.l_zt, r.vc_zxbz, r.d_kszxrq, r.vc_engine
        INTO v_ztbh, v_state, v_step, o_start, v_engine
        FROM runs r WHERE r.l_id = p_id;
    IF NOT FOUND THEN
        o_message := format('没有编号为 %s 的做账记录', coalesce(p_id::text, '空值'));
        RETURN;
    END IF;
    IF v_state <> 0 THEN
        o_message := format('做账记录 %s 已经结束，不能再报告', p_id);
        RETURN;
    END IF;
    IF btrim(coalesce(p_step, '')) <> '' THEN
        v_step := xml_safe(p_step);
    ELSIF p_state = 1 THEN
        v_step := '完成';
    END IF;
    o_id := p_id;
    o_state := coalesce(p_state, 0);
    o_change := o_change + 1;
    o_last := now_text();
    UPDATE run_changes SET l_last = o_change;
    UPDATE runs SET l_zt = o_state, vc_zxbz = v_step, d_jszxrq = o_last, l_change = o_change
        WHERE l_id = p_id;
    INSERT INTO run_steps (l_run, l_seq, vc_step, d_time, l_zt)
        SELECT p_id, coalesce(max(s.l_seq), 0) + 1, coalesce(v_step, ''), o_last, o_state
        FROM run_steps s WHERE s.l_run = p_id;
    IF v_engine IS NOT NULL THEN
        PERFORM engine_touch(v_engine);
    END IF;
    PERFORM pg_notify('pxlm_runs', v_ztbh::text || ':' || o_change::text);
    o_result := 0;
    o_message := '';
END
$f$;
REVOKE ALL ON FUNCTION now_text(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION now_text(integer) TO pxlm_desktop, pxlm_engine;
REVOKE ALL ON FUNCTION site_seconds(text, integer), engine_touch(text),
    engine_end_runs(text, text), engine_start(text), engine_renew(text), engine_stop(text),
    run_start(bigint, date, integer, text, text) FROM PUBLIC;
)sql"},
    {10, "", R"sql(
-- The limits of the services hold for every way in, psql and the owner's functions too: the
-- settings' module code and key (the index holds them) and value, the chunk numbers, and an
-- engine's step text, which every list answer carries. NOT VALID: rows stored before stay.
ALTER TABLE user_defaults ADD CONSTRAINT user_defaults_limits CHECK (
    length(vc_module) BETWEEN 1 AND 200 AND length(vc_key) BETWEEN 1 AND 200
    AND length(vc_value) <= 1048576 AND l_chunk BETWEEN 1 AND 1000000) NOT VALID;
ALTER TABLE runs ADD CONSTRAINT runs_step_limit CHECK (length(vc_zxbz) <= 4000) NOT VALID;
)sql"},
    {11, R"sql(
-- Who logs in to pxlm-server, the network server: a desktop account is a user of the users
-- table (vc_account his vc_code), an engine account stands alone. The password is kept only as
-- an argon2id hash in libsodium's text form. Wrong passwords in a row count against the account.
CREATE TABLE server_accounts (
    vc_kind TEXT NOT NULL,           -- desktop or engine
    vc_account TEXT NOT NULL,
    vc_hash TEXT NOT NULL,
    l_disabled INTEGER NOT NULL DEFAULT 0,
    l_failures INTEGER NOT NULL DEFAULT 0,
    l_failed BIGINT NOT NULL DEFAULT 0, -- time of the last wrong password (Unix seconds)
    PRIMARY KEY (vc_kind, vc_account)
);
-- The server's sessions: every instance finds every token here, and a logout ends it on all of
-- them. Only a hash of the token is kept.
CREATE TABLE server_sessions (
    vc_token TEXT PRIMARY KEY,
    vc_kind TEXT NOT NULL,
    vc_account TEXT NOT NULL,
    l_expires BIGINT NOT NULL        -- Unix seconds
);
CREATE INDEX server_sessions_account ON server_sessions (vc_kind, vc_account);
)sql",
     R"sql(
-- The network server logs in as pxlm_server (a member of pxlm_desktop and pxlm_engine) and acts
-- for the user it set with SET LOCAL pxlm.acting_user for each transaction. Any role may set such a
-- value; it is honoured only when the session's login role is pxlm_server, so no desktop can
-- act for somebody else by setting it.
REVOKE ALL ON server_accounts, server_sessions FROM PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON server_accounts, server_sessions TO pxlm_server;
ALTER TABLE server_accounts ENABLE ROW LEVEL SECURITY;
ALTER TABLE server_accounts FORCE ROW LEVEL SECURITY;
ALTER TABLE server_sessions ENABLE ROW LEVEL SECURITY;
ALTER TABLE server_sessions FORCE ROW LEVEL SECURITY;
CREATE POLICY owner_all ON server_accounts TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY owner_all ON server_sessions TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY server_all ON server_accounts TO pxlm_server USING (true) WITH CHECK (true);
CREATE POLICY server_all ON server_sessions TO pxlm_server USING (true) WITH CHECK (true);

CREATE FUNCTION acting_user_id() RETURNS integer
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $fn$
    SELECT CASE WHEN session_user = 'pxlm_server'
        THEN (SELECT u.l_id FROM pxlm.users u
              WHERE u.l_id = nullif(current_setting('pxlm.acting_user', true), '')::integer)
        ELSE (SELECT u.l_id FROM pxlm.users u WHERE u.vc_dbrole = session_user) END
$fn$;
REVOKE ALL ON FUNCTION acting_user_id() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION acting_user_id() TO pxlm_desktop;

CREATE OR REPLACE FUNCTION session_user_id() RETURNS integer
    LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $fn$
DECLARE
    id integer := pxlm.acting_user_id();
BEGIN
    IF id IS NULL THEN
        RAISE EXCEPTION 'role % acts for no user', session_user USING ERRCODE = '42501';
    END IF;
    RETURN id;
END
$fn$;

ALTER POLICY desktop_read ON grants USING (l_user = (SELECT pxlm.acting_user_id()));
ALTER POLICY desktop_read ON account_sets
    USING (vc_ztlx = '3' OR EXISTS (
        SELECT 1 FROM grants g WHERE g.l_user = (SELECT pxlm.acting_user_id())
          AND g.l_ztbh = account_sets.l_id AND g.l_rights <> 0));
ALTER POLICY desktop_read ON runs
    USING (EXISTS (
        SELECT 1 FROM grants g WHERE g.l_user = (SELECT pxlm.acting_user_id())
          AND g.l_ztbh = runs.l_ztbh AND g.l_rights <> 0));
ALTER POLICY desktop_read ON account_group_members
    USING (EXISTS (
        SELECT 1 FROM grants g WHERE g.l_user = (SELECT pxlm.acting_user_id())
          AND g.l_ztbh = account_group_members.l_ztbh AND g.l_rights <> 0));
ALTER POLICY desktop_read ON user_defaults USING (l_user = (SELECT pxlm.acting_user_id()));
ALTER POLICY desktop_read ON grant_changes USING (l_user = (SELECT pxlm.acting_user_id()));
ALTER POLICY desktop_read ON run_steps
    USING (EXISTS (
        SELECT 1 FROM runs r JOIN grants g ON g.l_ztbh = r.l_ztbh
        WHERE r.l_id = run_steps.l_run AND g.l_user = (SELECT pxlm.acting_user_id())
          AND g.l_rights <> 0));
)sql"},
    {12, "", R"sql(
-- Every report rewrites a run (its change number is indexed for the feed, so the update is never
-- HOT) and the counter's one row: at a thousand runs a minute that is thousands of dead rows a
-- minute. The default waits for a fifth of the table to be dead (200,000 rows of a million) before
-- vacuuming; these vacuum runs after 1 % and the counter after a few hundred, and give a page
-- room for the counter's updates to stay on it.
ALTER TABLE runs SET (autovacuum_vacuum_scale_factor = 0.01, autovacuum_vacuum_threshold = 1000,
    autovacuum_analyze_scale_factor = 0.02, autovacuum_vacuum_insert_scale_factor = 0.05);
ALTER TABLE run_steps SET (autovacuum_vacuum_insert_scale_factor = 0.05,
    autovacuum_analyze_scale_factor = 0.05);
ALTER TABLE run_changes SET (fillfactor = 50, autovacuum_vacuum_scale_factor = 0,
    autovacuum_vacuum_threshold = 500);
)sql"},
    {13, R"sql(
-- Requests to do a run again (重新做账): who asked and when, which run; an engine takes each one
-- once and the run it starts is l_new_run. One open request per run: a second user asking for
-- the same run finds it there.
CREATE TABLE run_requests (
    l_id INTEGER PRIMARY KEY,
    l_run INTEGER NOT NULL,
    l_ztbh INTEGER NOT NULL,
    d_ywrq TEXT NOT NULL,
    l_zzfs INTEGER NOT NULL,
    l_user INTEGER NOT NULL,
    d_asked TEXT NOT NULL,
    vc_engine TEXT,
    d_taken TEXT,
    l_new_run INTEGER
);
CREATE UNIQUE INDEX run_requests_open ON run_requests (l_run) WHERE d_taken IS NULL;
)sql",
     R"sql(
GRANT SELECT ON run_requests TO pxlm_desktop;
ALTER TABLE run_requests ENABLE ROW LEVEL SECURITY;
ALTER TABLE run_requests FORCE ROW LEVEL SECURITY;
CREATE POLICY owner_all ON run_requests TO pxlm_owner USING (true) WITH CHECK (true);
CREATE POLICY desktop_read ON run_requests FOR SELECT TO pxlm_desktop
    USING (EXISTS (
        SELECT 1 FROM grants g WHERE g.l_ztbh = run_requests.l_ztbh
        AND g.l_user = (SELECT pxlm.acting_user_id()) AND g.l_rights <> 0));

-- A desktop asks for a run to be done again, as the user its role belongs to: 1 asked, 0 asked
-- already (by anybody), -1 refused (no such run of his, no edit right on its account set, or
-- neither failed nor 疑似中断).
CREATE FUNCTION rerun_request(p_run bigint) RETURNS integer
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    me integer := session_user_id();
    v_run record;
    n integer;
BEGIN
    -- One asker at a time: the numbers and the one open request per run hold.
    LOCK TABLE run_requests IN SHARE ROW EXCLUSIVE MODE;
    SELECT r.l_id, r.l_ztbh, r.d_ywrq, r.l_zzfs, r.l_zt, r.vc_engine INTO v_run
        FROM runs r WHERE r.l_id = p_run;
    IF NOT FOUND OR NOT EXISTS (SELECT 1 FROM grants g WHERE g.l_user = me
                                AND g.l_ztbh = v_run.l_ztbh AND (g.l_rights & 1) <> 0) THEN
        RETURN -1;
    END IF;
    IF NOT (v_run.l_zt = 2 OR (v_run.l_zt = 0 AND EXISTS (
            SELECT 1 FROM engines e WHERE e.vc_name = v_run.vc_engine
            AND e.d_lost < now_text()))) THEN
        RETURN -1;
    END IF;
    INSERT INTO run_requests (l_id, l_run, l_ztbh, d_ywrq, l_zzfs, l_user, d_asked)
        SELECT coalesce(max(q.l_id), 0) + 1, v_run.l_id, v_run.l_ztbh, v_run.d_ywrq,
               v_run.l_zzfs, me, now_text() FROM run_requests q
        ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS n = ROW_COUNT;
    RETURN n;
END
$f$;

-- An engine takes the oldest open request nobody else is taking and starts its run.
CREATE FUNCTION rerun_take(p_engine text,
    OUT o_result integer, OUT o_message text, OUT o_request bigint, OUT o_id bigint,
    OUT o_ztbh bigint, OUT o_date text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_req record;
    v_start record;
BEGIN
    o_result := -1;
    IF btrim(coalesce(p_engine, '')) = '' OR length(p_engine) > 100
       OR xml_safe(p_engine) <> p_engine THEN
        o_message := '引擎名称不能为空，也不能超过 100 个字符';
        RETURN;
    END IF;
    SELECT q.l_id, q.l_ztbh, q.d_ywrq, q.l_zzfs INTO v_req FROM run_requests q
        WHERE q.d_taken IS NULL ORDER BY q.l_id LIMIT 1 FOR UPDATE SKIP LOCKED;
    IF NOT FOUND THEN
        o_result := 0;
        o_message := '';
        RETURN;
    END IF;
    SELECT * INTO v_start FROM run_start(v_req.l_ztbh, CAST(v_req.d_ywrq AS date), v_req.l_zzfs,
                                         NULL, p_engine);
    IF v_start.o_result < 0 THEN
        o_message := v_start.o_message;
        RETURN;
    END IF;
    UPDATE run_requests SET vc_engine = p_engine, d_taken = now_text(), l_new_run = v_start.o_id
        WHERE l_id = v_req.l_id;
    o_request := v_req.l_id;
    o_id := v_start.o_id;
    o_ztbh := v_req.l_ztbh;
    o_date := v_req.d_ywrq;
    o_result := 0;
    o_message := '';
END
$f$;
REVOKE ALL ON FUNCTION rerun_request(bigint), rerun_take(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION rerun_request(bigint) TO pxlm_desktop;
)sql"},
    {14, R"sql(
-- A run asked to be done again says so in every answer about it: l_rerun 1 (已请求重做) while the
-- request is open, 2 (已重做) once an engine took it, with the run that did it in l_rerun_id. Each
-- mark is a change of the run, so that every window following the feed sees it.
ALTER TABLE runs ADD COLUMN l_rerun INTEGER;
ALTER TABLE runs ADD COLUMN l_rerun_id INTEGER;
UPDATE runs SET l_rerun = 2, l_rerun_id = (SELECT MAX(q.l_new_run) FROM run_requests q
    WHERE q.l_run = runs.l_id) WHERE l_id IN (SELECT l_run FROM run_requests);
UPDATE runs SET l_rerun = 1, l_rerun_id = NULL
    WHERE l_id IN (SELECT l_run FROM run_requests WHERE d_taken IS NULL);
)sql",
     R"sql(
-- As before, and -2 for a run that is neither failed nor 疑似中断 (told apart from a refusal of
-- the right). Every writer takes the change counter before run_requests, as rerun_take does, so
-- that an asker and a taker never wait on each other's second lock.
CREATE OR REPLACE FUNCTION rerun_request(p_run bigint) RETURNS integer
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    me integer := session_user_id();
    v_run record;
    v_change bigint;
    n integer;
BEGIN
    PERFORM 1 FROM run_changes FOR UPDATE;
    LOCK TABLE run_requests IN SHARE ROW EXCLUSIVE MODE;
    SELECT r.l_id, r.l_ztbh, r.d_ywrq, r.l_zzfs, r.l_zt, r.vc_engine INTO v_run
        FROM runs r WHERE r.l_id = p_run;
    IF NOT FOUND OR NOT EXISTS (SELECT 1 FROM grants g WHERE g.l_user = me
                                AND g.l_ztbh = v_run.l_ztbh AND (g.l_rights & 1) <> 0) THEN
        RETURN -1;
    END IF;
    IF NOT (v_run.l_zt = 2 OR (v_run.l_zt = 0 AND EXISTS (
            SELECT 1 FROM engines e WHERE e.vc_name = v_run.vc_engine
            AND e.d_lost < now_text()))) THEN
        RETURN -2;
    END IF;
    INSERT INTO run_requests (l_id, l_run, l_ztbh, d_ywrq, l_zzfs, l_user, d_asked)
        SELECT coalesce(max(q.l_id), 0) + 1, v_run.l_id, v_run.l_ztbh, v_run.d_ywrq,
               v_run.l_zzfs, me, now_text() FROM run_requests q
        ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS n = ROW_COUNT;
    IF n > 0 THEN
        UPDATE run_changes SET l_last = l_last + 1 RETURNING l_last INTO v_change;
        UPDATE runs SET l_rerun = 1, l_rerun_id = NULL, l_change = v_change
            WHERE l_id = v_run.l_id;
        PERFORM pg_notify('pxlm_runs', v_run.l_ztbh::text || ':' || v_change::text);
    END IF;
    RETURN n;
END
$f$;

CREATE OR REPLACE FUNCTION rerun_take(p_engine text,
    OUT o_result integer, OUT o_message text, OUT o_request bigint, OUT o_id bigint,
    OUT o_ztbh bigint, OUT o_date text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_req record;
    v_start record;
    v_change bigint;
BEGIN
    o_result := -1;
    IF btrim(coalesce(p_engine, '')) = '' OR length(p_engine) > 100
       OR xml_safe(p_engine) <> p_engine THEN
        o_message := '引擎名称不能为空，也不能超过 100 个字符';
        RETURN;
    END IF;
    PERFORM 1 FROM run_changes FOR UPDATE;
    SELECT q.l_id, q.l_run, q.l_ztbh, q.d_ywrq, q.l_zzfs INTO v_req FROM run_requests q
        WHERE q.d_taken IS NULL ORDER BY q.l_id LIMIT 1 FOR UPDATE SKIP LOCKED;
    IF NOT FOUND THEN
        o_result := 0;
        o_message := '';
        RETURN;
    END IF;
    SELECT * INTO v_start FROM run_start(v_req.l_ztbh, CAST(v_req.d_ywrq AS date), v_req.l_zzfs,
                                         NULL, p_engine);
    IF v_start.o_result < 0 THEN
        o_message := v_start.o_message;
        RETURN;
    END IF;
    UPDATE run_requests SET vc_engine = p_engine, d_taken = now_text(), l_new_run = v_start.o_id
        WHERE l_id = v_req.l_id;
    UPDATE run_changes SET l_last = l_last + 1 RETURNING l_last INTO v_change;
    UPDATE runs SET l_rerun = 2, l_rerun_id = v_start.o_id, l_change = v_change
        WHERE l_id = v_req.l_run;
    PERFORM pg_notify('pxlm_runs', v_req.l_ztbh::text || ':' || v_change::text);
    o_request := v_req.l_id;
    o_id := v_start.o_id;
    o_ztbh := v_req.l_ztbh;
    o_date := v_req.d_ywrq;
    o_result := 0;
    o_message := '';
END
$f$;

-- The sweep of a server that holds no lease of its own (pxlm-server): every engine lost for
-- longer than the site allows has its running runs ended as failed, and lost engines with
-- nothing left running are forgotten. How many runs; nothing is locked when nobody is lost.
CREATE FUNCTION engine_sweep() RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
DECLARE
    v_engine record;
    n integer := 0;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM engines e WHERE e.d_lost < now_text()) THEN
        RETURN 0;
    END IF;
    PERFORM 1 FROM run_changes FOR UPDATE;
    FOR v_engine IN SELECT e.vc_name FROM engines e WHERE e.d_lost < now_text()
                    ORDER BY e.vc_name LOOP
        n := n + engine_end_runs(v_engine.vc_name, '做账中断：引擎已失联');
    END LOOP;
    DELETE FROM engines e WHERE e.d_lost < now_text()
        AND NOT EXISTS (SELECT 1 FROM runs r WHERE r.l_zt = 0 AND r.vc_engine = e.vc_name);
    RETURN n;
END
$f$;
REVOKE ALL ON FUNCTION engine_sweep() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION engine_sweep() TO pxlm_engine;
)sql"},
    {15, "", R"sql(
-- pxlm-server check counts the runs left running by an engine whose lease ran out over every
-- account set; the server's role acts for no user there and sees no run itself. Counts and the
-- oldest one's numbers only, for pxlm_server alone (a desktop sees his own account sets' runs).
CREATE FUNCTION stranded_runs(OUT o_count bigint, OUT o_id bigint, OUT o_ztbh bigint,
    OUT o_ywrq text, OUT o_start text, OUT o_engine text, OUT o_expires text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
    WITH stranded AS (
        SELECT r.l_id, r.l_ztbh, r.d_ywrq, r.d_kszxrq, r.vc_engine, e.d_expires
        FROM runs r LEFT JOIN engines e ON e.vc_name = r.vc_engine
        WHERE r.l_zt = 0 AND r.vc_engine IS NOT NULL
          AND (e.vc_name IS NULL OR e.d_expires < now_text()))
    SELECT (SELECT count(*) FROM stranded), s.l_id::bigint, s.l_ztbh::bigint, s.d_ywrq,
           coalesce(s.d_kszxrq, ''), s.vc_engine, coalesce(s.d_expires, '')
    FROM (SELECT 1) one
    LEFT JOIN LATERAL (SELECT * FROM stranded ORDER BY d_kszxrq, l_id LIMIT 1) s ON true
$f$;
REVOKE ALL ON FUNCTION stranded_runs() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION stranded_runs() TO pxlm_server;
)sql"},
    {16, R"sql(
-- pxlm-server pushes changes to the desktops' streams: each process finds whose grants changed
-- since the change number it last saw.
CREATE INDEX grant_changes_change ON grant_changes (l_change);
)sql",
     R"sql(
-- What one watcher per pxlm-server process reads for all the streams it serves, across users:
-- whose grants changed, which account sets a user sees, the newest change of each account set
-- watched, and per account set the runs whose shown state the clock moved (疑似中断, 超时). Only
-- the server's role may call them; they give numbers and ids, no run's content.
CREATE FUNCTION watch_grant_changes(p_after bigint)
    RETURNS TABLE (l_user integer, l_change bigint)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
    SELECT g.l_user, g.l_change FROM grant_changes g WHERE g.l_change > p_after
$f$;
CREATE FUNCTION watch_user_sets(p_user integer) RETURNS SETOF integer
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
    SELECT g.l_ztbh FROM grants g WHERE g.l_user = p_user AND g.l_rights <> 0
$f$;
CREATE FUNCTION watch_set_heads(p_sets integer[])
    RETURNS TABLE (l_ztbh integer, l_change bigint)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
    SELECT s.v, (SELECT max(r.l_change) FROM runs r WHERE r.l_ztbh = s.v)
    FROM unnest(p_sets) AS s(v)
$f$;
CREATE FUNCTION watch_timed() RETURNS TABLE (l_ztbh integer, l_count bigint, l_sum bigint)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pxlm, pg_temp AS $f$
    SELECT r.l_ztbh, count(*), sum(r.l_id) FROM runs r
    WHERE r.l_zt = 0 AND (EXISTS (SELECT 1 FROM engines e WHERE e.vc_name = r.vc_engine
                                  AND e.d_lost < now_text()) OR r.d_late < now_text())
    GROUP BY r.l_ztbh
$f$;
REVOKE ALL ON FUNCTION watch_grant_changes(bigint), watch_user_sets(integer),
    watch_set_heads(integer[]), watch_timed() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION watch_grant_changes(bigint), watch_user_sets(integer),
    watch_set_heads(integer[]), watch_timed() TO pxlm_server;
)sql"},
}};

} // namespace

namespace pxlmschema {

// The version this program is built for. Upgrade measures a database against it in both
// directions: below it steps are missing, above it the database was upgraded by a program that
// knows more steps. Migrate compares with it to decide whether a write transaction is needed at
// all.
int CurrentVersion()
{
    // Read from the list, so appending a step raises the version with no second constant to keep
    // in line. It relies on the last entry having the highest number and on the declared array
    // size matching the entries: with a size of 17 and only 16 entries the last element would be
    // filled with zeros, this would give 0, and every database with a recorded version would be
    // refused as too new.
    return kSteps.back().Version;
}

// The highest step recorded in the database, or 0 when none is. It opens no transaction itself, so
// the answer holds only as long as the caller's transaction makes it hold: Migrate asks within a
// read transaction for a first look, Upgrade within its write transaction for the decision that
// counts. On PostgreSQL a desktop can ask because step 2 grants pxlm_desktop SELECT on
// pxlm_schema.
int DatabaseVersion(TDbConnection& db)
{
    // Looked up rather than created: a desktop on a shared server may not create tables.
    if (!db.HasTable("pxlm_schema"))
        return 0;
    // Each step leaves a row of its own, so the table is a list of what has been applied and the
    // version is its maximum. A database taken from nothing to 13 holds the rows 1 to 13 and gives
    // 13; after a later upgrade to 16 it holds three more. The order in which the rows are stored
    // does not matter.
    auto stmt = db.Prepare("SELECT MAX(l_version) FROM pxlm_schema");
    // An aggregate without GROUP BY gives one row even over an empty table, and its value is then
    // NULL. The test for NULL is therefore the one that recognises a table without rows; testing
    // Step alone would let the NULL through to the conversion below.
    if (!stmt->Step() || stmt->IsNull(0))
        return 0;
    // Columns are counted from 0, while bound parameters are counted from 1. The column is read as
    // a 64-bit value and narrowed to the int of TSchemaStep::Version, which the small step numbers
    // fit with ease.
    return int(stmt->ColumnInt(0));
}

namespace {

// The missing steps, in one write transaction; the version found before.
int Upgrade(TDbConnection& db)
{
    // Opened before the version is read and kept until every missing step has run, so that the
    // reading, the changes of structure and the recorded numbers belong to one unit. It is a write
    // transaction from the start: one that began by reading and asked for the write lock later
    // could find on SQLite that another writer had come in between.
    TDbTransaction tx(db, TDbTransactionMode::Write);
    // The version Migrate read earlier is not passed in, because it may be out of date by now.
    // Suppose two programs both saw 13: the one that comes second finds 16 here and has nothing
    // left to do. Going by its old 13 it would run step 14 again, and adding the column l_rerun a
    // second time would fail. The value also stays unchanged through the loop, as the bound for
    // skipping and as the result.
    const int before = DatabaseVersion(db);
    // Tested before anything is run. With a database at 17 and this program at 16 the loop would
    // find every step already done and the program would go on with a structure it does not know,
    // so the open is refused and the message names both numbers. The throw stands outside the try
    // block, so the translation of rights errors does not touch it.
    if (before > CurrentVersion())
        throw TDbError(QStringLiteral("数据库结构版本 %1 比本程序认识的版本 %2 新，请使用新版程序")
                           .arg(before)
                           .arg(CurrentVersion()));
    // Reached when another program finished the upgrade between Migrate's look and this
    // transaction. Nothing has been written on this path, so there is nothing to commit, and the
    // caller gets the current number exactly as if the first look had found it.
    if (before == CurrentVersion())
        return before;
    // Chooses between the two product scripts of a step and, in the handler below, decides whether
    // an SQLSTATE may be read as a lack of rights. Whatever does not call itself postgresql is
    // treated as SQLite, so a third product would be given the SQLite scripts.
    const bool pg = db.Product() == QLatin1String("postgresql");
    // Covers everything that writes: creating the version table, the scripts and the recording of
    // each number. The first error ends the loop, so no later step is tried on top of a failed
    // one, and Commit is not reached. Errors from opening the transaction or reading the version
    // arise before this block and pass on as they are.
    try {
        // The version table is made here and not by step 1, because it has to exist before the
        // first number can be recorded. It also has to be there before the PostgreSQL script of
        // step 2, which names pxlm_schema in its GRANT. For a desktop's role facing an unprepared
        // server this is the first statement that writes, and so the place where missing rights or
        // a missing schema show up.
        if (before == 0)
            db.ExecScript("CREATE TABLE pxlm_schema (l_version INTEGER NOT NULL)");
        // The order of the list is the order of execution, and later steps count on what earlier
        // ones left behind. Step 8 drops the index runs_change that step 3 created, step 9 drops
        // the four-parameter run_start that steps 3 and 6 defined, and step 14 fills its new
        // columns from the run_requests table of step 13. Swapping entries would make these
        // statements fail on a new database, even if one that is already past them noticed
        // nothing.
        for (const TSchemaStep& step : kSteps) {
            // Compared with the version found at the start, not with the rows added during the
            // loop. With 13 found, steps 1 to 13 are passed over and 14, 15 and 16 run; with 0
            // found, all sixteen run.
            if (step.Version <= before)
                continue;
            // The first character tells an empty script from a real one, so a step for one product
            // only sends no empty text to the database. The shared script goes first because it
            // makes the tables the other two refer to. It may also carry data over: step 3 gives
            // each existing run its id as change number and starts the counter at the highest id,
            // so with runs 1 to 5 the next change is 6, and 0 stands for a database without runs.
            // Step 14 first marks every requested run 2, then sets those with an open request back
            // to 1.
            if (*step.Sql)
                db.ExecScript(step.Sql);
            // The script is handed over whole: function bodies between dollar quotes contain
            // semicolons, so cutting the text at each semicolon would break them. CREATE OR
            // REPLACE keeps the grants of a function, which is why a step that only changes a body
            // need not repeat them. A new parameter list would create a second function beside the
            // old one; step 9 therefore drops run_start before creating it with p_engine, and
            // since a drop loses the grants as well, it revokes PUBLIC's right again.
            if (pg && step.PgSql)
                db.ExecScript(step.PgSql);
            // Runs after the shared script for the same reason as the PostgreSQL one: the triggers
            // of step 5 write to grant_changes, which that step's shared script has just created.
            // The null test comes into play for nearly every step, as the field is seldom filled.
            if (!pg && step.SqliteSql)
                db.ExecScript(step.SqliteSql);
            // Recorded after the scripts, so a number stands for a step that ran to its end. A
            // step gets its row even if it ran nothing on this product: on SQLite step 4 has an
            // empty shared script and no SQLite one, yet 4 is recorded. Without that, steps meant
            // for PostgreSQL alone would leave gaps, and a SQLite database whose newest step was
            // such a one would look out of date at every open.
            auto mark = db.Prepare("INSERT INTO pxlm_schema (l_version) VALUES (?)");
            // The number of the step is written, not CurrentVersion, so that each row tells which
            // step it belongs to. Parameters count from 1, in the order of the question marks.
            mark->BindInt(1, step.Version);
            // An INSERT returns no rows, so it is executed rather than stepped through. The
            // statement is local to the pass and gone before the next step's scripts start, so
            // none is left open when the transaction is committed.
            mark->Exec();
        }
    } catch (const TDbError& e) {
        // A desktop's role may read the tables but never change them: the upgrade is the
        // administrator's.
        if (pg && (e.SqlState == QLatin1String("42501") || e.SqlState == QLatin1String("3F000")))
            throw TDbError(QStringLiteral("数据库结构为版本 %1，本程序需要版本 %2，本连接的角色无权"
                                          "升级：请管理员运行 pxlm-host pg-setup（%3）")
                               .arg(before)
                               .arg(CurrentVersion())
                               .arg(e.Message()));
        // Rethrows the caught error itself with its SqlState intact, instead of a new one made
        // from its message. RetryConflicts, which Migrate puts around this function, can tell a
        // conflict with another writer from a lasting error only by what the error carries. The
        // translation above is limited to two PostgreSQL codes: 42501, insufficient privilege, and
        // 3F000, an invalid schema name, which also comes up when there is no schema to create a
        // table in.
        throw;
    }
    // One commit for all the steps of the run. Both products can undo changes of structure within
    // a transaction, so a database at 13 goes to 16 in one move and other connections do not come
    // upon 14 or 15 with half of the new tables. The price on PostgreSQL is that the locks taken
    // by ALTER TABLE on tables such as runs last until here, so sessions that read those tables
    // wait for the whole upgrade and not just for their own step.
    tx.Commit();
    // The old version, not the new one: after a successful run the database is at CurrentVersion,
    // so the caller loses nothing, while the number it started from could not be found out
    // afterwards without reading the rows.
    return before;
}

} // namespace

// Brings the database to CurrentVersion, or throws if it cannot. The result is the version found
// beforehand: 0 means the structure was created just now, a smaller number such as 13 means it was
// upgraded from there, and the current number means nothing had to be done, also when another
// program did the upgrade in the meantime. It opens transactions of its own on the connection, so
// it is to be called before other work has one open there.
int Migrate(TDbConnection& db)
{
    // Every open but the first finds the schema current: it only reads, so that opening the
    // database never queues for the write lock behind desktops that keep saving (on SQLite a
    // writer that saves again and again can hold it past the busy timeout).
    {
        // The braces around this first look limit the life of the read transaction. It has to be
        // over before Upgrade opens its write transaction on the same connection, since SQLite
        // does not allow one BEGIN inside another.
        TDbTransaction look(db, TDbTransactionMode::Read);
        // Only a hint for choosing the cheap way out. The number may be out of date as soon as the
        // read transaction ends, which does no harm: if it was current there is nothing to do, and
        // if it was not, Upgrade reads it again before acting on it.
        const int found = DatabaseVersion(db);
        // Ended before the comparison, so that both ways on, the early return and the fall through
        // to the upgrade, leave the read transaction closed by the same line. Nothing was written;
        // the commit just lets go of what the read was holding.
        look.Commit();
        // Tests for equality, not for at least the current version. A database at 13 and one at 17
        // both go on to Upgrade, which brings the first up to date and refuses the second, so the
        // refusal and its message are kept in one place. With a test for greater or equal, a
        // program of version 16 would quietly open the database at 17.
        if (found == CurrentVersion())
            return found;
    }
    // Looked at again under the write lock: another program may have upgraded it meanwhile.
    int before = 0;
    // The whole of Upgrade is handed over, not only its writes, so that any further attempt starts
    // with a new transaction and a new reading of the version. An attempt that follows another
    // program's finished upgrade then finds nothing missing and returns at once. The result is
    // stored through the captured variable, and a later attempt overwrites what an earlier one
    // left, so the number returned belongs to the attempt that went through.
    RetryConflicts([&] { before = Upgrade(db); });
    // Usually a number below the current one, as the early return above has dealt with a database
    // that was up to date at the first look. It equals the current version only if the upgrade was
    // completed elsewhere between that look and the write transaction.
    return before;
}

} // namespace pxlmschema
