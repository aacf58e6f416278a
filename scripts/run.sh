#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console against the simulated controller.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Only what runs here; the tree is the same one the tests use.
"$root/scripts/build.sh" "$root/build" -- varnek_befehle varnek_sim

# The simulator serves until its standard input closes: it reads from a pipe held by this
# script, so it ends with the console (or with this script, however it stops).
coproc SIM { exec "$root/build/sim/varnek_sim" "$@"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
read -r device <&"${SIM[0]}"
echo "Simulated controller on $device (COM1)"

export VARNEK_COM1="$device"
console=("$root/build/ui/varnek_befehle")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running the console under Xvfb (end it with Ctrl+C)."
    console=(xvfb-run -a -s "-screen 0 1280x800x24" "${console[@]}")
fi
"${console[@]}" || true
