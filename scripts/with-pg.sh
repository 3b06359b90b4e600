#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL 15 cluster:
#   bash scripts/with-pg.sh ctest --test-dir build -R server
# The cluster lives in a temporary folder, listens on 127.0.0.1 only, on a free port, runs as an
# unprivileged system user (pxlmtest, created when missing and run as root; otherwise the calling
# user) and is stopped and removed when the command ends, whatever way it ends.
#
# Before the command runs, the demo users' roles (pxlm_u1..3), an engine's role (pxlm_e1,
# member of pxlm_engine) and the network server's role (pxlm_server) are made with the cluster's random
# password and `pxlm-host pg-setup` sets up the database "pxlm". The command sees:
#   PXLM_TEST_PG   libpq connection string of the administrator (no password in it)
#   PGPASSFILE     the password file that libpq reads the password from
#   PXLM_PG_PORT   the port
#   PXLM_TEST_PG_CTL  a command that stops, starts or restarts the cluster (argument stop, start
#                  or restart), for tests of what a restart does to open connections
#   PXLM_TEST_PGBOUNCER  the same administrator through PgBouncer (below), when it runs
#   PXLM_PGBOUNCER_PORT  PgBouncer's port
#   PXLM_PGBOUNCER_POOL  its server connections per database and role
#   PXLM_PGBOUNCER_USERLIST, PXLM_PGBOUNCER_PIDFILE  its auth_file and pid file
#   PXLM_TEST_PG_STANDBY the same administrator on a streaming standby of the cluster, when
#                  PXLM_PG_STANDBY=1 asked for one (pg_basebackup, replication on 127.0.0.1)
#   PXLM_TEST_PG_STANDBY_CTL a command that stops or starts that standby (argument stop, start)
# PXLM_HOST: the pxlm-host program (default build/bin/pxlm-host).
#
# pxlm-server (when built beside pxlm-host; PXLM_NETSERVER=0 leaves it out) runs on the database
# "pxlm" as its role pxlm_server, over TLS with a throwaway certificate for 127.0.0.1 and
# localhost made by openssl, with server logins for the demo users 1..3 and the engine e1, all
# with one random password. The command sees:
#   PXLM_SERVER_URL      https://127.0.0.1:PORT of that server
#   PXLM_SERVER_CA       the certificate to check it against (--ca)
#   PXLM_SERVER_PASSWORD the password of its logins (pass it on as PXLM_PASSWORD)
#   PXLM_SERVER_PROGRAM, PXLM_SERVER_CERT, PXLM_SERVER_KEY
#                        the program and the TLS files, for tests that start servers of their
#                        own on their own databases
#
# PgBouncer (when installed; PXLM_PGBOUNCER=0 leaves it out) runs in front of the cluster on
# 127.0.0.1, in transaction pooling with a small pool per database and role
# (PXLM_PGBOUNCER_POOL, default 2), so that the server's PostgreSQL side is tried against a
# pooler that hands every transaction whichever server connection is free. It knows the roles
# that have a password when the command starts (their SCRAM secrets, copied from the cluster)
# and logs into the cluster as the same role, so that session_user stays the client's own.
set -euo pipefail
cd "$(dirname "$0")/.."

pgbin=/usr/lib/postgresql/15/bin
host_program=${PXLM_HOST:-build/bin/pxlm-host}
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
for tool in initdb pg_ctl; do
  [ -x "$pgbin/$tool" ] || { echo "with-pg: $pgbin/$tool missing (postgresql-15)" >&2; exit 1; }
done

if [ "$(id -u)" -eq 0 ]; then
  pguser=pxlmtest
  if ! id "$pguser" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$pguser"
  fi
  as_pg() { runuser -u "$pguser" -- "$@"; }
else
  pguser=$(id -un)
  as_pg() { "$@"; }
fi

