#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the Debian package and
# its contents, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# bounded fuzz run of every parser.
#   test.sh            everything
#   test.sh --quick    the normal build's tests only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(( $(nproc 2>/dev/null || echo 2) * 2 ))
# The tests run as processes side by side on pseudo-terminals of one machine; a test that
# fails is run once more, so that a neighbour's brief hold of a reused device name (its lock
# file) cannot fail the run. A fault fails twice.
rerun=(--repeat until-pass:2)

echo "== normal build"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" -j"$jobs" "${rerun[@]}" --output-on-failure

[ $quick = 1 ] && exit 0

echo "== package"
"$root/scripts/paket.sh"

echo "== sanitizer build (ASan + UBSan)"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVARNEK_SANITIZE=ON -DVARNEK_BENCH=OFF
# Leak checking stays on: the suite, Qt included, leaks nothing. Should a system library ever
# leak at exit, suppress that library in a file named by LSAN_OPTIONS=suppressions=...
# rather than turning the check off.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" -j"$jobs" "${rerun[@]}" --output-on-failure

# Without the soak of three continuous runs and the test that forks and kills a writer (a fork
# of a program under ThreadSanitizer may hang in its runtime). The runner's tests and the chaos
# soak start their programs with posix_spawn, and those programs are built with the sanitizer
# too. Without the window tests under openbox (ui_fenster_wm_*): on X11 Qt's accessibility
# bridge runs a D-Bus thread of Qt's own, whose hand-over of posted events under Qt's futex
# locks the sanitizer reports from inside Qt with no function of ours; the same window runs
# offscreen under it, and those tests run under AddressSanitizer.
echo "== thread sanitizer build (session, protocol, window, runner and soak tests)"
"$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEK_TSAN=ON -DVARNEK_BENCH=OFF
# history_size=7: the longest memory of earlier accesses, so that the other side of a report
# keeps its stack (a report whose earlier access "failed to restore the stack" cannot match
# the suppression of the Qt function on that side).
TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 history_size=7" \
    ctest --test-dir "$root/build-tsan" -E 'fuzz_korpus|Getoetet|DreiDauerlaeufeOhneVerlust|ui_fenster_wm_' \
    -j"$jobs" "${rerun[@]}" --output-on-failure

if [ -x "$root/scripts/fuzz.sh" ]; then
    # Every fuzzer side by side, one process each up to the cores, for a bounded time.
    echo "== fuzz run"
    "$root/scripts/fuzz.sh" "${VARNEK_FUZZ_SECONDS:-60}"
fi
