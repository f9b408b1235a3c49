#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the player and starts it on the bundled demo disc image (a virtual drive).
# Arguments go to the player, e.g. tools/run.sh /play
# On a machine without a desktop it starts what the player needs itself: a virtual display
# (Xvfb, :90) and a private sound server with a null sink, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the player and the demo disc: the tests are built by tools/test.sh.
cmake --build build -j"$(nproc)" --target zeltrix-cdplayer demo-disc

# A session without a desktop (a root shell, ssh) has no runtime folder; the player keeps its
# single-instance socket there. This is the folder Qt itself would fall back to.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=/tmp/runtime-$(id -un)
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export DISPLAY=:90
    if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
        Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
        sleep 1
    fi
    echo "No desktop: the player runs on the virtual display $DISPLAY (screenshot: import -display $DISPLAY -window root shot.png)."
fi
if ! pactl info >/dev/null 2>&1; then
    eval "$(bash tests/sound/pulse-fixture.sh start build/run-pulse | grep '^PULSE_SERVER=')"
    export PULSE_SERVER
    echo "No sound server: the player plays into a private null sink (record it: PULSE_SERVER=$PULSE_SERVER parec -d zeltrix_test.monitor)."
fi

exec build/zeltrix-cdplayer --device build/demo/demo.cue "$@"
