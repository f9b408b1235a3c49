#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private PulseAudio server for the sound tests: one null sink "zeltrix_test" fed by a silent
# stream (an idle null sink starts new streams late), reachable at unix:DIR/run/native.
#   pulse-fixture.sh start DIR   starts it (stopping a stale one first)
#   pulse-fixture.sh stop DIR    stops it and removes DIR
#   pulse-fixture.sh kill DIR    ends the server at once, as a crash would
#   pulse-fixture.sh start-closed DIR
#                                starts it reachable only at unix:DIR/run/control, so a test can
#                                listen before its player finds the server
#   pulse-fixture.sh open DIR    opens unix:DIR/run/native on a server started closed
# Everything, the client cookie included, stays inside DIR; it works as root too.
set -euo pipefail
action=${1:?start, stop or kill}
dir=${2:?a directory for the server}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/home/.config
export PULSE_RUNTIME_PATH=$dir/run/pulse PULSE_STATE_PATH=$dir/state
export PULSE_SERVER=unix:$dir/run/native PULSE_CLIENTCONFIG=$dir/client.conf

server_pid() { cat "$PULSE_RUNTIME_PATH/pid" 2>/dev/null || true; }

stop_server() {
    local signal=$1 pid
    if [ -f "$dir/keepalive.pid" ]; then
        kill "$(cat "$dir/keepalive.pid")" 2>/dev/null || true
        rm -f "$dir/keepalive.pid"
    fi
    pid=$(server_pid)
    [ -n "$pid" ] || return 0
    kill "-$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$PULSE_RUNTIME_PATH/pid"
}

case $action in
start | start-closed)
    socket=$dir/run/native
    [ "$action" = start-closed ] && socket=$dir/run/control
    export PULSE_SERVER=unix:$socket
    stop_server TERM
    rm -rf "$dir/run" "$dir/home" "$dir/state"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$PULSE_STATE_PATH"
    chmod 700 "$XDG_RUNTIME_DIR"
    echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
    args=(--daemonize=yes --exit-idle-time=-1 -n --use-pid-file=yes
        --log-target="file:$dir/pulse.log"
        --load="module-null-sink sink_name=zeltrix_test format=s16le rate=44100 channels=2 norewinds=1"
        --load="module-native-protocol-unix auth-anonymous=1 socket=$socket")
    # Root runs a per-user server only when asked not to run the system-wide one.
    [ "$(id -u)" -eq 0 ] && args+=(--system=no)
    pulseaudio "${args[@]}" </dev/null >>"$dir/pulse.log" 2>&1
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null
    pacat --playback --raw --format=s16le --rate=44100 --channels=2 -d zeltrix_test \
        /dev/zero </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/keepalive.pid"
    echo "PULSE_SERVER=$PULSE_SERVER"
    ;;
stop)
    stop_server TERM
    rm -rf "$dir"
    ;;
kill)
    stop_server KILL
    ;;
open)
    pactl -s "unix:$dir/run/control" load-module module-native-protocol-unix auth-anonymous=1 \
        "socket=$dir/run/native" >/dev/null
    ;;
*)
    echo "usage: $0 start|start-closed|open|stop|kill DIR" >&2
    exit 2
    ;;
esac
