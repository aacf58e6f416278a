#!/usr/bin/env bash
# Builds the fuzzers with clang (ASan + UBSan + libFuzzer) and runs all of them side by side for
# a bounded time: fuzz.sh [SECONDS] [PROCESSES] (defaults 60, and one process per fuzzer up to
# the number of cores).
# The pseudo-terminal fuzzer of the reply path takes one process, the in-memory fuzzers share
# the rest; with fewer processes than fuzzers they run in turns, so the run always takes about
# SECONDS. Prints the inputs per fuzzer and in all. Fails on a finding; the input is kept in
# the build's funde/. The build goes to build-fuzz/ or to $VARNEK_FUZZ_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VARNEK_FUZZ_DIR:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

# In-memory fuzzers and the longest input each is given: longer inputs find nothing the
# parsers do not already meet in short ones, and cost speed. The slower ones first: with more
# processes than fuzzers, the first ones get the extra processes.
inmemory=(skript:512 mitschnitt:512 berichte:512 nachspielen:512 maskierung:1024 deutung:1024
    rahmenzeile:256 argumente:512 telnet:2048 fernadresse:256)
pty=antwort:4096
all=("$pty" "${inmemory[@]}")

seconds=${1:-60}
processes=${2:-$(( jobs < ${#all[@]} ? jobs : ${#all[@]} ))}
if ! [ "$seconds" -gt 0 ] 2>/dev/null || ! [ "$processes" -gt 0 ] 2>/dev/null; then
    echo "usage: fuzz.sh [SECONDS] [PROCESSES]" >&2
    exit 2
fi

for tool in clang clang++; do
    command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing" >&2; exit 1; }
done
targets=()
for f in "${all[@]}"; do targets+=("${f%%:*}_fuzzer"); done
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNEK_FUZZ=ON -DVARNEK_SANITIZE=ON -DVARNEK_TESTS=OFF -DVARNEK_BENCH=OFF >/dev/null
if ! cmake --build "$dir" -j"$jobs" --target "${targets[@]}" >"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log" >&2
    exit 1
fi

# Which fuzzer each process runs, in waves of $processes: the pty fuzzer once, the in-memory
# fuzzers round robin over the rest. With as many processes as fuzzers or more there is one
# wave; otherwise each fuzzer gets one slot, and the waves split the time.
slots=()
if [ "$processes" -ge ${#all[@]} ]; then
    slots=("$pty")
    for ((i = 0; i < processes - 1; ++i)); do
        slots+=("${inmemory[i % ${#inmemory[@]}]}")
    done
    waves=1
else
    slots=("${all[@]}")
    waves=$(( (${#all[@]} + processes - 1) / processes ))
fi
wave_seconds=$(( seconds / waves ))
[ "$wave_seconds" -lt 1 ] && wave_seconds=1

logs="$dir/logs"
rm -rf "$logs"
mkdir -p "$logs" "$dir/funde"
echo "fuzz.sh: ${#slots[@]} processes on $processes cores, $waves wave(s) of $wave_seconds s"

# New inputs go to the first directory only, so the seed corpora in the tree stay as they are.
start_one() {  # slot number, name:max_len
    local n=$1 name=${2%%:*} len=${2##*:} seeds timeout=10
    seeds="$root/fuzz/korpora/$name"
    [ "$name" = antwort ] && seeds="$root/fuzz/corpus" && timeout=20
    mkdir -p "$dir/korpus/$name"
    local dict=()
    [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$dir/fuzz/${name}_fuzzer" -max_total_time="$wave_seconds" -max_len="$len" \
        -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 ${dict[@]+"${dict[@]}"} \
        -artifact_prefix="$dir/funde/${name}-" "$dir/korpus/$name" "$seeds" \
        >"$logs/$n.$name.log" 2>&1
}

failed=0
for ((w = 0; w < waves; ++w)); do
    pids=()
    for ((k = w * processes; k < (w + 1) * processes && k < ${#slots[@]}; ++k)); do
        start_one "$k" "${slots[k]}" &
        pids+=("$!:$k")
    done
    for p in "${pids[@]}"; do
        if ! wait "${p%%:*}"; then
            k=${p##*:}
            log=$(ls "$logs/$k".*.log)
            echo "fuzz.sh: finding in ${slots[k]%%:*} (log $log):" >&2
            tail -n 40 "$log" >&2
            failed=1
        fi
    done
done

# Inputs per fuzzer: the sum of its processes' final figures.
total=0
printf '%-12s %9s %14s %16s\n' fuzzer processes inputs "inputs/s/process"
for f in "${all[@]}"; do
    name=${f%%:*}
    count=0 procs=0
    for log in "$logs"/*."$name".log; do
        [ -f "$log" ] || continue
        procs=$((procs + 1))
        n=$(grep -m1 '^stat::number_of_executed_units:' "$log" | awk '{print $2}')
        count=$((count + ${n:-0}))
    done
    [ "$procs" -eq 0 ] && continue
    printf '%-12s %9d %14d %16d\n' "$name" "$procs" "$count" $((count / (procs * wave_seconds)))
    [ "$name" != antwort ] && total=$((total + count))
done
echo "in-memory fuzzers together: $total inputs in $seconds s"

if [ $failed -ne 0 ]; then
    echo "fuzz.sh: finding; inputs in $dir/funde" >&2
    exit 1
fi
