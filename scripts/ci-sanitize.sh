#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs
# the whole test suite under them. Benches are not built (PXLM_SANITIZE skips them).
#   bash scripts/ci-sanitize.sh            # gcc
#   CXX=clang++-14 CC=clang-14 bash scripts/ci-sanitize.sh
# Any sanitizer report fails the test that caused it: UBSan stops at its first finding, ASan
# always does. LeakSanitizer runs with scripts/lsan.supp, which silences what Qt's own
# (uninstrumented) libraries keep until exit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${PXLM_ASAN_BUILD:-build-asan}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPXLM_SANITIZE=ON
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Instrumented code runs a few times slower: the per-test time limit grows with it.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1500
