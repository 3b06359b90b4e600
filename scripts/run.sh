#!/usr/bin/env bash
# Installs what is needed, builds, and opens the monitor on the embedded demo database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target pxlm-host PXLM qmCommon
exec build/bin/pxlm-host "$@"
