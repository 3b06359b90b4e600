#!/usr/bin/env python3
"""Load test of pxlm-server with distinct users, on loopback only, bounded in count and time.

    PXLM_NETSERVER=0 PXLM_HOST=build/bin/pxlm-host bash scripts/with-pg.sh \
        python3 bench/netload/netload.py --desktops 1000,10000 --runs 10000000

Inside the throwaway cluster of with-pg.sh it
  1. adds --account-sets account sets, one user per desktop (each his own password, 3 to 10
     granted account sets, his default selection of them, two categories and a stored window
     layout) and a history of --runs runs over the year up to the database's date, in bulk SQL;
     the password hashes are libsodium's argon2id text (crypto_pwhash_str_alg, the call
     pxlm-server makes) at pxlm-server's default cost, so that every login costs what it costs
     in production;
  2. starts two pxlm-server instances (PXLM_SERVER_PROGRAM, default build/bin/pxlm-server) on
     the one database and nginx (stream module) as a TCP balancer in front of them, so that TLS
     ends in pxlm-server as in a deployment (without nginx-light and libnginx-mod-stream the
     desktops split over the two instances);
  3. per round, N desktops log in as their own users through the balancer and make the calls
     of a pxlm-host window opening on the user's defaults, in its order (categories, date,
     layout, states, default selection, account sets, the feed's head and changes, the list of
     the day), list --wide-days back once, then follow changes as the window does: by polling
     PXLM_lastchange every 2 s and fetching PXLM_changes when it moved, or (when the servers
     offer it) by holding the change stream GET /v1/events and fetching on its events; 10
     engines report 1,000 runs a minute in all (each started, at a step and finished, 4 s
     apart) for --busy seconds after --quiet seconds without them.
Prints per round the p50/p95/p99 of every call, the errors, the time from an engine's commit to
the change in every window that lists the run's account set, the most PostgreSQL sessions seen,
the servers' resident memory per idle desktop and the servers' transactions and statements per
idle desktop and minute (pg_stat_statements, engines quiet), and a table over the rounds.
"""
import argparse
import asyncio
import ctypes
import json
import multiprocessing as mp
import os
import random
import re
import resource
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
USER_BASE = 100000  # first user id of the load test's users (the demo's are 1..3)
SET_BASE = 100000   # first account-set id


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def admin_dsn():
    return os.environ["PXLM_TEST_PG"].replace("dbname=postgres", "dbname=pxlm")


def psql(sql, db=None):
    r = subprocess.run(["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", db or admin_dsn()],
                       input=sql, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("psql: " + r.stderr)
    return r.stdout.strip()


# --- password hashes -------------------------------------------------------------------------
_sodium = None


def _hash_one(args):
    password, ops, mem_kib = args
    global _sodium
    if _sodium is None:
        _sodium = ctypes.CDLL("libsodium.so.23")
        _sodium.sodium_init()
        _sodium.crypto_pwhash_str_alg.argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                                  ctypes.c_ulonglong, ctypes.c_ulonglong,
                                                  ctypes.c_size_t, ctypes.c_int]
    out = ctypes.create_string_buffer(128)
    pw = password.encode()
    ALG_ARGON2ID13 = 2
    if _sodium.crypto_pwhash_str_alg(out, pw, len(pw), ops, mem_kib * 1024, ALG_ARGON2ID13) != 0:
        raise RuntimeError("crypto_pwhash_str_alg failed")
    return out.value.decode()


