#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests through ctest, beside a
# throwaway PostgreSQL 15 cluster (scripts/with-pg.sh) so that the server tests run on both
# SQLite and PostgreSQL.
#   JOBS=2 bash scripts/test.sh        # build and test jobs (default: nproc), as on a 2-core machine
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
export QT_QPA_PLATFORM=offscreen
PXLM_HOST=build/bin/pxlm-host bash scripts/with-pg.sh \
  ctest --test-dir build --output-on-failure -j "$jobs"
