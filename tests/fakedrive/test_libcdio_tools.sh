#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# libcdio's own tools, and the probe's in-process checks, against the simulated drive.
# usage: test_libcdio_tools.sh FAKEDRIVE-CTL LIBRARY PROBE
set -euo pipefail
ctl=$1 lib=$2 probe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# Runs a command against the drive; the library comes first so it sees the calls before anyone.
drive() { LD_PRELOAD="$lib${LD_PRELOAD:+:$LD_PRELOAD}" ZELTRIX_FAKEDRIVE_DIR="$work/fd" "$@"; }
expect() { grep -qF -- "$2" <<<"$1" || fail "expected '$2' in: $3"; }

"$probe" mkdisc "$work"
"$ctl" "$work/fd" init
"$ctl" "$work/fd" insert "$work/disc.cue"

info=$(drive cd-info --no-header --no-device-info -C /dev/sr0 2>&1)
expect "$info" "CD-ROM Track List (1 - 3)" "cd-info -C /dev/sr0"
expect "$info" "  2: 00:04:00  000150 audio" "cd-info -C /dev/sr0"
expect "$info" "170: 00:08:00  000450 leadout" "cd-info -C /dev/sr0"
expect "$info" "TITLE: Tone Album" "cd-info -C /dev/sr0"
expect "$info" "PERFORMER: Test Band" "cd-info -C /dev/sr0"
expect "$info" "$(printf 'CD-TEXT for Track  2:\n\tTITLE: Second Tone\n\tPERFORMER: Bob')" \
    "cd-info -C /dev/sr0"

# No device named: libcdio has to find the drive itself.
info=$(drive cd-info --no-header --no-device-info 2>&1)
expect "$info" "CD location   : /dev/sr0" "cd-info without a device"
expect "$info" "  3: 00:06:00  000300 audio" "cd-info without a device"

# The same disc from a WAVE file and a second BINARY file.
"$ctl" "$work/fd" swap "$work/split.cue"
info=$(drive cd-info --no-header --no-device-info -C /dev/sr0 2>&1)
expect "$info" "170: 00:08:00  000450 leadout" "cd-info on split.cue"
expect "$info" "TITLE: Third Tone" "cd-info on split.cue"

if command -v cd-paranoia >/dev/null; then
    (cd "$work" && drive cd-paranoia -q -d /dev/sr0 -r 2 "$work/track2.raw") ||
        fail "cd-paranoia of track 2"
    dd if="$work/disc.bin" of="$work/track2.bin" bs=2352 skip=150 count=150 status=none
    cmp -s "$work/track2.bin" "$work/track2.raw" || fail "cd-paranoia's track 2 differs from the BIN"
    # Over a bad patch paranoia gets medium errors and cannot give back the BIN's bytes.
    "$ctl" "$work/fd" bad 200-203
    : >"$work/fd/log"
    if (cd "$work" && drive cd-paranoia -q -d /dev/sr0 -r 2 "$work/bad.raw" 2>/dev/null) &&
        cmp -s "$work/track2.bin" "$work/bad.raw"; then
        fail "cd-paranoia read over bad sectors without a flaw"
    fi
    grep -q ' READ_CD .* errno=EIO,sense=3/11/05$' "$work/fd/log" ||
        fail "no medium error in the log"
    "$ctl" "$work/fd" bad -
else
    echo "cd-paranoia is not installed: its checks are left to the probe's libcdio-paranoia run"
fi
"$ctl" "$work/fd" swap "$work/disc.cue"

for scenario in libcdio analog errors unplug eject; do
    env -u ZELTRIX_FAKEDRIVE_DIR LD_PRELOAD="$lib${LD_PRELOAD:+:$LD_PRELOAD}" \
        "$probe" "$scenario" "$work/fd" "$work/disc.bin" || fail "probe $scenario"
done

grep -q ' READ_CD lsn=150 n=[0-9]* ok$' "$work/fd/log" || fail "no READ_CD in the log"
[ "$failed" -eq 0 ] && echo "all checks passed"
exit "$failed"