# --- data --------------------------------------------------------------------------------------
def set_up(n_users, n_sets, n_runs, ops, mem_kib, procs, work):
    """Users, grants, account sets and history; returns [(code, password, [sets])]."""
    # Statements are counted by pg_stat_statements, which is loaded at the cluster's start.
    psql("ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'")
    subprocess.run([os.environ["PXLM_TEST_PG_CTL"], "restart"], check=True, capture_output=True)
    psql("CREATE EXTENSION IF NOT EXISTS pg_stat_statements")
    t0 = time.time()
    rng = random.Random(31)
    users = []
    for i in range(n_users):
        uid = USER_BASE + i
        k = rng.randint(3, 10)
        sets = sorted(rng.sample(range(SET_BASE, SET_BASE + n_sets), k))
        users.append((str(uid), secrets.token_urlsafe(12), sets))
    with mp.Pool(procs) as pool:
        hashes = pool.map(_hash_one, [(u[1], ops, mem_kib) for u in users], chunksize=16)
    t_hash = time.time() - t0
    with open(os.path.join(work, "accounts.tsv"), "w") as f:
        for (code, _, _), h in zip(users, hashes):
            f.write(f"desktop\t{code}\t{h}\n")
    with open(os.path.join(work, "grants.tsv"), "w") as f:
        for code, _, sets in users:
            for s in sets:
                f.write(f"{code}\t{s}\t7\n")
    # What a user who has used the window keeps: his default selection (every granted set),
    # two categories of them and the window's layout, read when the window opens.
    layout = json.dumps({"lists": {"凭证巡检": {"columns": "v1;col=l_ztbh,77,1;col=vc_name,213,1;"
                                                     "col=l_zzfs,77,1;col=d_ywrq,77,1;col=d_kszxrq,124,1;"
                                                     "col=d_jszxrq,124,1;col=l_hs,53,1;col=l_zt,61,1;"
                                                     "col=vc_zxbz,150,1;col=vc_zzr,65,1", "ppi": 96}},
                         "version": 1, "window": {"frameLeft": 2, "frameTop": 2, "height": 571,
                                                  "maximized": False, "width": 999, "x": 0, "y": 0}},
                        ensure_ascii=False)
    with open(os.path.join(work, "defaults.tsv"), "w") as f:
        for code, _, sets in users:
            half = len(sets) // 2
            rows = [("ckyw_1", "DefaultFund", ",".join(map(str, sets))),
                    ("ckyw_1", "GroupOrder", "权益类,固收类"),
                    ("ckyw_1", "权益类", ",".join(map(str, sets[:half]))),
                    ("ckyw_1", "固收类", ",".join(map(str, sets[half:]))),
                    ("ckyw_1.layout", "PXLM", layout)]
            for module, key, value in rows:
                f.write(f"{code}\t{module}\t{key}\t1\t{value}\n")
    t1 = time.time()
    psql(f"""
SET search_path = pxlm;
INSERT INTO account_sets (l_id, vc_ztlx, vc_fundcode, d_create, l_cplx, vc_name, l_sjzt)
  SELECT g, '1', lpad((g - {SET_BASE})::text, 6, '0'), '2020-01-01', 1 + g % 3,
         '负载测试基金' || (g - {SET_BASE}), 0
  FROM generate_series({SET_BASE}, {SET_BASE + n_sets - 1}) g;
INSERT INTO users (l_id, vc_code, vc_name)
  SELECT g, g::text, '会计' || g FROM generate_series({USER_BASE}, {USER_BASE + n_users - 1}) g;
\\copy server_accounts (vc_kind, vc_account, vc_hash) FROM '{work}/accounts.tsv'
\\copy grants (l_user, l_ztbh, l_rights) FROM '{work}/grants.tsv'
\copy user_defaults (l_user, vc_module, vc_key, l_chunk, vc_value) FROM '{work}/defaults.tsv'
""")
    t2 = time.time()
    # A year of history up to the database's date (the day a window opens on): runs spread over the account sets and the business days, most by the
    # tool, one in ten failed, with start and end times on the day.
    psql(f"""
SET search_path = pxlm;
SET synchronous_commit = off;
DROP INDEX IF EXISTS runs_running;
CREATE TEMP TABLE base AS SELECT coalesce(max(l_id), 0) AS id,
  (SELECT l_last FROM run_changes) AS ch FROM runs;
INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, vc_zzr,
                  l_change)
  SELECT b.id + g,
         {SET_BASE} + (g % {n_sets}),
         CASE WHEN g % 7 = 0 THEN 1 ELSE 2 END,
         to_char(current_date - ((g / {n_sets}) % 365)::int, 'YYYY-MM-DD'),
         to_char(current_date - ((g / {n_sets}) % 365)::int + time '18:00'
                 + (g % 3600) * interval '1 second', 'YYYY-MM-DD"T"HH24:MI:SS'),
         to_char(current_date - ((g / {n_sets}) % 365)::int + time '18:00'
                 + (g % 3600 + 40 + g % 200) * interval '1 second', 'YYYY-MM-DD"T"HH24:MI:SS'),
         CASE WHEN g % 10 = 0 THEN 2 ELSE 1 END,
         CASE WHEN g % 10 = 0 THEN '生成凭证失败' ELSE '完成' END,
         '自动',
         b.ch + g
  FROM base b, generate_series(1, {n_runs}) g;
UPDATE run_changes SET l_last = l_last + {n_runs};
CREATE INDEX runs_running ON runs (l_id) WHERE l_zt = 0;
""")
    # Vacuumed before the rounds, so that no round shares the machine with autovacuum's pass
    # over the fresh history and its first readers do not set the rows' hint bits.
    psql("SET search_path = pxlm; VACUUM (FREEZE, ANALYZE) runs; ANALYZE;")
    t3 = time.time()
    print(f"setup: {n_users} users hashed in {t_hash:.1f} s ({procs} processes), users/grants "
          f"{t2 - t1:.1f} s, {n_runs} runs {t3 - t2:.1f} s", flush=True)
    return users


