#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the console against the simulated controller.
# Without a display it says so and shows the runner at work against the simulator instead.
# Options go to the simulator (varnek_sim --help).
#   VARNEK_NO_BUILD=1       no set-up and no build: the tree is built already
#   VARNEK_BUILD_DIR=DIR    the build tree (default: build/ in the repository)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VARNEK_BUILD_DIR:-"$root/build"}
if [ "${VARNEK_NO_BUILD:-0}" != 1 ]; then
    "$root/scripts/setup.sh"
    # Only what runs here; the tree is the same one the tests use.
    "$root/scripts/build.sh" "$dir" -- varnek_befehle varnek_sim varnek_cli
fi

# The simulator serves until its standard input closes: it reads from a pipe held by this
# script, so it ends with the console (or with this script, however it stops).
coproc SIM { exec "$dir/sim/varnek_sim" "$@"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
read -r device <&"${SIM[0]}"
echo "Simulated controller on $device (COM1)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    VARNEK_COM1="$device" "$dir/ui/varnek_befehle" || true
    exit 0
fi

cli=("$dir/cli/varnek_cli" --port "$device")
echo "No display here (DISPLAY and WAYLAND_DISPLAY are not set): the console's window cannot be"
echo "shown. The same session without a window, varnek_cli, against the simulated controller:"
echo
echo "\$ varnek_cli --port $device version"
"${cli[@]}" version
echo
echo "\$ varnek_cli --port $device status"
"${cli[@]}" status
echo
echo "\$ varnek_cli --port $device --mitschnitt - dauerbetrieb --anzahl 100   (its report)"
transcript=$("${cli[@]}" --mitschnitt - dauerbetrieb --anzahl 100)
# The report is the transcript's INFO lines from the run's end on.
awk -F'\t' '$2 == "INFO" && $3 ~ /^Dauerbetrieb Ende/ { on = 1 } on && $2 == "INFO" { print "  " $3 }' \
    <<<"$transcript"
echo
echo "To see the window, run scripts/run.sh where there is a display: at the machine's desktop,"
echo "or from another machine with X forwarding (ssh -X this-machine, then scripts/run.sh)."
