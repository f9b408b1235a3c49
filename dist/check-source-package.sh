#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian source package of this tree (the upstream tarball from dist/make-orig.sh and
# debian/) and checks it with lintian: no error, no warning. Building the binary package takes
# a full build of its own; dist/check-package.sh does that.
# check-source-package.sh WORK_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:?a folder to work in}")
rm -rf "$work"
mkdir -p "$work"
logged() {
    local log=$work/$1.log
    "${@:2}" >"$log" 2>&1 || { cat "$log"; echo "$1 failed"; exit 1; }
}

tarball=$(bash "$root/dist/make-orig.sh" "$work")
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
upstream=${version%-*}
tree=$work/zeltrix-cdplayer-$upstream
mkdir -p "$tree"
tar -C "$work" -m -xJf "$tarball"
cp -a "$root/debian" "$tree/"
# Only what the packaging keeps in git: nothing a package build left in debian/.
git -C "$root" ls-files --others --ignored --exclude-standard --directory -- debian |
    while IFS= read -r left; do rm -rf "${tree:?}/$left"; done
logged dpkg-source bash -c "cd '$work' && dpkg-source -b '$tree'"
dsc=$work/zeltrix-cdplayer_${version#*:}.dsc
test -f "$dsc" || { echo "no source package $dsc"; ls "$work"; exit 1; }

command -v lintian >/dev/null || { echo "lintian is not installed (tools/install-deps.sh)"; exit 1; }
status=0
lintian --fail-on error,warning "$dsc" >"$work/lintian.log" 2>&1 || status=$?
cat "$work/lintian.log"
[ "$status" -eq 0 ] || { echo "lintian finds errors or warnings in the source package"; exit 1; }
echo "$dsc: lintian finds no error and no warning"