# --- a minimal HTTP/1.1 client over asyncio TLS streams ---------------------------------------
class Conn:
    def __init__(self, host, port, ctx):
        self.host, self.port, self.ctx = host, port, ctx
        self.r = self.w = None
        self.token = None

    async def open(self):
        self.r, self.w = await asyncio.open_connection(self.host, self.port, ssl=self.ctx,
                                                       server_hostname="localhost")

    async def request(self, path, body=b"", json_body=False):
        head = [f"POST {path} HTTP/1.1", "Host: localhost", f"Content-Length: {len(body)}"]
        head.append("Content-Type: " + ("application/json" if json_body
                                        else "text/plain; charset=utf-8"))
        if self.token:
            head.append("Authorization: Bearer " + self.token)
        self.w.write(("\r\n".join(head) + "\r\n\r\n").encode() + body)
        status_line = await self.r.readuntil(b"\r\n")
        status = int(status_line.split()[1])
        length, chunked = None, False
        while True:
            line = await self.r.readuntil(b"\r\n")
            if line == b"\r\n":
                break
            k, _, v = line.decode("latin-1").partition(":")
            k = k.strip().lower()
            if k == "content-length":
                length = int(v)
            elif k == "transfer-encoding" and "chunked" in v.lower():
                chunked = True
        if chunked:
            parts = []
            while True:
                n = int((await self.r.readuntil(b"\r\n")).split(b";")[0], 16)
                if n == 0:
                    await self.r.readuntil(b"\r\n")
                    break
                parts.append(await self.r.readexactly(n))
                await self.r.readexactly(2)
            data = b"".join(parts)
        else:
            data = await self.r.readexactly(length or 0)
        return status, data

    async def stream(self, path):
        """GET of a server-sent event stream: the status, then an async iterator of
        (event, data) over the chunked answer."""
        head = [f"GET {path} HTTP/1.1", "Host: localhost", "Accept: text/event-stream",
                "Authorization: Bearer " + self.token]
        self.w.write(("\r\n".join(head) + "\r\n\r\n").encode())
        status = int((await self.r.readuntil(b"\r\n")).split()[1])
        chunked = False
        while True:
            line = await self.r.readuntil(b"\r\n")
            if line == b"\r\n":
                break
            k, _, v = line.decode("latin-1").partition(":")
            if k.strip().lower() == "transfer-encoding" and "chunked" in v.lower():
                chunked = True
        return status, self._events(chunked)

    async def _events(self, chunked):
        buf = b""
        while True:
            if chunked:
                n = int((await self.r.readuntil(b"\r\n")).split(b";")[0], 16)
                if n == 0:
                    return
                buf += await self.r.readexactly(n)
                await self.r.readexactly(2)
            else:
                piece = await self.r.read(4096)
                if not piece:
                    return
                buf += piece
            while b"\n\n" in buf:
                block, buf = buf.split(b"\n\n", 1)
                event, data = None, b""
                for line in block.split(b"\n"):
                    if line.startswith(b"event:"):
                        event = line[6:].strip().decode()
                    elif line.startswith(b"data:"):
                        data = line[5:].strip()
                if event:
                    yield event, data

    def close(self):
        if self.w:
            self.w.close()


def frames(data):
    """The answer XML and the E frame's result of a framed call answer."""
    i, xml, result, msg = 0, [], None, ""
    while i + 9 <= len(data):
        t = data[i:i + 1]
        n = int(data[i + 1:i + 9], 16)
        payload = data[i + 9:i + 9 + n]
        i += 9 + n
        if t == b"D":
            xml.append(payload)
        elif t == b"R":
            xml = []
        elif t == b"E":
            r, _, m = payload.decode("utf-8", "replace").partition("\n")
            result, msg = int(r), m
    return b"".join(xml), result, msg


def params(**kv):
    return ("<Params>" + "".join(f"<{k}>{v}</{k}>" for k, v in kv.items()) + "</Params>").encode()


class Stats:
    def __init__(self):
        self.ms = {}
        self.errors = {}
        self.first = {}

    def add(self, what, ms):
        self.ms.setdefault(what, []).append(ms)

    def error(self, what, message):
        self.errors[what] = self.errors.get(what, 0) + 1
        self.first.setdefault(what, str(message)[:300])


async def call(conn, stats, service, body=b"", label=None):
    label = label or service
    t0 = time.perf_counter()
    try:
        status, data = await conn.request("/v1/call/" + service, body)
    except Exception as e:  # a lost connection is an error of the call
        stats.add(label, (time.perf_counter() - t0) * 1000)
        stats.error(label, repr(e))
        return None
    stats.add(label, (time.perf_counter() - t0) * 1000)
    if status != 200:
        stats.error(label, f"HTTP {status}: {data[:200].decode('utf-8', 'replace')}")
        return None
    xml, result, msg = frames(data)
    if result is None or result < 0:
        stats.error(label, f"E {result}: {msg}")
        return None
    return xml


LASTCHANGE = re.compile(rb'l_change="(-?\d+)"')
TIMED = re.compile(rb'l_timed="(-?\d+)"')
VALUE = re.compile(rb'vc_value="([^"]*)"')
NOW = re.compile(rb'D_NOW="(\d{4}-\d\d-\d\d)')
ROW = re.compile(rb'<R l_id="(\d+)"([^>]*)/>')
STATE = re.compile(rb' l_zt="(-?\d+)"')
STEP = re.compile(rb' vc_zxbz="([^"]*)"')
POLL_S = 2.0      # the window's poll of PXLM_lastchange
MIN_GAP_S = 1.0   # and its least time between two fetches of changes
CALLS_IDLE_S = 30  # with the stream open, its calls' connection closes after this long idle


def note_rows(answer, seen):
    """What a fetch of changes brought the window, and when: (run, state, at the step, time)."""
    t_seen = time.time()
    for rid, rest in ROW.findall(answer):
        zt, step = STATE.search(rest), STEP.search(rest)
        seen.append((int(rid), int(zt.group(1)) if zt else 0,
                     bool(step) and step.group(1) == "生成凭证".encode(), t_seen))


def head_of(answer, default):
    m = LASTCHANGE.search(answer or b"")
    return int(m.group(1)) if m else default


