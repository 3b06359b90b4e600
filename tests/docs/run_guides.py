#!/usr/bin/env python3
"""Runs the shell commands of the guides, so that a guide never shows a command that fails.

    run_guides.py --host PXLM_HOST [--mode normal|standby] GUIDE.md ...

A fenced ```sh block right after a line <!-- test --> runs in the normal mode, after
<!-- test: standby --> in the standby mode, after <!-- test: both --> in both. The blocks of one
guide run in order in one bash (set -euo pipefail) in a folder of their own, as the guide's
reader would type them, with a home of their own; `pxlm-host` is the program given.

The guides name a site (db.example, pooler.example, standby.example, user admin, database pxlm,
/etc/pgbouncer, systemctl): each is mapped to the test cluster that scripts/with-pg.sh started
(PXLM_TEST_PG, PXLM_TEST_PGBOUNCER, PXLM_TEST_PG_STANDBY). The passwords the site already has
(the administrator's and the demo roles') are in the reader's ~/.pgpass; every other password
comes from the guide's own commands. Exit 77 (skipped) without a cluster.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARK = re.compile(r"^<!-- test(?::\s*(\w+))?\s*-->\s*$")


def blocks(path, mode):
    lines = open(path, encoding="utf-8").read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        m = MARK.match(lines[i])
        if m and i + 1 < len(lines) and lines[i + 1].strip() == "```sh":
            kind = m.group(1) or "normal"
            j = i + 2
            body = []
            while lines[j].strip() != "```":
                body.append(lines[j])
                j += 1
            if kind == mode or kind == "both":
                out.append((i + 2, "\n".join(body)))
            i = j
        i += 1
    return out


def conninfo(text):
    return dict(kv.split("=", 1) for kv in text.split())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--mode", default="normal")
    ap.add_argument("guides", nargs="+")
    args = ap.parse_args()

    if not os.environ.get("PXLM_TEST_PG"):
        print("PXLM_TEST_PG is not set: no PostgreSQL cluster, guides not run")
        return 77
    primary = conninfo(os.environ["PXLM_TEST_PG"])
    admin, port = primary["user"], primary["port"]
    pooler = conninfo(os.environ["PXLM_TEST_PGBOUNCER"]) if os.environ.get("PXLM_TEST_PGBOUNCER") else None
    standby = conninfo(os.environ["PXLM_TEST_PG_STANDBY"]) if os.environ.get("PXLM_TEST_PG_STANDBY") else None
    if args.mode == "standby" and not standby:
        print("no standby (PXLM_PG_STANDBY=1): standby commands not run")
        return 77
    # The cluster's password, from the file with-pg.sh keeps it in.
    cluster_password = None
    with open(os.environ["PGPASSFILE"]) as f:
        for line in f:
            fields = line.rstrip("\n").split(":", 4)
            if fields[1] == port:
                cluster_password = fields[4]
    assert cluster_password, "no password for the cluster in PGPASSFILE"

    failed = 0
    for guide in args.guides:
        todo = blocks(guide, args.mode)
        if not todo:
            continue
        work = tempfile.mkdtemp(prefix="guide-")
        try:
            home = os.path.join(work, "home")
            bindir = os.path.join(work, "bin")
            os.makedirs(home)
            os.makedirs(bindir)
            os.makedirs(os.path.join(work, "build", "bin"))
            os.symlink(os.path.abspath(args.host), os.path.join(bindir, "pxlm-host"))
            os.symlink(os.path.abspath(args.host), os.path.join(work, "build", "bin", "pxlm-host"))
            db = "pxlm_guide%d" % os.getpid()
            # The site's passwords, one role each: a guide's own lines come after and still count.
            with open(os.path.join(home, ".pgpass"), "w") as f:
                for role in (admin, "pxlm_u2", "pxlm_u3", "pxlm_e1"):
                    f.write("127.0.0.1:*:*:%s:%s\n" % (role, cluster_password))
            os.chmod(os.path.join(home, ".pgpass"), 0o600)
            subst = [
                (r"host=standby\.example", "host=127.0.0.1 port=%s" % (standby or {}).get("port", "0")),
                (r"host=pooler\.example port=6432", "host=127.0.0.1 port=%s" % (pooler or {}).get("port", "0")),
                (r"pooler\.example:6432:", "127.0.0.1:%s:" % (pooler or {}).get("port", "0")),
                (r"standby\.example:5432:", "127.0.0.1:%s:" % (standby or {}).get("port", "0")),
                (r"db\.example:5432:", "127.0.0.1:%s:" % port),
                (r"-p 5432", "-p %s" % port),
                (r"@db\.example/pxlm\b", "@127.0.0.1:%s/%s" % (port, db)),
                (r"db\.example", "127.0.0.1"),
                (r"dbname=pxlm\b", "dbname=" + db),
                (r":pxlm:", ":%s:" % db),
                (r"\bcreatedb pxlm\b", "createdb " + db),
                (r"user=admin\b", "user=" + admin),
                (r"/tmp/", work + "/"),
                (r"/path/to/", work + "/"),
                (r"/var/lib/postgresql/15/main", work + "/standby-data"),
                (r"/srv/pxlm/", work + "/"),
                (r"/etc/pgbouncer/userlist\.txt", os.environ.get("PXLM_PGBOUNCER_USERLIST", "/nonexistent")),
                (r"systemctl reload pgbouncer",
                 'kill -HUP "$(cat %s)"; sleep 0.5' % os.environ.get("PXLM_PGBOUNCER_PIDFILE", "/nonexistent")),
                (r"--for 600\b", "--for 2"),
                (r"--for 60\b", "--for 2"),
            ]
            script = ["set -euo pipefail"]
            for line, body in todo:
                for pattern, repl in subst:
                    body = re.sub(pattern, lambda _m, r=repl: r, body)
                script.append("echo '--- %s:%d' >&2" % (guide, line))
                script.append(body)
            env = dict(os.environ)
            env.update({"HOME": home, "PATH": bindir + ":" + env["PATH"], "QT_QPA_PLATFORM": "offscreen",
                        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                        "XDG_CONFIG_HOME": os.path.join(home, ".config"), "PGPORT": port})
            for name in ("PGPASSFILE", "PGPASSWORD", "PGDATABASE"):
                env.pop(name, None)
            # The administrator's own tools (createdb) reach the cluster as on its host.
            env.update({"PGHOST": "127.0.0.1", "PGUSER": admin})
            admin_db = os.environ["PXLM_TEST_PG"]
            subprocess.run(["psql", "-X", "-q", admin_db, "-c", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % db],
                           check=False)
            r = subprocess.run(["bash", "-c", "\n".join(script)], cwd=work, env=env)
            subprocess.run(["psql", "-X", "-q", admin_db, "-c", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % db],
                           check=False)
            if r.returncode != 0:
                print("FAILED: %s (exit %d); script:\n%s" % (guide, r.returncode, "\n".join(script)))
                failed += 1
            else:
                print("ok: %s, %d blocks" % (guide, len(todo)))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
