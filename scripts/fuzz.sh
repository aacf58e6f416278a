#!/usr/bin/env bash
# Builds the reply-path fuzzer with clang (ASan + UBSan + libFuzzer) and runs it for a bounded
# time: fuzz.sh [SECONDS] [PROCESSES] (defaults 60 and 1; more processes run in libFuzzer's
# fork mode). Fails on a finding; the input is kept in the build's funde/. The build goes to
# build-fuzz/ or to $VARNEK_FUZZ_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
processes=${2:-1}
dir=${VARNEK_FUZZ_DIR:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

for tool in clang clang++; do
    command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing" >&2; exit 1; }
done
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNEK_FUZZ=ON -DVARNEK_SANITIZE=ON -DVARNEK_TESTS=OFF -DVARNEK_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$jobs" --target antwort_fuzzer

# New inputs go to the first directory only, so the seed corpus in the tree stays as it is.
mkdir -p "$dir/korpus" "$dir/funde"
log="$dir/fuzz.log"
parallel=()
[ "$processes" -gt 1 ] && parallel=(-fork="$processes")
set +e
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$dir/fuzz/antwort_fuzzer" "${parallel[@]}" \
    -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$dir/funde/" \
    "$dir/korpus" "$root/fuzz/corpus" 2>"$log"
rc=$?
set -e
# One process prints its final figures; fork mode its last progress line.
grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' "$log" ||
    grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true
if [ $rc -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: finding (exit $rc); inputs in $dir/funde" >&2
    exit $rc
fi