async def desktop(user, cfg, stats, connected, seen):
    """One desktop: the calls of a pxlm-host window opening on the user's defaults (as a trace
    of a real window through the server shows them), then its follower's steady state, then
    the window closed."""
    code, password, sets = user
    await asyncio.sleep(cfg["start_at"] - time.time())
    conn = Conn(cfg["host"], cfg["port"], cfg["ctx"])
    t0 = time.perf_counter()
    try:
        await conn.open()
    except Exception as e:
        stats.error("connect", repr(e))
        return
    stats.add("connect", (time.perf_counter() - t0) * 1000)
    t0 = time.perf_counter()
    try:
        status, data = await conn.request("/v1/login", json.dumps(
            {"user": code, "password": password, "kind": "desktop"}).encode(), json_body=True)
    except Exception as e:
        stats.error("login", repr(e))
        conn.close()
        return
    stats.add("login", (time.perf_counter() - t0) * 1000)
    if status != 200:
        stats.error("login", f"HTTP {status}: {data[:200].decode('utf-8', 'replace')}")
        conn.close()
        return
    conn.token = json.loads(data)["token"]
    t_open = time.perf_counter()
    # The window's constructor: categories, the business date, the stored layout, the states,
    # the default selection, the account sets and grants.
    await call(conn, stats, "UserDefaultGet", b'<Param module="ckyw_1" key="GroupOrder"/>')
    await call(conn, stats, "Host_DatabaseDate")
    await call(conn, stats, "UserDefaultGet", b'<Param module="ckyw_1.layout" key="PXLM"/>')
    await call(conn, stats, "Get_PXLM_Ztz")
    answer = await call(conn, stats, "UserDefaultGet",
                        b'<Param module="ckyw_1" key="DefaultFund"/>')
    m = VALUE.search(answer or b"")
    funds = m.group(1).decode() if m else ",".join(map(str, sets))
    await call(conn, stats, "Host_UserAccounts")
    # The run list's leaf: the follower starts (the head, then what changed since 0 in the
    # list's filters), the date again, the list of the day.
    answer = await call(conn, stats, "PXLM_lastchange")
    timed = int(TIMED.search(answer).group(1)) if answer and TIMED.search(answer) else 0
    day = cfg["day"]
    filters = dict(FundID=funds, sBegin=day, sEnd=day, sZzfs="99", sZT="99")
    answer = await call(conn, stats, "PXLM_changes", params(**filters, sSince=0))
    held = head_of(answer, 0)
    t_fetch = time.time()
    answer = await call(conn, stats, "Host_DatabaseDate")
    await call(conn, stats, "PXLM_list", params(**filters))
    stats.add("window open", (time.perf_counter() - t_open) * 1000)
    connected.append(code)
    if cfg["wide_days"]:
        # The user widens the date range (a month back), and the list reloads.
        filters["sBegin"] = cfg["wide_begin"]
        await call(conn, stats, "PXLM_list", params(**filters), label="PXLM_list wide")
    if cfg["feed"] == "push":
        await follow_stream(conn, cfg, stats, filters, held, timed, t_fetch, seen)
        try:
            if conn.w is None:
                await conn.open()
            await conn.request("/v1/logout")
        except Exception:
            pass
        conn.close()
        return
    rng = random.Random(int(code))
    nxt = time.time() + rng.random() * POLL_S
    while nxt < cfg["stop_at"]:
        await asyncio.sleep(max(0.0, nxt - time.time()))
        nxt += POLL_S
        answer = await call(conn, stats, "PXLM_lastchange")
        if answer is None:
            continue
        head = head_of(answer, held)
        m = TIMED.search(answer)
        now_timed = int(m.group(1)) if m else timed
        if head == held and now_timed == timed:
            continue
        wait = t_fetch + MIN_GAP_S - time.time()
        if wait > 0:
            await asyncio.sleep(wait)
        extra = dict(sTimed=1) if now_timed != timed else {}
        t_fetch = time.time()
        got = await call(conn, stats, "PXLM_changes", params(**filters, sSince=held, **extra))
        if got is None:
            continue
        held = head_of(got, held)
        timed = now_timed
        note_rows(got, seen)
    # The window closes: its session ends.
    try:
        await conn.request("/v1/logout")
    except Exception:
        pass
    conn.close()


