#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl1-mesa-dev
  # The run detail's chart of an account set's recent durations.
  qt6-charts-dev libqt6opengl6-dev
  libpugixml-dev libsqlite3-dev sqlite3 libxlsxwriter-dev libpq-dev
  # The desktop's and the engine's HTTPS client of pxlm-server, and the test's throwaway certificate.
  libcurl4-openssl-dev openssl curl
  postgresql-15 postgresql-client-15 pgbouncer
  libgtest-dev libgmock-dev libbenchmark-dev
  # Print and PDF write in WenQuanYi Micro Hei: text copied or searched in its PDFs is the text
  # printed (with Noto CJK some ideographs come back as look-alike radicals).
  fonts-noto-cjk fonts-wqy-microhei poppler-utils python3 python3-openpyxl
  # pxlm-host check asks fontconfig for the PDF font.
  libfontconfig-dev
  # Qt's own texts (file, print and page-setup dialogs, message-box buttons) in Chinese.
  qt6-translations-l10n
  # bench_exit and the framed window-place test watch the window from outside: an X server of
  # their own, libxcb, and a window manager that frames windows.
  xvfb libxcb1-dev openbox
  # The sanitizer build and the fuzz targets: clang with its sanitizer and libFuzzer runtimes,
  # and llvm-symbolizer for readable reports.
  clang-14 libclang-rt-14-dev llvm-14
  # The Debian packages: man pages from --help, their checks, the desktop entry's check.
  help2man lintian desktop-file-utils
  # The guides' commands make passwords with openssl.
  openssl
  # pxlm-server: HTTPS through Boost.Beast and Asio over OpenSSL, gzip through zlib, password
  # hashes through libsodium; openssl makes the tests' throwaway certificates, nginx balances
  # two servers in the tests of several instances. Qt HttpServer only for the transport bench.
  libboost1.81-dev libssl-dev zlib1g-dev libsodium-dev nginx-light qt6-httpserver-dev qt6-websockets-dev
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
