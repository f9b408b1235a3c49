#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks what the desktop reads from there.
# check-install.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1
prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

share=$prefix/share
test -x "$prefix/bin/zeltrix-cdplayer"
test -x "$prefix/libexec/zeltrix-cdplayer/zeltrix-fetch"
test ! -e "$prefix/libexec/zeltrix-cdplayer/zeltrix-devices.so"
test -f "$share/icons/hicolor/scalable/apps/zeltrix-cdplayer.svg"
for size in 16 22 24 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/zeltrix-cdplayer.png
    file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
        { echo "not a $size pixel icon: $png ($(file -b "$png"))"; exit 1; }
done
desktop-file-validate "$share/applications/zeltrix-cdplayer.desktop"
grep -qx 'Icon=zeltrix-cdplayer' "$share/applications/zeltrix-cdplayer.desktop"
# The metainfo file together with the desktop entry and icons it names.
appstreamcli validate-tree --no-net "$prefix"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/zeltrix-cdplayer.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "manual page: $warnings"; exit 1; }
doc=$share/doc/zeltrix-cdplayer
grep -qx 'License: GPL-3.0+' "$doc/copyright"
# The best-fit table is the one piece of the program taken from elsewhere.
grep -qx 'Files: record/Cp1254BestFit.cpp' "$doc/copyright"
"$prefix/bin/zeltrix-cdplayer" --version
