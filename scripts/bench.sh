#!/usr/bin/env bash
# Builds (Release) and runs every benchmark; prints the figures as Markdown tables, the console
# beside its peers. Benchmarks print figures only: none of them passes or fails on a time.
#   bench.sh              everything (about three minutes)
#   bench.sh --quick      the instant-line run and start-up only
#   bench.sh --profile [paced]
#                         where the console's time goes in one continuous run (view hidden) on
#                         an instant line, or on a line paced at 19200 baud; per thread with
#                         perf if the kernel lets it sample, else callgrind (all threads)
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
cmake --build "$dir" -j"$jobs" --target bench_varnek bench_skript bench_mitschnitt bench_fern \
    test_fern_baenke >/dev/null

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

if [ "${1:-}" = "--profile" ]; then
    export QT_QPA_PLATFORM=offscreen
    line=(--time-scale 0)
    kind="instant line"
    if [ "${2:-}" = paced ]; then
        line=(--paced --time-scale 0)
        kind="line paced at 19200 baud"
    fi
    coproc SIM { exec "$dir/sim/varnek_sim" "${line[@]}"; }
    sim_pid=$SIM_PID
    trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
    read -r device <&"${SIM[0]}"
    export VARNEK_COM1="$device"
    out="$dir/bench/profile"
    mkdir -p "$out"
    # The console's settings (the view's place) of this run only.
    export XDG_CONFIG_HOME="$out/einstellungen"
    rm -rf "$XDG_CONFIG_HOME"
    echo "Profile of one continuous run (1000 frames, $kind); $machine; load: $(cut -d' ' -f1-3 /proc/loadavg)"
    if ! command -v perf >/dev/null 2>&1 && ! command -v valgrind >/dev/null 2>&1; then
        echo "bench.sh --profile needs perf (Debian package linux-perf) or valgrind" >&2
        exit 1
    fi
    if perf record -q -e cpu-clock -o "$out/probe.data" true >/dev/null 2>&1; then
        perf record -q -F 5000 -e cpu-clock --call-graph dwarf,16384 -o "$out/perf.data" \
            "$dir/bench/bench_konsole" lauf 2>/dev/null
        # Each thread with a share of its own: the GUI thread, the session's, the transcript's.
        echo "Samples per thread:"
        threads=$(perf report -i "$out/perf.data" --stdio --no-children --sort pid -g none \
            2>/dev/null | grep -v '^#' | grep -v '^$')
        echo "$threads"
        for t in $(awk '$1+0 >= 5 { split($2, a, ":"); print a[1] }' <<<"$threads"); do
            echo
            echo "Thread $t, inclusive share of its samples:"
            perf report -i "$out/perf.data" --stdio --tid="$t" --children --sort sym -g none \
                --percent-limit 3 2>/dev/null | grep -v '^#' | grep -v '^$' | c++filt | head -45
        done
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
# A script of a thousand cases beside the peer (not in the long run alone).
case " $* " in
    *" --lang "*) ;;
    *) echo; "$dir/bench/bench_skript" --python "$python" ;;
esac
# The transcript's own cost (not in the long run alone).
case " $* " in
    *" --lang "*) ;;
    *) echo; "$dir/bench/bench_mitschnitt" ;;
esac
# Remote ports through a ser2net on 127.0.0.1: the telnet layer, runs local and remote, the
# console against pyserial, the stop (not in the long run alone).
case " $* " in
    *" --lang "*) ;;
    *)
        echo
        "$dir/bench/bench_fern"
        "$dir/bench/bench_fern" gegen "$python" "$root/bench/peer_dauerbetrieb.py" \
            "$dir/cli/varnek_cli" "$dir/bench/bench_konsole"
        QT_QPA_PLATFORM=offscreen "$dir/bench/bench_konsole" stopp 20 --ser2net 2>/dev/null |
            grep '^stopp'
        # Eight runners of pruefen --bewegen side by side through one ser2net, against one alone
        # (the test checks their results; here only its time counts).
        "$dir/tests/fern/test_fern_baenke" 2>/dev/null | grep '^eight benches'
        ;;
esac
