#!/usr/bin/env bash
# Builds (Release) and runs every benchmark; prints the figures as Markdown tables, the console
# beside its peers. Benchmarks print figures only: none of them passes or fails on a time.
#   bench.sh              everything (about three minutes)
#   bench.sh --quick      the instant-line run and start-up only
#   bench.sh --profile    where the console's time goes in one continuous run on an instant
#                         line: perf if the kernel lets it sample, else callgrind
#   bench.sh --lang       only the long run: a million frames through the window with the
#                         transcript on, its memory and pauses (a couple of minutes)
# Other arguments go to bench_varnek (--repeat N, --starts N, --sim-slack-ns N, --python PATH,
# --lang-frames N).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VARNEK_BENCH_DIR:-"$root/build-bench"}

"$root/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVARNEK_TESTS=OFF -DVARNEK_BENCH=ON >/dev/null
cmake --build "$dir" -j"$jobs" --target bench_varnek >/dev/null

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

if [ "${1:-}" = "--profile" ]; then
    export QT_QPA_PLATFORM=offscreen
    coproc SIM { exec "$dir/sim/varnek_sim" --time-scale 0; }
    sim_pid=$SIM_PID
    trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
    read -r device <&"${SIM[0]}"
    export VARNEK_COM1="$device"
    out="$dir/bench/profile"
    mkdir -p "$out"
    echo "Profile of one continuous run (1000 frames, instant line); $machine"
    if perf record -q -e cpu-clock -o "$out/probe.data" true >/dev/null 2>&1; then
        perf record -q -F 5000 -e cpu-clock --call-graph dwarf,16384 -o "$out/perf.data" \
            "$dir/bench/bench_konsole" lauf 2>/dev/null
        perf report -i "$out/perf.data" --stdio --children --sort sym -g none \
            --percent-limit 3 2>/dev/null | grep -v '^#' | grep -v '^$' | c++filt | head -60
        echo "Full data: perf report -i $out/perf.data"
    else
        # Both threads from the start: the session's frames and the window's paints.
        valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" --separate-threads=no \
            "$dir/bench/bench_konsole" lauf >/dev/null 2>&1
        callgrind_annotate --inclusive=yes "$out/callgrind.out" 2>/dev/null | head -70
        echo "Full data: callgrind_annotate $out/callgrind.out"
    fi
    exit 0
fi

# Debian's python3 carries python3-serial; another python3 first on PATH may not.
python=python3
if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import serial' 2>/dev/null; then
    python=/usr/bin/python3
fi

echo "Machine: $machine; $(date -u '+%Y-%m-%d %H:%M UTC')"
run=("$dir/bench/bench_varnek" --python "$python" --log "$dir/bench/stderr.log" "$@")
# The start-up is also measured on an X server when one can be had.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    run=(xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "${run[@]}")
fi
"${run[@]}"
