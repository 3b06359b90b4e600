#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang-14 in build-fuzz and runs each of them over its
# seeds for a fixed time.
#   bash scripts/ci-fuzz.sh          # CI: about a minute in all (60 s shared by the targets)
#   bash scripts/ci-fuzz.sh 3600     # by hand: an hour per target
#   bash scripts/ci-fuzz.sh 600 fuzz_ini fuzz_dates   # only these targets
#   PARALLEL=5 bash scripts/ci-fuzz.sh 1200           # five targets at a time, 20 minutes each
#   RSS_LIMIT_MB=6144 bash scripts/ci-fuzz.sh 900 fuzz_columnspec
#                      # a higher memory limit (default 2048 MB): under libFuzzer the resident
#                      # size of the widget targets grows by one or two KB an execution, which
#                      # their inputs replayed outside libFuzzer do not show
# The growing corpus stays in build-fuzz/corpus/<target>, so a later run goes on from it; the
# seeds in fuzz/corpus/<target> are only read. An input that crashes a target is written to
# build-fuzz/crashes/ and the script fails; fix the fault and keep the input as a seed
# (fuzz/corpus/<target>/regress-*) or a unit test. Each target's figures (runs, seconds,
# coverage, corpus size) go to build-fuzz/fuzz-summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PXLM_FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-$(nproc)}
parallel=${PARALLEL:-1}
rss_limit=${RSS_LIMIT_MB:-2048}
per_target=${1:-}
shift || true
cxx=${CXX_FUZZ:-clang++-14}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    -DPXLM_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs"

if [ "$#" -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for src in fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi
if [ -z "$per_target" ]; then
    per_target=$(( 60 / ${#targets[@]} ))
    [ "$per_target" -ge 1 ] || per_target=1
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=$symbolizer; fi
mkdir -p "$build/crashes"
summary="$build/fuzz-summary.txt"
: >"$summary"

# Runs one target; its one-line result goes to crashes/<target>.result.
run_target() {
    local t=$1 name=${1#fuzz_} rc
    local work="$build/corpus/$name" log="$build/crashes/$t.log"
    mkdir -p "$work"
    set +e
    (cd "$build" && "bin/$t" -max_total_time="$per_target" -timeout=10 -rss_limit_mb="$rss_limit" \
        -artifact_prefix="crashes/$t-" "corpus/$name" "../fuzz/corpus/$name") >"$log" 2>&1
    rc=$?
    set -e
    local runs cov
    runs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | tail -1 || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
    if [ "$rc" -eq 0 ]; then
        echo "$t: ${runs:-no summary} ($cov, corpus $(ls "$work" | wc -l))" >"$build/crashes/$t.result"
    else
        {
            echo "$t: FAILED (exit $rc), see $log"
            grep -E 'ERROR|runtime error|fuzz check|SUMMARY' "$log" | head -5 || true
        } >"$build/crashes/$t.result"
    fi
}

running=0
for t in "${targets[@]}"; do
    rm -f "$build/crashes/$t.result"
    run_target "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

failed=0
for t in "${targets[@]}"; do
    result="$build/crashes/$t.result"
    if [ ! -s "$result" ]; then
        echo "$t: FAILED (no result)" >"$result"
    fi
    head -1 "$result" | grep -q FAILED && failed=1
    tee -a "$summary" <"$result"
done
exit "$failed"
