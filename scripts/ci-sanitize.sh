#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs
# the whole test suite under them, beside a throwaway PostgreSQL 15 cluster (scripts/with-pg.sh)
# so that the server tests run on both SQLite and PostgreSQL, as in the normal run.
#   bash scripts/ci-sanitize.sh                        # clang-14 when installed, else gcc
#   CXX_SANITIZE=g++ bash scripts/ci-sanitize.sh       # gcc's sanitizers
#   JOBS=2 bash scripts/ci-sanitize.sh                 # build and test jobs (default: nproc)
# Benches are not built (PXLM_SANITIZE skips them). The build is -O1 with line tables only: it
# compiles in about half the time of -O2 -g, and reports still name file and line.
# Any sanitizer report fails the test that caused it: UBSan stops at its first finding, ASan
# always does, LeakSanitizer at exit. scripts/lsan.supp lists the only leaks that are silenced.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${PXLM_ASAN_BUILD:-build-asan}
jobs=${JOBS:-$(nproc)}
if [ -n "${CXX_SANITIZE:-}" ]; then
    cxx=$CXX_SANITIZE
elif command -v clang++-14 >/dev/null; then
    cxx=clang++-14
else
    cxx=g++
fi
case "$cxx" in
    *clang*) debug=-gline-tables-only ;;
    *) debug=-g1 ;;
esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 $debug -DNDEBUG" -DPXLM_SANITIZE=ON
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=$symbolizer; fi
PXLM_HOST="$build/bin/pxlm-host" bash scripts/with-pg.sh \
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
