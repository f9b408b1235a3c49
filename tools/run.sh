#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the player and starts it on the bundled demo disc image (a virtual drive).
# Arguments go to the player, e.g. tools/run.sh /play
# The demo leaves the desktop as it was: the player runs with a configuration of its own in a
# temporary folder (its catalog, and the audio-CD registration it writes at exit, go there and
# are deleted afterwards). On a machine without a desktop it starts what the player needs
# itself: a virtual display (Xvfb) and a private sound server with a null sink, and says so.
# When the player ends, so does everything this script started, also on Ctrl+C.
# ZELTRIX_RUN_BUILD=DIR runs the player already built in DIR instead of building it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZELTRIX_RUN_BUILD:-}
if [ -z "$build" ]; then
    build=build
    bash tools/install-deps.sh
    cmake -S . -B build -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    # Only the player and the demo disc: the tests are built by tools/test.sh.
    cmake --build build -j"$(nproc)" --target zeltrix-cdplayer demo-disc
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltrix-run.XXXXXX")
xvfb_pid=
player_pid=
pulse_started=
cleanup() {
    trap - EXIT INT TERM HUP
    if [ -n "$player_pid" ]; then
        kill -TERM "$player_pid" 2>/dev/null || true
        wait "$player_pid" 2>/dev/null || true
    fi
    [ -n "$pulse_started" ] && bash tests/sound/pulse-fixture.sh stop "$work/pulse" || true
    if [ -n "$xvfb_pid" ]; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# A session without a desktop (a root shell, ssh) has no runtime folder; the player keeps its
# single-instance socket there. This is the folder Qt itself would fall back to.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=/tmp/runtime-$(id -un)
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # Xvfb picks a free display number and writes it to descriptor 3.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "Xvfb did not start." >&2; exit 1; }
    export DISPLAY=:$(head -n1 "$work/display")
    echo "No desktop: the player runs on the virtual display $DISPLAY (screenshot: import -display $DISPLAY -window root shot.png)."
fi
if ! pactl info >/dev/null 2>&1; then
    pulse_started=1
    eval "$(bash tests/sound/pulse-fixture.sh start "$work/pulse" | grep '^PULSE_SERVER=')"
    export PULSE_SERVER PULSE_CLIENTCONFIG=$work/pulse/client.conf
    echo "No sound server: the player plays into a private null sink (record it: PULSE_SERVER=$PULSE_SERVER parec -d zeltrix_test.monitor)."
fi

# In the background, so that the traps run as soon as a signal comes.
"$build/zeltrix-cdplayer" --device "$build/demo/demo.cue" "$@" &
player_pid=$!
status=0
wait "$player_pid" || status=$?
player_pid=
exit "$status"