work=$(mktemp -d /tmp/pxlm-pg.XXXXXX)
started=0
standby=0
cleanup() {
  local rc=$?
  if [ "$standby" -eq 1 ]; then
    as_pg "$pgbin/pg_ctl" -D "$work/standby" -m immediate stop >/dev/null 2>&1 || true
  fi
  if [ -s "$work/netserver/pid" ]; then
    kill "$(cat "$work/netserver/pid")" 2>/dev/null || true
    wait "$(cat "$work/netserver/pid")" 2>/dev/null || true
  fi
  if [ -s "$work/bouncer/pgbouncer.pid" ]; then
    kill "$(cat "$work/bouncer/pgbouncer.pid")" 2>/dev/null || true
  fi
  if [ "$started" -eq 1 ]; then
    as_pg "$pgbin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

chmod 0711 "$work"
mkdir "$work/data" "$work/sock" "$work/log"
# A password made for this cluster only; it reaches libpq through the password file alone.
password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" >"$work/pwfile"
chmod 0600 "$work/pwfile"
if [ "$pguser" != "$(id -un)" ]; then chown -R "$pguser" "$work/data" "$work/sock" "$work/log" "$work/pwfile"; fi

as_pg "$pgbin/initdb" -D "$work/data" -U "$pguser" --pwfile="$work/pwfile" -E UTF8 \
  --locale=C.UTF-8 --auth-local=peer --auth-host=scram-sha-256 >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 1; }
rm -f "$work/pwfile"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
# Durability is worth nothing in a cluster that is thrown away: skip the flushes.
server_options="-c listen_addresses=127.0.0.1 -p $port -k $work/sock -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
as_pg "$pgbin/pg_ctl" -D "$work/data" -l "$work/log/server.log" -w -t 60 -o "$server_options" \
  start >/dev/null || { cat "$work/log/server.log" >&2; exit 1; }
started=1
if [ "$pguser" != "$(id -un)" ]; then run_as="runuser -u $pguser --"; else run_as=""; fi
cat >"$work/pgctl" <<CTL
#!/bin/sh
# stop | start | restart of the throwaway cluster; fast shutdown ends every session at once.
case "\$1" in
  stop) exec $run_as "$pgbin/pg_ctl" -D "$work/data" -w -t 60 -m fast stop ;;
  start|restart) exec $run_as "$pgbin/pg_ctl" -D "$work/data" -l "$work/log/server.log" -w -t 60 -m fast -o "$server_options" "\$1" ;;
  # The pooler in front of it (when one runs): an outage of the pooler alone.
  bouncer-stop)
    kill -TERM "\$(cat "$work/bouncer/pgbouncer.pid")" || exit 1
    for _ in \$(seq 100); do [ -s "$work/bouncer/pgbouncer.pid" ] || exit 0; sleep 0.1; done
    exit 1 ;;
  bouncer-start) exec $run_as sh -c 'ulimit -n "\$(ulimit -Hn)" 2>/dev/null; exec /usr/sbin/pgbouncer -d -q "$work/bouncer/pgbouncer.ini"' ;;
  *) echo "usage: \$0 stop|start|restart|bouncer-stop|bouncer-start" >&2; exit 2 ;;
esac
CTL
chmod 0755 "$work/pgctl"
export PXLM_TEST_PG_CTL="$work/pgctl"

umask 077
printf '127.0.0.1:%s:*:*:%s\n' "$port" "$password" >"$work/pgpass"
export PGPASSFILE="$work/pgpass"
export PXLM_PG_PORT="$port"
export PXLM_TEST_PG="host=127.0.0.1 port=$port user=$pguser dbname=postgres"
unset PGPASSWORD PGSERVICE PGSERVICEFILE PGHOST PGPORT PGUSER PGDATABASE

psql_admin() { psql -X -q -v ON_ERROR_STOP=1 "host=127.0.0.1 port=$port user=$pguser dbname=$1"; }
# The demo users' login roles, with the cluster's password (sent on standard input, never as an
# argument); pg-setup adopts roles that exist and adds what they lack.
{
  for role in pxlm_u1 pxlm_u2 pxlm_u3 pxlm_e1 pxlm_server; do
    printf "CREATE ROLE %s LOGIN PASSWORD '%s';\n" "$role" "$password"
  done
  echo "CREATE DATABASE pxlm;"
} | psql_admin postgres
if [ -x "$host_program" ]; then
  "$host_program" --db "host=127.0.0.1 port=$port user=$pguser dbname=pxlm" pg-setup >"$work/setup.log" ||
    { cat "$work/setup.log" >&2; exit 1; }
  # pxlm_e1 logs in for the bookkeeping engine, as an administrator would set one up.
  echo "GRANT pxlm_engine TO pxlm_e1;" | psql_admin pxlm
  # The network server's role logs in with the cluster's password too (before PgBouncer copies
  # the secrets).
  if psql -X -At -c "SELECT 1 FROM pg_roles WHERE rolname = 'pxlm_server'" \
    "host=127.0.0.1 port=$port user=$pguser dbname=postgres" | grep -q 1; then
    printf "ALTER ROLE pxlm_server PASSWORD '%s';\n" "$password" | psql_admin postgres
  fi
