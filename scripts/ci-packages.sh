#!/usr/bin/env bash
# Builds the Debian packages, checks them with lintian (no errors allowed) and installs them
# into a fresh root with dpkg, runs the installed programs from there (no LD_LIBRARY_PATH, no
# build tree), then purges them and checks that nothing of theirs is left.
#   bash scripts/ci-packages.sh            # reuses the build folder of scripts/test.sh
#   PXLM_PKG_BUILD=build-pkg JOBS=2 bash scripts/ci-packages.sh
# Runs as root (dpkg on a root of its own); otherwise through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then exec sudo -E bash "$0" "$@"; fi
src=$PWD
build=${PXLM_PKG_BUILD:-build}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
out=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$out" "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
debs=("$out"/*.deb)
echo "packages: ${debs[*]##*/}"

# Lintian's errors fail the step; its warnings are printed (those that stay are named in
# docs/deployment.md with the reason).
lintian --fail-on error "${debs[@]}"
desktop-file-validate "$src/packaging/pxlm.desktop"

# The dependencies dpkg-shlibdeps wrote must be installable here.
apt-get -s -q install "${debs[@]}" >"$work/apt.log" || { cat "$work/apt.log"; exit 1; }

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# Maintainer scripts run with this system's shell (DPKG_ROOT set), the libraries the packages
# depend on are this system's: the root holds nothing but the packages' own files.
dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null -i "${debs[@]}" \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }

home=$work/home
mkdir -p "$home"
installed() {
    env -u LD_LIBRARY_PATH -u PXLM_LIBRARY_PATH HOME="$home" QT_QPA_PLATFORM=offscreen \
        "$root/usr/bin/$@"
}
# The programs reach their libraries in the root through their run path.
if ldd "$root/usr/bin/pxlm-host" | grep -E 'libqmhost|libpxlmplatform' | grep -v -e "$root/usr/lib/pxlm/" -e "$root/usr/bin/../lib/pxlm/"; then
    echo "pxlm-host links a library outside its private folder" >&2
    exit 1
fi
installed pxlm-host --help >/dev/null
db=$home/pxlm.sqlite
installed pxlm-host --db "$db" seed
installed pxlm-host --db "$db" check
installed pxlm-host --db "$db" call PXLM_list \
    '<Params><FundID>1,2</FundID><sBegin>2000-01-01</sBegin><sEnd>2100-01-01</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>' \
    >"$work/list.xml"
grep -q 'l_id' "$work/list.xml" || { echo "PXLM_list answered no runs" >&2; exit 1; }
# The window's export loads the module and qmCommon by name from the private folder.
installed pxlm-host --db "$db" export --funds 1,2 --from 2000-01-01 --to 2100-01-01 --out "$work/runs.xlsx"
test -s "$work/runs.xlsx"
if [ -x "$root/usr/bin/pxlm-server" ]; then
    # The packaged config names nothing yet: a copy filled in as an administrator would, on an
    # SQLite file and a throwaway certificate.
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
        -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null
    installed pxlm-host --db "$work/server.sqlite" seed
    { cat "$root/etc/pxlm/server.conf"
      echo "database = $work/server.sqlite"
      echo "tls_cert = $work/server.crt"
      echo "tls_key = $work/server.key"; } >"$work/server.conf"
    installed pxlm-server --help >/dev/null
    installed pxlm-server --config "$work/server.conf" --check-config >/dev/null
    PXLM_PASSWORD=ci-password-1 installed pxlm-server --config "$work/server.conf" user add 1 >/dev/null
    # Exit 0 with the throwaway certificate's 注意 (it ends in two days) and no engine account.
    installed pxlm-server --config "$work/server.conf" check
    test -s "$root/usr/share/man/man1/pxlm-server.1.gz"
    gid=$(awk -F: '$1 == "pxlm" { print $3 }' "$root/etc/group")
    stat -c '%u:%g %a' "$root/etc/pxlm/server.conf" | grep -qx "0:$gid 640" ||
        { echo "server.conf is not root:pxlm 0640" >&2; exit 1; }
fi

# Purged, the packages leave nothing behind in the root (the user's files are in his home).
packages=$(dpkg-deb -f "${debs[0]}" Package)
for deb in "${debs[@]:1}"; do packages="$(dpkg-deb -f "$deb" Package) $packages"; done
# shellcheck disable=SC2086
dpkg --root="$root" --force-script-chrootless --log=/dev/null --purge $packages
# The server's system user stays in the user database, as Debian leaves system users.
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" \
       -not -path "$root/var/lib/dpkg" -not -path "$root/var/lib/dpkg/*" \
       -not -path "$root/etc" -not -regex "$root/etc/\(passwd\|group\|shadow\|gshadow\)-?" -not -path "$root/etc/.pwd.lock")
if [ -n "$left" ]; then
    echo "left behind after purge:" >&2
    echo "$left" >&2
    exit 1
fi
test -s "$db"
echo "packages built, installed, run and purged"