async def follow_stream(conn, cfg, stats, filters, held, timed, t_fetch, seen):
    """The window's follower on the change stream: a second connection holds
    GET /v1/events after the change it holds, for the account sets it shows; each event
    (change, grants, reset, timed) is one fetch of PXLM_changes on the calls' connection, events
    that come while a fetch runs making one more fetch after it."""
    events = Conn(cfg["host"], cfg["port"], cfg["ctx"])
    events.token = conn.token
    t0 = time.perf_counter()
    try:
        await events.open()
        status, stream = await events.stream(
            f"/v1/events?after={held}&sets={filters['FundID']}")
    except Exception as e:
        stats.error("events", repr(e))
        events.close()
        return
    stats.add("events open", (time.perf_counter() - t0) * 1000)
    if status != 200:
        stats.error("events", f"HTTP {status}")
        events.close()
        return
    wanted = asyncio.Event()
    want_timed = False
    state = dict(held=held, t_fetch=t_fetch, t_call=time.time())
    busy = asyncio.Lock()

    async def fetcher():
        nonlocal want_timed
        while True:
            await wanted.wait()
            wanted.clear()
            wait = state["t_fetch"] + MIN_GAP_S - time.time()
            if wait > 0:
                await asyncio.sleep(wait)
            extra = dict(sTimed=1) if want_timed else {}
            want_timed = False
            state["t_fetch"] = time.time()
            async with busy:
                if conn.w is None:
                    # Closed while idle: a connection afresh, the same session.
                    t0 = time.perf_counter()
                    try:
                        await conn.open()
                    except Exception as e:
                        stats.error("reconnect", repr(e))
                        continue
                    stats.add("reconnect", (time.perf_counter() - t0) * 1000)
                got = await call(conn, stats, "PXLM_changes",
                                 params(**filters, sSince=state["held"], **extra))
                state["t_call"] = time.time()
            if got is None:
                continue
            state["held"] = head_of(got, state["held"])
            note_rows(got, seen)

    async def closer():
        # The window closes its calls' connection after CALLS_IDLE_S without a call while the
        # stream is open, so that an idle desktop holds one connection.
        while True:
            await asyncio.sleep(max(0.5, state["t_call"] + CALLS_IDLE_S - time.time()))
            async with busy:
                if conn.w is not None and time.time() >= state["t_call"] + CALLS_IDLE_S:
                    conn.close()
                    conn.w = conn.r = None

    async def reader():
        nonlocal want_timed
        async for event, data in stream:
            if event == "end":
                stats.error("events", "end: " + data.decode("utf-8", "replace"))
                return
            if event == "change" and data.isdigit() and int(data) <= state["held"]:
                continue
            if event == "timed":
                want_timed = True
            wanted.set()

    fetch = asyncio.ensure_future(fetcher())
    close = asyncio.ensure_future(closer())
    read = asyncio.ensure_future(reader())
    try:
        await asyncio.wait_for(asyncio.shield(read), max(0.0, cfg["stop_at"] - time.time()))
        stats.error("events", "the stream ended before the window closed")
    except asyncio.TimeoutError:
        pass
    except Exception as e:
        stats.error("events", repr(e))
    read.cancel()
    fetch.cancel()
    close.cancel()
    events.close()


async def engine(index, cfg, stats, events):
    """An engine of the bookkeeping tool: runs of today on random account sets, each reported
    as started, at a step 4 s later and finished 4 s after that; its share of
    --runs-per-minute in all. events gets (run, kind, time of the commit's answer, set)."""
    conn = Conn(cfg["host"], cfg["port"], cfg["ctx"])
    await asyncio.sleep(max(0.0, cfg["engines_at"] - time.time()))
    await conn.open()
    status, data = await conn.request("/v1/login", json.dumps(
        {"user": f"e{index + 1}", "password": cfg["engine_password"], "kind": "engine"}).encode(),
        json_body=True)
    if status != 200:
        stats.error("engine login", f"HTTP {status}: {data[:200]!r}")
        return
    conn.token = json.loads(data)["token"]
    interval = 60.0 / (cfg["runs_per_minute"] / cfg["engines"])
    nxt = cfg["engines_at"] + interval * index / cfg["engines"]
    rng = random.Random(index)
    pending = []  # (when, run, kind, set), in time order
    while True:
        if nxt < cfg["stop_at"] - 8 and (not pending or nxt <= pending[0][0]):
            await asyncio.sleep(max(0.0, nxt - time.time()))
            nxt += interval
            s = SET_BASE + rng.randrange(cfg["sets"])
            xml = await call(conn, stats, "PXLM_RunStart",
                             params(FundID=s, sYwrq=cfg["day"], sZzfs=2))
            m = re.search(rb'l_id="(\d+)"', xml or b"")
            if m:
                rid = int(m.group(1))
                events.append((rid, 0, time.time(), s))
                t = time.time()
                pending += [(t + 4, rid, 1, s), (t + 8, rid, 2, s)]
                pending.sort()
        elif pending:
            when, rid, kind, s = pending.pop(0)
            await asyncio.sleep(max(0.0, when - time.time()))
            if kind == 1:
                ok = await call(conn, stats, "PXLM_RunStep", params(RunID=rid, sStep="生成凭证"))
            else:
                ok = await call(conn, stats, "PXLM_RunFinish",
                                params(RunID=rid, sZT=2 if rng.random() < 0.1 else 1))
            if ok is not None:
                events.append((rid, kind, time.time(), s))
        else:
            break
    conn.close()


def worker(users, cfg, engines, q):
    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    ctx = ssl.create_default_context(cafile=cfg["ca"])
    cfg = dict(cfg, ctx=ctx)
    stats = Stats()
    connected = []
    seen = {}
    events = []

    async def main():
        tasks = []
        for i, u in enumerate(users):
            host, port = cfg["targets"][int(u[0]) % len(cfg["targets"])]
            c = dict(cfg, host=host, port=port, start_at=cfg["t0"] + cfg["ramp"] * u[3])
            opened = []
            seen[u[0]] = opened
            tasks.append(desktop(u[:3], c, stats, connected, opened))
        for e in engines:
            tasks.append(engine(e, cfg, stats, events))
        await asyncio.gather(*tasks, return_exceptions=False)

    asyncio.run(main())
    q.put({"ms": stats.ms, "errors": stats.errors, "first": stats.first,
           "opened": connected, "seen": seen, "events": events})