else
  echo "with-pg: $host_program not built; database pxlm left empty" >&2
fi
unset password

bouncer=/usr/sbin/pgbouncer
if [ "${PXLM_PGBOUNCER:-1}" != 0 ] && [ -x "$bouncer" ]; then
  mkdir "$work/bouncer"
  export PXLM_PGBOUNCER_POOL=${PXLM_PGBOUNCER_POOL:-2}
  # The SCRAM secrets, never a password: a client proves it knows the password, and PgBouncer
  # logs in with the same proof.
  psql -X -At -v ON_ERROR_STOP=1 "host=127.0.0.1 port=$port user=$pguser dbname=postgres" \
    -c "SELECT format('\"%s\" \"%s\"', rolname, rolpassword) FROM pg_authid
        WHERE rolpassword LIKE 'SCRAM-SHA-256\$%'" >"$work/bouncer/userlist.txt"
  bport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  cat >"$work/bouncer/pgbouncer.ini" <<INI
[databases]
* = host=127.0.0.1 port=$port
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $bport
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $work/bouncer/userlist.txt
pool_mode = transaction
default_pool_size = $PXLM_PGBOUNCER_POOL
max_client_conn = ${PXLM_PGBOUNCER_CLIENTS:-500}
listen_backlog = 4096
query_wait_timeout = ${PXLM_PGBOUNCER_WAIT:-5}
server_login_retry = 1
pidfile = $work/bouncer/pgbouncer.pid
logfile = $work/log/pgbouncer.log
INI
  chmod 0600 "$work/bouncer/userlist.txt"
  if [ "$pguser" != "$(id -un)" ]; then chown -R "$pguser" "$work/bouncer"; fi
  # Every client holds a socket: a load test of a thousand desktops needs more than 1024 (set
  # in the pooler's own shell: runuser starts from the user's default limits).
  as_pg sh -c 'ulimit -n "$(ulimit -Hn)" 2>/dev/null; exec "$0" -d -q "$1"' "$bouncer" \
    "$work/bouncer/pgbouncer.ini" ||
    { cat "$work/log/pgbouncer.log" >&2; exit 1; }
  printf '127.0.0.1:%s:*:*:%s\n' "$bport" "$(cut -d: -f5- "$work/pgpass")" >>"$work/pgpass"
  ready=0
  for _ in $(seq 100); do
    if psql -X -At -c "SELECT 1" "host=127.0.0.1 port=$bport user=$pguser dbname=postgres" >/dev/null 2>&1; then
      ready=1
      break
    fi
    sleep 0.1
  done
  [ "$ready" -eq 1 ] || { echo "with-pg: PgBouncer did not start" >&2; cat "$work/log/pgbouncer.log" >&2; exit 1; }
  export PXLM_PGBOUNCER_PORT="$bport"
  # Its user list and process, for the tests that rebuild the list and have it read again.
  export PXLM_PGBOUNCER_USERLIST="$work/bouncer/userlist.txt"
  export PXLM_PGBOUNCER_PIDFILE="$work/bouncer/pgbouncer.pid"
  export PXLM_TEST_PGBOUNCER="host=127.0.0.1 port=$bport user=$pguser dbname=postgres"
  echo "PgBouncer (transaction pooling) on 127.0.0.1:$bport"
fi

# A hot standby streaming from the cluster, only when asked: it replays everything the tests
# write, which costs time that only the tests of reads from a standby need.
if [ "${PXLM_PG_STANDBY:-0}" = 1 ]; then
  sport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  pg_basebackup -h 127.0.0.1 -p "$port" -U "$pguser" -D "$work/standby" -X stream -c fast -R \
    >"$work/log/basebackup.log" 2>&1 || { cat "$work/log/basebackup.log" >&2; exit 1; }
  # The standby's own copy of the password file (it runs as the cluster's user); the
  # connection string names the file, never the password.
  cp "$work/pgpass" "$work/standby-pgpass"
  echo "primary_conninfo = 'host=127.0.0.1 port=$port user=$pguser passfile=$work/standby-pgpass'" \
    >>"$work/standby/postgresql.auto.conf"
  if [ "$pguser" != "$(id -un)" ]; then chown -R "$pguser" "$work/standby" "$work/standby-pgpass"; fi
  chmod 0700 "$work/standby"
  standby_options="-c listen_addresses=127.0.0.1 -p $sport -k $work/sock -c fsync=off -c max_connections=200 -c hot_standby=on"
  as_pg "$pgbin/pg_ctl" -D "$work/standby" -l "$work/log/standby.log" -w -t 60 \
    -o "$standby_options" start >/dev/null || { cat "$work/log/standby.log" >&2; exit 1; }
  standby=1
  # stop | start of the standby alone, for tests of reads that lose it and get it back.
  cat >"$work/standbyctl" <<CTL
