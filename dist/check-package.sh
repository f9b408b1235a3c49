#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The full check of the Debian package, run by hand (two whole package builds: too long for
# every test run). It clones the committed tree twice, builds each clone with
# `dpkg-buildpackage -us -uc -b`, one after the other, and checks:
#   - both builds give byte-identical .deb files (the program's and its -dbgsym);
#   - lintian finds no error and no warning, and no binary without PIE, RELRO or bind-now;
#   - Depends names the package of every library the program and its fetcher link, and
#     every binary has the stack protector;
#   - the package installs (into a throw-away root, or with apt-get into the machine when
#     ZELTRIX_PACKAGE_TEST=system and this runs as root) and the installed program starts.
# check-package.sh WORK_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:?a folder to work in}")
rm -rf "$work"
mkdir -p "$work"
logged() {
    local log=$work/$1.log
    "${@:2}" >"$log" 2>&1 || { tail -n 60 "$log"; echo "$1 failed (log: $log)"; exit 1; }
}
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    echo "note: uncommitted changes are not in the clones; only the committed tree is built"

for clone in one two; do
    git clone -q "$root" "$work/$clone/src"
    start=$(date +%s)
    logged "build-$clone" bash -c "cd '$work/$clone/src' && dpkg-buildpackage -us -uc -b"
    echo "package build $clone: $(($(date +%s) - start)) s"
done
(cd "$work/one" && sha256sum ./*.deb) | tee "$work/one.sha256"
(cd "$work/two" && sha256sum ./*.deb) >"$work/two.sha256"
cmp -s "$work/one.sha256" "$work/two.sha256" ||
    { diff "$work/one.sha256" "$work/two.sha256"; echo "the two builds differ"; exit 1; }
echo "both builds give the same bytes"

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$work/one/zeltrix-cdplayer_${version#*:}_$arch.deb
test -f "$deb" || { echo "no package $deb"; ls "$work/one"; exit 1; }
test -f "$work/one/zeltrix-cdplayer-dbgsym_${version#*:}_$arch.deb" || { echo "no -dbgsym package"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

command -v lintian >/dev/null || { echo "lintian is not installed (tools/install-deps.sh)"; exit 1; }
status=0
lintian --display-info --fail-on error,warning "$work"/one/*.changes >"$work/lintian.log" 2>&1 ||
    status=$?
cat "$work/lintian.log"
[ "$status" -eq 0 ] || { echo "lintian finds errors or warnings"; exit 1; }
# Fortify leaves a mark only where a buffer's size is known at compile time, so a binary
# without one is no proof (hence an info tag); PIE, RELRO and bind-now always show.
if grep -Eq 'hardening-no-(pie|relro|bindnow)' "$work/lintian.log"; then
    echo "a binary lacks Debian's hardening"
    exit 1
fi

unpacked=$work/root
mkdir -p "$unpacked/var/lib/dpkg/info" "$unpacked/var/lib/dpkg/updates"
touch "$unpacked/var/lib/dpkg/status"
# The throw-away root holds no other package, so dpkg is told to install without them.
dpkg --root="$unpacked" --log=/dev/null --force-not-root --force-depends -i "$deb" \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }

# Every library the program and its fetcher need directly comes from a package that Depends
# names.
program=$unpacked/usr/bin/zeltrix-cdplayer
private=$unpacked/usr/libexec/zeltrix-cdplayer
for file in "$program" "$private/zeltrix-fetch"; do
    for lib in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        # "libfoo.so.1 => /path (address)", or "/path (address)" for the dynamic loader.
        path=$(ldd "$file" | awk -v lib="$lib" '
            $1 == lib { print $3 }
            substr($1, length($1) - length(lib)) == "/" lib { print $1 }')
        [ -n "$path" ] || { echo "$lib is not found"; exit 1; }
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null ||
                dpkg -S "/usr$path" 2>/dev/null) || { echo "no package owns $lib ($path)"; exit 1; }
        package=${owner%%:*}
        tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -Fqx "$package" ||
            { echo "$lib ($file) comes from $package, which Depends does not name"; exit 1; }
    done
done
for file in "$program" "$private"/*; do
    # grep -c reads to the end: readelf must not die of a closed pipe.
    readelf --dyn-syms -W "$file" | grep -c ' __stack_chk_fail' >/dev/null ||
        { echo "$file was built without the stack protector"; exit 1; }
done

if [ "${ZELTRIX_PACKAGE_TEST:-}" = system ] && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
        >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
    installed=/usr/bin/zeltrix-cdplayer
else
    apt-get install --simulate -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
    installed=$program
fi
upstream=${version#*:}
"$installed" --version | grep -qx "zeltrix-cdplayer ${upstream%-*}"
"$installed" --version
