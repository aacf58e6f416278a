#!/usr/bin/env bash
# Builds (Release) and runs every benchmark; prints the figures as Markdown tables, the console
# beside its peers. Benchmarks print figures only: none of them passes or fails on a time.
#   bench.sh            everything (about a minute and a half)
#   bench.sh --quick    the instant-line run and start-up only
# Extra arguments go to bench_varnek (--repeat N, --starts N, --python PATH).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VARNEK_BENCH_DIR:-"$root/build-bench"}

"$root/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVARNEK_TESTS=OFF -DVARNEK_BENCH=ON >/dev/null
cmake --build "$dir" -j"$jobs" --target bench_varnek >/dev/null

# Debian's python3 carries python3-serial; another python3 first on PATH may not.
python=python3
if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import serial' 2>/dev/null; then
    python=/usr/bin/python3
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(date -u '+%Y-%m-%d %H:%M UTC')"
run=("$dir/bench/bench_varnek" --python "$python" --log "$dir/bench/stderr.log" "$@")
# The start-up is also measured on an X server when one can be had.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    run=(xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "${run[@]}")
fi
"${run[@]}"