def delivery(events, seen, opened, users, until):
    """Commit-to-window times: for every event of an engine (started, stepped, finished) before
    `until` and every desktop whose list holds the run's account set, the time from the
    engine's answer to the first answer that brought the desktop the run in that state or a
    later one. Returns (times in ms, deliveries expected, missed)."""
    holders = {}
    for code, _, sets in users:
        for s in sets:
            holders.setdefault(s, []).append(code)
    firsts = {}  # (desktop, run) -> [first time seen in state 0, 1, 2 or later]
    for code, rows in seen.items():
        for rid, zt, step, t in rows:
            state = 2 if zt != 0 else (1 if step else 0)
            f = firsts.setdefault((code, rid), [None, None, None])
            for k in range(state + 1):
                if f[k] is None or t < f[k]:
                    f[k] = t
    times, expected, missed = [], 0, 0
    for rid, kind, t, s in events:
        if t > until:
            continue
        for code in holders.get(s, ()):
            if code not in opened:
                continue
            expected += 1
            f = firsts.get((code, rid))
            if f is None or f[kind] is None:
                missed += 1
            else:
                times.append((f[kind] - t) * 1000)
    return times, expected, missed


# --- measuring the servers ---------------------------------------------------------------------
def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def db_sessions():
    return int(psql("SELECT count(*) FROM pg_stat_activity WHERE datname = 'pxlm' "
                    "AND usename = 'pxlm_server'"))


# The servers' statements only (this script's own sampling runs as the administrator), counted
# when they run: pg_stat_database's transaction counts reach it seconds late from idle sessions.
SERVERS_STATEMENTS = ("FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database "
                      "WHERE datname = 'pxlm') AND userid = 'pxlm_server'::regrole")


def db_xacts():
    return int(psql("SELECT coalesce(sum(calls), 0) " + SERVERS_STATEMENTS +
                    " AND query ILIKE 'BEGIN%'"))


def pct(values, p):
    if not values:
        return float("nan")
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]


feed_names = {"poll": "polling PXLM_lastchange", "push": "change stream GET /v1/events"}


def has_events(target, work):
    """Whether the servers offer the change stream (a route that asks for a token)."""
    host, port = target
    r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert",
                        f"{work}/cert.pem", f"https://{host}:{port}/v1/events"],
                       capture_output=True, text=True)
    return r.stdout.strip() not in ("404", "")


