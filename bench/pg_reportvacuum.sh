#!/usr/bin/env bash
# Dead rows, HOT updates and the cost of a report under the engine's load, on PostgreSQL, with the
# schema's autovacuum settings for runs, run_steps and run_changes beside the server's defaults
# (the same database reset to them): the baseline in the same run.
#   PXLM_HOST=build/bin/pxlm-host bash scripts/with-pg.sh bash bench/pg_reportvacuum.sh [SECONDS]
# Each variant: a database of its own set up by pg-setup (the demo's runs), then `simulate` at
# 1,000 runs a minute for SECONDS (default 120) while n_dead_tup of runs and run_changes is sampled
# every 5 s; then 2,000 reports (400 runs, five steps each) timed inside the server.
set -euo pipefail
host=${PXLM_HOST:-build/bin/pxlm-host}
seconds=${1:-120}
: "${PXLM_TEST_PG:?run through scripts/with-pg.sh}"
psql_at() { psql -X -At -v ON_ERROR_STOP=1 "$PXLM_TEST_PG dbname=$1" -c "$2"; }

run_variant() {
    local variant=$1 db="pxlm_vac_$1"
    psql_at postgres "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null
    psql_at postgres "CREATE DATABASE $db" >/dev/null
    "$host" --db "$PXLM_TEST_PG dbname=$db" pg-setup >/dev/null
    if [ "$variant" = defaults ]; then
        psql_at "$db" "ALTER TABLE pxlm.runs RESET (autovacuum_vacuum_scale_factor,
            autovacuum_vacuum_threshold, autovacuum_analyze_scale_factor,
            autovacuum_vacuum_insert_scale_factor);
          ALTER TABLE pxlm.run_steps RESET (autovacuum_vacuum_insert_scale_factor,
            autovacuum_analyze_scale_factor);
          ALTER TABLE pxlm.run_changes RESET (fillfactor, autovacuum_vacuum_scale_factor,
            autovacuum_vacuum_threshold)" >/dev/null
    fi
    local funds
    funds=$(psql_at "$db" "SELECT string_agg(l_id::text, ',') FROM pxlm.account_sets WHERE vc_ztlx <> '3'")
    "$host" --db "$PXLM_TEST_PG dbname=$db user=pxlm_e1" simulate --rate 1000 --fail 10 \
        --funds "$funds" --for "$seconds" >"/tmp/pg_reportvacuum.$variant.log" 2>&1 &
    local sim=$! max_runs=0 max_counter=0 sum_runs=0 samples=0
    while kill -0 "$sim" 2>/dev/null; do
        sleep 5
        read -r d_runs d_counter < <(psql_at "$db" "SELECT
            (SELECT n_dead_tup FROM pg_stat_user_tables WHERE relname = 'runs'),
            (SELECT n_dead_tup FROM pg_stat_user_tables WHERE relname = 'run_changes')" | tr '|' ' ')
        [ "$d_runs" -gt "$max_runs" ] && max_runs=$d_runs
        [ "$d_counter" -gt "$max_counter" ] && max_counter=$d_counter
        sum_runs=$((sum_runs + d_runs)); samples=$((samples + 1))
    done
    wait "$sim" || { echo "$variant: simulate failed:" >&2; cat "/tmp/pg_reportvacuum.$variant.log" >&2; }
    local reports
    reports=$(grep -o '报告 [0-9]* 次' "/tmp/pg_reportvacuum.$variant.log" || true)
    sleep 1
    local stats cost
    stats=$(psql_at "$db" "SELECT string_agg(format('%s: %s updates, %s HOT (%s %%), %s dead, %s autovacuums, %s',
        relname, n_tup_upd, n_tup_hot_upd, round(100.0 * n_tup_hot_upd / greatest(n_tup_upd, 1), 1),
        n_dead_tup, autovacuum_count, pg_size_pretty(pg_total_relation_size(relid))), '; ' ORDER BY relname)
        FROM pg_stat_user_tables WHERE relname IN ('runs', 'run_changes', 'run_steps')")
    cost=$(psql_at "$db" "DO \$\$
        DECLARE ids bigint[] := '{}'; r record; t0 timestamptz; i int; s int;
        BEGIN
          FOR i IN 1..400 LOOP
            SELECT * INTO r FROM pxlm.run_start(1, current_date, 2, NULL);
            ids := ids || r.o_id;
          END LOOP;
          t0 := clock_timestamp();
          FOR s IN 1..5 LOOP
            FOREACH i IN ARRAY ids LOOP
              PERFORM pxlm.run_report(i, CASE WHEN s = 5 THEN 1 ELSE 0 END, 'step ' || s);
            END LOOP;
          END LOOP;
          RAISE NOTICE 'cost %', round(extract(epoch FROM clock_timestamp() - t0) * 1e6 / 2000, 1);
        END \$\$" 2>&1 | sed -n 's/.*cost \([0-9.]*\).*/\1/p')
    echo "$variant: dead rows of runs during the load: max $max_runs, mean $((sum_runs / (samples > 0 ? samples : 1))); of run_changes: max $max_counter"
    echo "$variant: $stats"
    echo "$variant: one report (run_report, in the server) $cost µs; the engine's load: $reports"
    psql_at postgres "DROP DATABASE $db WITH (FORCE)" >/dev/null
}

run_variant defaults
run_variant tuned
