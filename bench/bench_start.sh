#!/usr/bin/env bash
# How fast the player shows its window, and how much memory it holds while playing the demo
# disc. Needs a display and a sound server; run without them, it starts private ones.
#   bash bench/bench_start.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; bash tests/sound/pulse-fixture.sh stop "$work/pulse" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:91
    Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
    until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done
fi
if ! pactl info >/dev/null 2>&1; then
    eval "$(bash tests/sound/pulse-fixture.sh start "$work/pulse" | grep '^PULSE_SERVER=')"
    export PULSE_SERVER
fi
export ZELTRIX_CATALOG=$work/zeltrix.ini XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

runs=10
total=0
for _ in $(seq $runs); do
    start=$(date +%s%N)
    "$build/zeltrix-cdplayer" --device "$build/demo/demo.cue" >/dev/null 2>&1 &
    pid=$!
    # xdotool's own --sync polls only twice a second: ask in a tight loop instead
    until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "the player ended before it showed a window" >&2; exit 1; }
    done
    end=$(date +%s%N)
    total=$((total + (end - start) / 1000))
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
echo "start to visible window: $((total / runs / 1000)) ms (mean of $runs)"

"$build/zeltrix-cdplayer" --device "$build/demo/demo.cue" >/dev/null 2>&1 &
pid=$!
sleep 10 # the disc loads and plays
echo "resident memory while playing: $(awk '/VmRSS/ {print int($2 / 1024)}' /proc/$pid/status) MB"
kill "$pid"