def run_round(n, feed, users, args, targets, server_pids, work):
    host, port = targets[0]
    t0 = time.time() + 2
    ramp = args.ramp_per_thousand * n / 1000
    idle = 5 + args.quiet + args.busy
    stop_at = t0 + ramp + idle
    # Engines quiet at first: what the idle desktops alone cost the database.
    quiet_from, quiet_to = t0 + ramp + 5, t0 + ramp + 5 + args.quiet
    cfg = dict(host=host, port=port, targets=targets, ca=os.path.join(work, "cert.pem"), t0=t0, ramp=ramp,
               stop_at=stop_at, engines_at=quiet_to, day=args.day, wide_days=args.wide_days,
               wide_begin=args.wide_begin, feed=feed,
               engine_password=args.engine_password, runs_per_minute=args.runs_per_minute,
               engines=args.engines, sets=args.account_sets)
    chosen = [(u[0], u[1], u[2], i / n) for i, u in enumerate(users[:n])]
    procs = max(1, min(args.procs, (n + 499) // 500))
    q = mp.Queue()
    ps = []
    for k in range(procs):
        eng = [e for e in range(args.engines) if e % procs == k]
        p = mp.Process(target=worker, args=(chosen[k::procs], cfg, eng, q))
        p.start()
        ps.append(p)
    rss0 = sum(rss_kib(p) for p in server_pids)
    most = 0
    x_quiet = None
    rss_idle = None
    top = None
    every = 0
    while time.time() < stop_at + 1:
        now = time.time()
        most = max(most, db_sessions())
        if x_quiet is None and now >= quiet_from:
            psql("SELECT pg_stat_statements_reset()")
            x_quiet = (now, 0)
        if x_quiet and len(x_quiet) == 2 and now >= quiet_to:
            x_quiet = x_quiet + (now, db_xacts())
            # At the end of the idle minute: calls' connections that close when idle are closed.
            rss_idle = sum(rss_kib(p) for p in server_pids)
            top = psql("SELECT calls, total_exec_time, "
                       "left(regexp_replace(query, '\\s+', ' ', 'g'), 90) " +
                       SERVERS_STATEMENTS + " ORDER BY calls DESC LIMIT 12")
            # Utility statements with literals (SET LOCAL of the acting user) are one entry per
            # text: the sum is over every entry.
            every = int(psql("SELECT coalesce(sum(calls), 0) " + SERVERS_STATEMENTS))
        time.sleep(0.5)
    results = [q.get(timeout=120) for _ in ps]
    for p in ps:
        p.join(30)
    stats = Stats()
    connected = 0
    seen, opened, events = {}, set(), []
    for r in results:
        seen.update(r["seen"])
        opened.update(r["opened"])
        events.extend(r["events"])
        for k, v in r["ms"].items():
            stats.ms.setdefault(k, []).extend(v)
        for k, v in r["errors"].items():
            stats.errors[k] = stats.errors.get(k, 0) + v
        for k, v in r["first"].items():
            stats.first.setdefault(k, v)
        connected += len(r["opened"])
    window, expected, missed = delivery(events, seen, opened, users[:n], stop_at - 3)
    xpm = float("nan")
    if x_quiet and len(x_quiet) == 4:
        xpm = (x_quiet[3] - x_quiet[1]) / ((x_quiet[2] - x_quiet[0]) / 60) / max(1, connected)
    kb_per_conn = (rss_idle - rss0) / max(1, connected) if rss_idle else float("nan")
    print(f"\n== {n} desktops ({connected} opened), {feed_names[feed]}, ramp {ramp:.0f} s, "
          f"idle {idle} s, {procs} client processes")
    print(f"{'call':<18}{'count':>8}{'p50 ms':>10}{'p95 ms':>10}{'p99 ms':>10}{'max ms':>10}"
          f"{'errors':>8}")
    for k in sorted(stats.ms):
        v = stats.ms[k]
        print(f"{k:<18}{len(v):>8}{pct(v, 50):>10.1f}{pct(v, 95):>10.1f}{pct(v, 99):>10.1f}"
              f"{max(v):>10.1f}{stats.errors.get(k, 0):>8}")
    for k, m in stats.first.items():
        print(f"  first error of {k}: {m}")
    print(f"commit to window: {len(window)} of {expected} deliveries, {missed} missed; "
          f"p50 {pct(window, 50):.0f} ms, p95 {pct(window, 95):.0f} ms, "
          f"p99 {pct(window, 99):.0f} ms, max {max(window or [float('nan')]):.0f} ms")
    print(f"PostgreSQL sessions (most seen): {most}")
    print(f"servers' RSS: {rss0 / 1024:.1f} MiB before, {rss_idle / 1024:.1f} MiB idle: "
          f"{kb_per_conn:.1f} KiB per idle desktop "
          f"({'the stream; calls connect when needed' if feed == 'push' else '1 connection'})")
    print(f"transactions per idle desktop per minute (engines quiet): {xpm:.1f}")
    minutes = (x_quiet[2] - x_quiet[0]) / 60 if x_quiet and len(x_quiet) == 4 else float("nan")
    print("statements while the desktops idled (engines quiet), per idle desktop per minute:")
    for line in (top or "").splitlines():
        calls, ms, text = line.split("|", 2)
        per = int(calls) / minutes / max(1, connected)
        print(f"  {per:8.2f}  {float(ms) / int(calls):7.3f} ms  {text}")
    spm = every / minutes / max(1, connected)
    print(f"  {spm:8.2f}  in all (every statement, the acting user's SET LOCAL too; "
          f"{every / minutes:.0f} a minute for all {connected} desktops)")
    return dict(n=n, feed=feed, connected=connected, login_p99=pct(stats.ms.get("login", []), 99),
                list_p99=pct(stats.ms.get("PXLM_list", []), 99),
                wide_p99=pct(stats.ms.get("PXLM_list wide", []), 99),
                open_p99=pct(stats.ms.get("window open", []), 99),
                window_p99=pct(window, 99), missed=missed,
                poll_p99=pct(stats.ms.get("PXLM_lastchange", []), 99),
                errors=sum(stats.errors.values()), sessions=most, kib=kb_per_conn, xpm=xpm, spm=spm,
                runs=len(stats.ms.get("PXLM_RunFinish", [])))


def stop_servers(servers, nginx, work):
    if nginx and os.path.exists(f"{work}/nginx.pid"):
        subprocess.run([nginx, "-c", f"{work}/nginx.conf", "-s", "stop"], capture_output=True)
        for _ in range(50):
            if not os.path.exists(f"{work}/nginx.pid"):
                break
            time.sleep(0.1)
    for s in servers:
        s.terminate()
        s.wait(10)


def start_servers(args, work, add_engines):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", f"{work}/key.pem", "-out", f"{work}/cert.pem"],
                   check=True, capture_output=True)
    os.chmod(f"{work}/key.pem", 0o644)
    pg_port = os.environ["PXLM_PG_PORT"]
    ports, pids = [], []
    server = os.environ.get("PXLM_SERVER_PROGRAM") or os.path.join(ROOT, "build/bin/pxlm-server")
    for i in range(2):
        p = free_port()
        conf = f"{work}/server{i}.conf"
        with open(conf, "w") as f:
            f.write(f"listen = 127.0.0.1:{p}\n"
                    f"database = host=127.0.0.1 port={pg_port} user=pxlm_server dbname=pxlm\n"
                    f"tls_cert = {work}/cert.pem\ntls_key = {work}/key.pem\n"
                    f"pool_size = {args.pool_size}\nlog_file = {work}/server{i}.log\n"
                    # within the 20,000 open files the script can give them
                    f"max_connections = 19000\n")
        if i == 0 and add_engines:
            for e in range(args.engines):
                subprocess.run([server, "--config", conf, "user", "add", f"e{e + 1}", "--engine"],
                               env=dict(os.environ, PXLM_PASSWORD=args.engine_password),
                               check=True, capture_output=True)
        proc = subprocess.Popen([server, "--config", conf], stderr=open(f"{work}/server{i}.err", "w"),
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE,
                                                                      (20000, 20000)))
        ports.append(p)
        pids.append(proc)
    for port in ports:
        for _ in range(100):
            if subprocess.run(["curl", "-fs", "--cacert", f"{work}/cert.pem",
                               f"https://127.0.0.1:{port}/health"],
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
    nginx = shutil.which("nginx")
    module = "/usr/lib/nginx/modules/ngx_stream_module.so"
    if not nginx or not os.path.exists(module):
        # No balancer: the desktops split over the two instances themselves.
        print("nginx or its stream module is not installed (apt-get install nginx-light "
              "libnginx-mod-stream): no balancer, the desktops split over the two instances",
              flush=True)
        return [("127.0.0.1", p) for p in ports], pids, None
    lb = free_port()
    with open(f"{work}/nginx.conf", "w") as f:
        f.write(f"""load_module {module};
worker_processes 4;
worker_rlimit_nofile 20000;
pid {work}/nginx.pid;
error_log {work}/nginx.err warn;
events {{ worker_connections 12000; }}
stream {{
  upstream pxlm {{ least_conn; server 127.0.0.1:{ports[0]} max_fails=0; server 127.0.0.1:{ports[1]} max_fails=0; }}
  server {{ listen 127.0.0.1:{lb} backlog=8192; proxy_pass pxlm; proxy_timeout 600s; }}
}}
""")
    subprocess.run([nginx, "-c", f"{work}/nginx.conf", "-e", f"{work}/nginx.err"], check=True)
    for _ in range(100):
        ok = subprocess.run(["curl", "-fs", "--cacert", f"{work}/cert.pem",
                             f"https://127.0.0.1:{lb}/health"], capture_output=True).returncode == 0
        if ok:
            break
        time.sleep(0.1)
    return [("127.0.0.1", lb)], pids, nginx


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--desktops", default="1000,10000")
    ap.add_argument("--account-sets", type=int, default=3000)
    ap.add_argument("--runs", type=int, default=1000000)
    ap.add_argument("--engines", type=int, default=10)
    ap.add_argument("--runs-per-minute", type=int, default=1000)
    ap.add_argument("--quiet", type=int, default=60,
                    help="seconds of idle desktops without engines, measured")
    ap.add_argument("--busy", type=int, default=30, help="seconds of engines reporting then")
    ap.add_argument("--ramp-per-thousand", type=float, default=10.0,
                    help="seconds over which each thousand desktops log in")
    ap.add_argument("--procs", type=int, default=8, help="client processes")
    ap.add_argument("--pool-size", type=int, default=20, help="each server's database pool")
    ap.add_argument("--hash-ops", type=int, default=2)
    ap.add_argument("--hash-mem-kib", type=int, default=19456)
    ap.add_argument("--feed", default="poll,push",
                    help="how the desktops follow changes, each a round of its own: poll "
                         "(PXLM_lastchange every 2 s), push (the change stream, when the "
                         "servers offer it)")
    ap.add_argument("--wide-days", type=int, default=30,
                    help="after opening on the day, each desktop lists this many days back once "
                         "(0: not)")
    args = ap.parse_args()
    args.engine_password = secrets.token_urlsafe(12)
    rounds = [int(x) for x in args.desktops.split(",")]
    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    work = tempfile.mkdtemp(prefix="pxlm-netload.")
    os.chmod(work, 0o755)
    servers, nginx = [], None
    try:
        users = set_up(max(rounds), args.account_sets, args.runs, args.hash_ops,
                       args.hash_mem_kib, 12, work)
        # The day a window opens on: the database's date (Host_DatabaseDate).
        args.day = psql("SELECT current_date")
        args.wide_begin = psql(f"SELECT current_date - {args.wide_days}")
        feeds = [f for f in args.feed.split(",") if f]
        summary = []
        first = True
        for n in rounds:
            for feed in feeds:
                # Fresh servers each round: the memory a round leaves is not the next one's.
                stop_servers(servers, nginx, work)
                lb, servers, nginx = start_servers(args, work, first)
                first = False
                if feed == "push" and not has_events(lb[0], work):
                    print("pxlm-server has no change stream (GET /v1/events): no round of "
                          f"{n} desktops on it", flush=True)
                    continue
                summary.append(run_round(n, feed, users, args, lb, [s.pid for s in servers],
                                         work))
                time.sleep(3)
        print("\n== summary (goals: list p99 <= 200 ms, login p99 <= 500 ms, sessions <= 50, "
              "errors 0, <= 50 KiB per idle connection, commit to window p99 <= 1 s, "
              "0 statements per idle desktop and minute)")
        print(f"{'feed':>5}{'desktops':>9}{'opened':>8}{'login p99':>11}{'open p99':>10}{'list p99':>10}"
              f"{'wide p99':>10}{'poll p99':>10}{'errors':>8}{'PG sess':>9}{'KiB/conn':>10}"
              f"{'xact/desk/min':>15}{'stmt/desk/min':>15}{'runs':>7}{'window p99':>12}"
              f"{'missed':>8}")
        for s in summary:
            print(f"{s['feed']:>5}{s['n']:>9}{s['connected']:>8}{s['login_p99']:>11.0f}{s['open_p99']:>10.0f}"
                  f"{s['list_p99']:>10.0f}{s['wide_p99']:>10.0f}{s['poll_p99']:>10.0f}"
                  f"{s['errors']:>8}{s['sessions']:>9}{s['kib']:>10.1f}{s['xpm']:>15.1f}"
                  f"{s['spm']:>15.1f}{s['runs']:>7}{s['window_p99']:>12.0f}{s['missed']:>8}")
    finally:
        stop_servers(servers, nginx, work)
        for name in ("server0.err", "server1.err", "nginx.err"):
            path = os.path.join(work, name)
            if os.path.exists(path) and os.path.getsize(path):
                with open(path) as f:
                    tail = f.read()[-1500:]
                print(f"--- {name} (end)\n{tail}", file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
