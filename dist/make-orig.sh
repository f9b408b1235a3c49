#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the upstream tarball that the Debian source package is built from:
#   make-orig.sh OUT_DIR    writes OUT_DIR/zeltrix-cdplayer_VERSION.orig.tar.xz
# It holds the files git knows in the working tree (changed or new, but not ignored ones),
# without debian/, under zeltrix-cdplayer-VERSION/. Names, owners and times are fixed (the
# time is debian/changelog's), so the same tree always gives the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:?the folder to write the tarball to}")
changelog=$root/debian/changelog
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
upstream=${version%-*}
upstream=${upstream#*:}
epoch=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
mkdir -p "$out"
tarball=$out/zeltrix-cdplayer_$upstream.orig.tar.xz
# Files deleted in the working tree but not yet in git's index are left out.
git -C "$root" ls-files -z --cached --others --exclude-standard -- . ':!:debian' |
    while IFS= read -r -d '' file; do [ -e "$root/$file" ] && printf '%s\0' "$file"; done |
    LC_ALL=C sort -z | LC_ALL=C tar -C "$root" --null -T - --mtime="@$epoch" --owner=0 --group=0 \
        --numeric-owner --mode=go=rX,u+rw,a-s --format=gnu \
        --transform="s,^,zeltrix-cdplayer-$upstream/," -cf - |
    xz -6 -T1 >"$tarball.part"
mv "$tarball.part" "$tarball"
echo "$tarball"
