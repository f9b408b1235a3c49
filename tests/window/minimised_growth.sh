#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real player under a real window manager (openbox on its own Xvfb): a window started
# minimised, or minimised by the user while it grows to show its disc, stays minimised until
# the growth is over, and shows its full height when restored.
#   minimised_growth.sh PLAYER
set -euo pipefail
player=${1:?the player program}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Polls a condition for up to a minute: the machine may be busy building other tests.
wait_for() {
    local what=$1 tries=600
    shift
    until "$@" >/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "$what"
        sleep 0.1
    done
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
pids+=($!)
wait_for "Xvfb did not start" test -s "$work/display"
export DISPLAY=:$(head -n1 "$work/display")
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wait_for "openbox did not start" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
    XDG_RUNTIME_DIR=$work/runtime ZELTRIX_CATALOG=$work/zeltrix.ini ZELTRIX_MUSICBRAINZ=off \
    QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="zeltrix.window.debug=true"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Three silent minutes, written sparse.
truncate -s $((3 * 60 * 75 * 2352)) "$work/silence.bin"
printf 'FILE "silence.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n  TRACK 03 AUDIO\n    INDEX 01 02:00:00\n' >"$work/silence.cue"

# The player's top-level window that the window manager manages (it has a WM_STATE).
managed_window() {
    local w
    for w in $(xdotool search --pid "$1" 2>/dev/null); do
        xprop -id "$w" WM_STATE 2>/dev/null | grep -q "window state" && { echo "$w"; return 0; }
    done
    return 1
}
state_of() { xprop -id "$1" WM_STATE | sed -n 's/.*window state: //p'; }
grown() { grep -q "grown to its full height" "$1"; }
is_state() { [ "$(state_of "$1")" = "$2" ]; }

run() {
    local how=$1 log=$work/$1.log pid window
    local args=(--offline --device "$work/silence.cue")
    [ "$how" = started-minimised ] && args=(--minimized "${args[@]}")
    "$player" "${args[@]}" 2>"$log" &
    pid=$!
    pids+=("$pid")
    wait_for "$how: no managed window" managed_window "$pid"
    window=$(managed_window "$pid")
    if [ "$how" = minimised-while-growing ]; then
        wait_for "$how: the window never showed" is_state "$window" Normal
        grown "$log" && fail "$how: grown before it could be minimised"
        xdotool windowminimize "$window"
    fi
    wait_for "$how: not minimised" is_state "$window" Iconic
    wait_for "$how: never grew" grown "$log"
    [ "$(state_of "$window")" = Iconic ] || fail "$how: the growth restored the window"
    xdotool windowactivate "$window" 2>/dev/null || xdotool windowmap "$window"
    wait_for "$how: not restored" is_state "$window" Normal
    local height
    height=$(xwininfo -id "$window" | sed -n 's/.*Height: //p')
    [ "$height" -gt 200 ] || fail "$how: restored at $height pixels, not grown"
    kill "$pid"
    echo "PASS: $how (restored at $height pixels)"
}

run started-minimised
run minimised-while-growing
