#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests through ctest, beside a
# throwaway PostgreSQL 15 cluster (scripts/with-pg.sh) so that the server tests run on both
# SQLite and PostgreSQL.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
export QT_QPA_PLATFORM=offscreen
PXLM_HOST=build/bin/pxlm-host bash scripts/with-pg.sh \
  ctest --test-dir build --output-on-failure -j "$jobs"
