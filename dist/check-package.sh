#!/usr/bin/env bash
# Builds the Debian package, checks that its Depends name every library the program and its
# helpers link against, installs it and starts the installed program.
# check-package.sh BUILD_DIR WORK_DIR
#
# apt-get installs the package into the machine when ZELTRIX_PACKAGE_TEST=system and this runs
# as root (CI on a throw-away machine); otherwise apt-get only resolves its Depends against
# the machine and dpkg installs it into a throw-away root under WORK_DIR.
set -euo pipefail
build=$1
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work"

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
    { cat "$work/cpack.log"; exit 1; }
deb=$work/zeltrix-cdplayer_${version}_amd64.deb
test -f "$deb" || { echo "no package $deb"; ls "$work"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The throw-away root holds no other package, so dpkg is told to install without them.
dpkg --root="$root" --log=/dev/null --force-not-root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; exit 1; }

# Every library the program, its fetcher and its device module need directly comes from a
# package that Depends names.
program=$root/usr/bin/zeltrix-cdplayer
private=$root/usr/libexec/zeltrix-cdplayer
for file in "$program" "$private/zeltrix-fetch" "$private/zeltrix-devices.so"; do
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
