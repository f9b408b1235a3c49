#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tools/run.sh on a machine without a desktop or sound server, in a home of its own: when the
# player ends (as logging out ends it), or the script itself is stopped, nothing the script
# started is left running, and the home's audio-CD default and entries are as they were.
#   run_script_leaves_nothing.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=${1:?the source folder}
build_dir=${2:?the build folder with the player and the demo disc}
work=$(mktemp -d)
# Everything run.sh starts inherits this; what still carries it afterwards survived.
mark=$$-$RANDOM-$RANDOM
survivors() {
    local file pid
    for file in $(grep -lzxs "ZELTRIX_RUN_TEST_MARK=$mark" /proc/[0-9]*/environ); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        echo "$pid $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
    done
}
cleanup() {
    local pid
    for pid in $(survivors | cut -d' ' -f1); do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/run.log" ] && sed 's/^/  run.sh: /' "$work/run.log" >&2
    exit 1
}
wait_for() {
    local what=$1 tries=600
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "$what"
        sleep 0.1
    done
}
# The title a running copy gives another copy; it has shown its disc once it marks a player.
title_of() {
    python3 - "$1" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(1)
s.connect(sys.argv[1])
s.sendall(b"TITLE?\n")
print(s.makefile("rb").readline().decode(errors="replace").strip())
EOF
}
shows_disc() { title_of "$1" | grep -q '^CD Player'; }

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime ZELTRIX_RUN_BUILD=$build_dir
export ZELTRIX_MUSICBRAINZ=off PULSE_CLIENTCONFIG=$work/client.conf
unset XDG_CONFIG_HOME XDG_DATA_HOME DISPLAY WAYLAND_DISPLAY PULSE_SERVER QT_QPA_PLATFORM
mkdir -p "$HOME/.config" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo "autospawn = no" >"$PULSE_CLIENTCONFIG" # no sound server: the script starts its own
list='[Default Applications]
x-content/audio-cdda=audacious.desktop;
'
printf '%s' "$list" >"$HOME/.config/mimeapps.list"

for ending in player script; do
    ZELTRIX_RUN_TEST_MARK=$mark bash "$source_dir/tools/run.sh" --offline >"$work/run.log" 2>&1 &
    run_pid=$!
    wait_for "the player did not start" sh -c "ls '$XDG_RUNTIME_DIR/zeltrix-cdplayer' | grep -qx '[0-9]*'"
    player=$(ls "$XDG_RUNTIME_DIR/zeltrix-cdplayer" | grep -x '[0-9]*' | head -n1)
    wait_for "the player did not show the demo disc" shows_disc "$XDG_RUNTIME_DIR/zeltrix-cdplayer/$player"
    grep -q "virtual display" "$work/run.log" || fail "no virtual display was started"
    grep -q "private null sink" "$work/run.log" || fail "no sound server was started"
    if [ "$ending" = player ]; then
        kill -TERM "$player"
    else
        kill -TERM "$run_pid"
    fi
    status=0
    wait "$run_pid" || status=$?
    if [ "$ending" = player ] && [ "$status" -ne 0 ]; then
        fail "run.sh ended with $status"
    fi
    left=$(survivors)
    [ -z "$left" ] || fail "still running after the $ending ended: $left"
    [ "$(cat "$HOME/.config/mimeapps.list")" = "${list%$'\n'}" ] ||
        fail "the home's mimeapps.list changed: $(cat "$HOME/.config/mimeapps.list")"
    [ ! -e "$HOME/.local/share/applications" ] || fail "the home got desktop entries"
done
echo "PASS"