#!/bin/sh
case "\$1" in
  stop) exec $run_as "$pgbin/pg_ctl" -D "$work/standby" -w -t 60 -m fast stop ;;
  start) exec $run_as "$pgbin/pg_ctl" -D "$work/standby" -l "$work/log/standby.log" -w -t 60 -o "$standby_options" start ;;
  *) echo "usage: \$0 stop|start" >&2; exit 2 ;;
esac
CTL
  chmod 0755 "$work/standbyctl"
  export PXLM_TEST_PG_STANDBY_CTL="$work/standbyctl"
  printf '127.0.0.1:%s:*:*:%s\n' "$sport" "$(head -n1 "$work/pgpass" | cut -d: -f5-)" >>"$work/pgpass"
  export PXLM_TEST_PG_STANDBY="host=127.0.0.1 port=$sport user=$pguser dbname=postgres"
  echo "PostgreSQL 15 standby on 127.0.0.1:$sport"
fi

netserver=${PXLM_SERVER_PROGRAM:-$(dirname "$host_program")/pxlm-server}
# Absolute: the tests that start servers of their own run in folders of their own.
[ -x "$netserver" ] && netserver=$(realpath "$netserver")
if [ "${PXLM_NETSERVER:-1}" != 0 ] && [ -x "$netserver" ] && [ -x "$host_program" ]; then
  mkdir "$work/netserver"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$work/netserver/key.pem" -out "$work/netserver/cert.pem" >/dev/null 2>&1 ||
    { echo "with-pg: openssl could not make the test certificate" >&2; exit 1; }
  nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  # Light password hashes and no delay: the tests log in often and get a password wrong on
  # purpose.
  cat >"$work/netserver/server.conf" <<CONF
listen = 127.0.0.1:$nport
database = host=127.0.0.1 port=$port user=pxlm_server dbname=pxlm
tls_cert = $work/netserver/cert.pem
tls_key = $work/netserver/key.pem
hash_mem_kib = 8192
hash_ops = 1
login_delay_ms = 10
log_file = $work/log/netserver.log
CONF
  PXLM_SERVER_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  export PXLM_SERVER_PASSWORD
  for code in 1 2 3; do
    PXLM_PASSWORD=$PXLM_SERVER_PASSWORD "$netserver" --config "$work/netserver/server.conf" user add "$code" >/dev/null
  done
  PXLM_PASSWORD=$PXLM_SERVER_PASSWORD "$netserver" --config "$work/netserver/server.conf" user add e1 --engine >/dev/null
  "$netserver" --config "$work/netserver/server.conf" 2>>"$work/log/netserver.log" &
  echo $! >"$work/netserver/pid"
  ready=0
  for _ in $(seq 100); do
    if curl -fs --cacert "$work/netserver/cert.pem" "https://127.0.0.1:$nport/health" >/dev/null 2>&1; then
      ready=1
      break
    fi
    sleep 0.1
  done
  [ "$ready" -eq 1 ] || { echo "with-pg: pxlm-server did not start" >&2; cat "$work/log/netserver.log" >&2; exit 1; }
  export PXLM_SERVER_URL="https://127.0.0.1:$nport"
  export PXLM_SERVER_CA="$work/netserver/cert.pem"
  export PXLM_SERVER_CERT="$work/netserver/cert.pem"
  export PXLM_SERVER_KEY="$work/netserver/key.pem"
  PXLM_SERVER_PROGRAM=$(readlink -f "$netserver")
  export PXLM_SERVER_PROGRAM
  echo "pxlm-server on $PXLM_SERVER_URL"
fi

echo "PostgreSQL 15 on 127.0.0.1:$port (throwaway cluster in $work)"
set +e
"$@"
rc=$?
set -e
exit "$rc"
