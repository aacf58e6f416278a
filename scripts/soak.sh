#!/usr/bin/env bash
# The long chaos soak: the runner drives scripts and continuous runs through the simulator's
# seeded faults, with the transcript on, and every transcript is checked against the
# simulator's log (tests/soak/soak.cpp says what is checked). Prints each seed's figures; fails
# if any check fails for any seed. The files of a failed seed are kept and named.
#   soak.sh                     ten random seeds, 10,000 frames each (100,000 in all)
#   soak.sh SEED...             these seeds
# VARNEK_SOAK_FRAMES sets the frames per seed, VARNEK_SOAK_ARGS adds options (e.g. --frist 0 for
# the scripts without their own time-out of 300 ms, --rate 0.05).
# Each seed prints its frames, faults, outcomes and the peak RSS of the simulator and of the
# runners in the first and the second half of its frames.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VARNEK_SOAK_DIR:-"$root/build"}
frames=${VARNEK_SOAK_FRAMES:-10000}

"$root/scripts/build.sh" "$dir" >/dev/null
seeds=("$@")
if [ ${#seeds[@]} = 0 ]; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do seeds+=("$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"); done
fi
# The seeds run side by side (each its own simulator, link and files): the soak mostly waits.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for seed in "${seeds[@]}"; do
    # shellcheck disable=SC2086
    "$dir/tests/soak/soak_varnek" --sim "$dir/sim/varnek_sim" --cli "$dir/cli/varnek_cli" \
        --frames "$frames" --seed "$seed" ${VARNEK_SOAK_ARGS:-} >"$out/$seed" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!seeds[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "$out/${seeds[$i]}"
done
exit $status
