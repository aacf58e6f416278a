#!/usr/bin/env bash
# Runs one program on an X server of its own, managed by openbox, as an operator's desktop:
#   mit_fenstermanager.sh WIDTHxHEIGHT PROGRAM [ARGS...]
# The server picks a free display itself (-displayfd), so that tests side by side never share
# one; server and window manager end with the program, however it ends.
set -uo pipefail
groesse=$1
shift
ort=$(mktemp -d)
pids=()
aufraeumen() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$ort"
}
trap aufraeumen EXIT

Xvfb -displayfd 3 -screen 0 "${groesse}x24" -nolisten tcp -noreset 3>"$ort/nummer" \
    >"$ort/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    grep -q '^[0-9]' "$ort/nummer" 2>/dev/null && break
    sleep 0.05
done
nummer=$(head -n1 "$ort/nummer")
if [ -z "$nummer" ]; then
    echo "Xvfb did not start:" >&2
    cat "$ort/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$nummer"

openbox --sm-disable >"$ort/openbox.log" 2>&1 &
pids+=($!)
# Managing once it has put its check window on the root window.
for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "openbox did not start:" >&2
    cat "$ort/openbox.log" >&2
    exit 1
fi

# Under AddressSanitizer: what libdbus keeps to the end (Qt's accessibility bridge on X11).
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
QT_QPA_PLATFORM=xcb "$@"
