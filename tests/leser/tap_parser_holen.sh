#!/usr/bin/env bash
# Puts node's tap-parser, at one pinned version, into DIR (the build tree's node folder):
#   tap_parser_holen.sh DIR VERSION
# Offline once it is there: a folder that holds that version is left alone.
set -euo pipefail
dir=$1
version=$2
paket="$dir/node_modules/tap-parser/package.json"
if [ -f "$paket" ] && grep -q "\"version\": *\"$version\"" "$paket"; then
    exit 0
fi
mkdir -p "$dir"
npm install --prefix "$dir" --no-audit --no-fund --no-save "tap-parser@$version"
