#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package in a Release tree of its own and checks what it holds:
#   paket.sh [DIR]     (default <repo>/build-paket; the .deb lands in DIR)
# Fails when a program, the desktop entry, the icon, a man page, the copyright file, the
# changelog, a suite or a dependency is missing, and when lintian finds an error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build-paket"}

"$root/scripts/setup.sh"

echo "== Release build in $dir"
# With Debian's hardening flags (stack protector, fortified calls, read-only relocations).
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DVARNEK_TESTS=OFF -DVARNEK_BENCH=OFF \
    -DVARNEK_SANITIZE=OFF -DVARNEK_FUZZ=OFF \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
dir=$(cd "$dir" && pwd)

echo "== cpack -G DEB"
rm -f "$dir"/varnek-befehle_*.deb
if ! (cd "$dir" && cpack -G DEB >"$dir/cpack.log" 2>&1); then
    cat "$dir/cpack.log" >&2
    echo "paket.sh: cpack failed" >&2
    exit 1
fi
debs=("$dir"/varnek-befehle_*_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "paket.sh: expected one varnek-befehle_<version>_<arch>.deb in $dir" >&2
    exit 1
fi
deb=${debs[0]}
echo "$deb"

failed=0
fail() {
    echo "paket.sh: $*" >&2
    failed=1
}

# The packaging folder tells whether varnek_cli was a target of this build.
marker="$dir/packaging/varnek_cli_im_paket.txt"
[ -f "$marker" ] || { echo "paket.sh: $marker is missing: no packaging in this tree" >&2; exit 1; }
cli=$(cat "$marker")

expected=(
    usr/bin/varnek_befehle
    usr/bin/varnek_sim
    usr/share/applications/varnek-befehle.desktop
    usr/share/icons/hicolor/scalable/apps/varnek-befehle.svg
    usr/share/man/man1/varnek_befehle.1.gz
    usr/share/man/man1/varnek_sim.1.gz
    usr/share/doc/varnek-befehle/copyright
    usr/share/doc/varnek-befehle/changelog.Debian.gz
)
if [ "$cli" = yes ]; then
    expected+=(usr/bin/varnek_cli usr/share/man/man1/varnek_cli.1.gz)
fi

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./||')
for f in "${expected[@]}"; do
    grep -qxF "$f" <<<"$contents" || fail "not in the package: /$f"
done
# The conformance suites, where the tree has them: every file of suites/ somewhere below a
# suites folder of the package.
if [ -d "$root/suites" ]; then
    while IFS= read -r f; do
        grep -qE "/suites/${f//./\\.}\$" <<<"$contents" || fail "suite not in the package: $f"
    done < <(cd "$root/suites" && find . -type f | sed 's|^\./||')
fi

depends=$(dpkg-deb -f "$deb" Depends)
for d in qt6-qpa-plugins qt6-translations-l10n; do
    grep -qE "(^|, )$d( |,|\$)" <<<"$depends" || fail "Depends lacks $d: $depends"
done
grep -qE '(^|, )libqt6[a-z]*6( |,|$)' <<<"$depends" || fail "Depends lacks a libqt6 library: $depends"

# The extracted files themselves.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
for p in varnek_befehle varnek_sim varnek_cli; do
    [ -f "$tmp/usr/bin/$p" ] || continue
    [ -x "$tmp/usr/bin/$p" ] || fail "/usr/bin/$p is not executable"
done
if [ -x "$tmp/usr/bin/varnek_befehle" ]; then
    # Answered before a display is needed.
    if ! out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/usr/bin/varnek_befehle" \
        --version 2>&1) || ! grep -qx "varnek_befehle $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')" <<<"$out"; then
        fail "the packaged varnek_befehle --version failed: $out"
    fi
fi
if [ -x "$tmp/usr/bin/varnek_sim" ]; then
    if ! out=$("$tmp/usr/bin/varnek_sim" --help 2>&1) || ! grep -q '^Usage: varnek_sim' <<<"$out"; then
        fail "the packaged varnek_sim --help failed: $out"
    fi
fi
if [ "$cli" = yes ] && [ -x "$tmp/usr/bin/varnek_cli" ]; then
    if ! out=$(QT_QPA_PLATFORM=offscreen "$tmp/usr/bin/varnek_cli" --help 2>&1 </dev/null); then
        fail "the packaged varnek_cli --help failed: $out"
    fi
fi
# Compressed with gzip -n: no name and no time stamp (bytes 4 to 7 of the header are zero).
for gz in $(cd "$tmp" && find . -name '*.gz'); do
    [ "$(od -An -tx1 -j4 -N4 "$tmp/$gz" | tr -d ' ')" = 00000000 ] || fail "$gz carries a time stamp"
done
desktop="$tmp/usr/share/applications/varnek-befehle.desktop"
if [ -f "$desktop" ]; then
    if command -v desktop-file-validate >/dev/null 2>&1; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
    else
        echo "paket.sh: desktop-file-validate not found (package desktop-file-utils); entry not validated"
    fi
fi

# Debian's own checks: an error fails the package; warnings are printed (the README names the
# ones left).
echo "== lintian"
rc=0
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1) || rc=$?
[ -n "$lintian_out" ] && echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then
    fail "lintian finds errors in the package"
elif [ $rc -ne 0 ]; then
    fail "lintian failed (exit status $rc)"
fi

if [ $failed -ne 0 ]; then
    echo "paket.sh: $deb is incomplete" >&2
    exit 1
fi
echo "Package complete: $deb"
