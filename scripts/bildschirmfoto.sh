#!/usr/bin/env bash
# The README's picture of the transcript view, taken on an invisible X server under openbox:
#   scripts/bildschirmfoto.sh [FILE.png]   (default docs/mitschnittsuche.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VARNEK_BUILD_DIR:-"$root/build"}
bash "$root/scripts/build.sh" "$dir" -- ui_bildschirmfoto >/dev/null
ziel=${1:-"$root/docs/mitschnittsuche.png"}
# Its own settings, so that an operator's remembered place does not move the view.
einstellungen=$(mktemp -d)
trap 'rm -rf "$einstellungen"' EXIT
XDG_CONFIG_HOME=$einstellungen bash "$root/tests/ui/mit_fenstermanager.sh" 1920x1080 \
    "$dir/tests/ui/ui_bildschirmfoto" "$ziel"
