#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package with Debian's hardening, checks it with lintian (no error, no
# warning, no missing hardening), checks that its Depends name every library the program and
# its helpers link against, installs it and starts the installed program.
# check-package.sh BUILD_DIR WORK_DIR [PACKAGE_BUILD_DIR]
#
# A BUILD_DIR configured with ZELTRIX_DEB_HARDENING=ON is packaged as it is; otherwise the
# program is built again in PACKAGE_BUILD_DIR with it, the rest of BUILD_DIR's settings kept.
#
# apt-get installs the package into the machine when ZELTRIX_PACKAGE_TEST=system and this runs
# as root (CI on a throw-away machine); otherwise apt-get only resolves its Depends against
# the machine and dpkg installs it into a throw-away root under WORK_DIR.
set -euo pipefail
build=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work"
# Shows a step's log when it fails.
logged() {
    local log=$work/$1.log
    "${@:2}" >"$log" 2>&1 || { cat "$log"; echo "$1 failed"; exit 1; }
}
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

if [ "$(cached ZELTRIX_DEB_HARDENING)" = ON ]; then
    packaged=$build
else
    packaged=$(realpath -m "${3:?a tree of its own for the hardened build}")
    # Only what the package holds is built; cpack must not build the tests first.
    logged configure cmake -S "$(cached CMAKE_HOME_DIRECTORY)" -B "$packaged" \
        -G "$(cached CMAKE_GENERATOR)" -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZELTRIX_DEB_HARDENING=ON -DZELTRIX_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        "-DZELTRIX_CONTACT=$(cached ZELTRIX_CONTACT)" "-DZELTRIX_MAINTAINER=$(cached ZELTRIX_MAINTAINER)"
    logged build cmake --build "$packaged" --target zeltrix-cdplayer zeltrix-fetch \
        desktop-icons dist-docs
fi

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$packaged/CPackConfig.cmake")
logged cpack cpack --config "$packaged/CPackConfig.cmake" -B "$work"
deb=$work/zeltrix-cdplayer_${version}_amd64.deb
test -f "$deb" || { echo "no package $deb"; ls "$work"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

# What a Debian packager checks first. Info tags are shown but pass, except those that say
# PIE, RELRO or bind-now did not reach a binary. Fortify leaves a mark only where a buffer's
# size is known at compile time, so a binary without one is no proof (lintian's
# hardening-no-fortify-functions is an info tag for that reason): its flag is checked in the
# compile commands instead, and the stack protector in the binaries below.
command -v lintian >/dev/null || { echo "lintian is not installed (tools/install-deps.sh)"; exit 1; }
status=0
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
cat "$work/lintian.log"
[ "$status" -eq 0 ] || { echo "lintian finds errors or warnings"; exit 1; }
if grep -Eq 'hardening-no-(pie|relro|bindnow)' "$work/lintian.log"; then
    echo "a binary lacks Debian's hardening"
    exit 1
fi
grep -q -- '-D_FORTIFY_SOURCE=' "$packaged/compile_commands.json" ||
    { echo "the package was compiled without _FORTIFY_SOURCE"; exit 1; }

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The throw-away root holds no other package, so dpkg is told to install without them.
dpkg --root="$root" --log=/dev/null --force-not-root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; exit 1; }

# Every library the program and its fetcher need directly comes from a
# package that Depends names.
program=$root/usr/bin/zeltrix-cdplayer
private=$root/usr/libexec/zeltrix-cdplayer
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
    readelf -h "$file" >/dev/null 2>&1 || continue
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
"$installed" --version | grep -qx "zeltrix-cdplayer $version"
"$installed" --version
