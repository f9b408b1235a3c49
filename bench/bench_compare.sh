#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The player side by side with the floors it is measured against: a bare Qt 6 window
# (bench_hello, built beside the player), the player's own window face with nothing behind it
# (bench_face: the same controls, fonts and pictures, built by the window's code, with no device,
# catalog, sound server or D-Bus) and paplay, each started in turn on a private virtual display
# and a private sound server, RUNS times over. What the player takes beyond the face is its own.
# Ours plays a one-track image of a 60-second tone, paplay the same tone as a WAV file. The same
# bare window, started with --step, repaints its label five times a second as the marquee does
# while a disc plays: the floor of any window that must do that.
#   bash bench/bench_compare.sh [build folder]      (RUNS=5 SPAN=30 by default)
# Figures, per run and as medians with their ratios:
#   exec -> window   from exec to the first paint of the first window (X DAMAGE), and the
#                    processor time the program had used by then (steadier on a busy machine)
#   exec -> sound    from exec to the first sound on the sink's monitor
#   RSS              resident memory 10 s after the start
#   CPU              processor time of every thread of the process over SPAN seconds, as a
#                    percentage of one core: playing with the window shown, playing with it
#                    minimised (done as a window manager does it: iconic and unmapped), and
#                    stopped, paused and with no disc (the door open).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
span=${SPAN:-30}
cmake --build "$build" --target zeltrix-cdplayer bench_hello bench_face launch_probe fake_wm >/dev/null

work=$(mktemp -d)
cleanup() {
    for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
    bash tests/sound/pulse-fixture.sh stop "$work/pulse" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
eval "$(bash tests/sound/pulse-fixture.sh start "$work/pulse" | grep '^PULSE_SERVER=')"
export PULSE_SERVER
monitor=zeltrix_test.monitor
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
    XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime ZELTRIX_CATALOG=$work/zeltrix.ini
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

sox -n -r 44100 -c 2 -b 16 -e signed-integer "$work/tone.wav" synth 60 sine 440 vol 0.25
printf 'FILE "tone.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"$work/tone.cue"

hello=("$build/bench/bench_hello")
face=("$build/bench/bench_face")
stepper=("$build/bench/bench_hello" --step)
ours=("$build/zeltrix-cdplayer" --device "$work/tone.cue")
player=(paplay "$work/tone.wav")
probe_binary=$build/bench/launch_probe
# The probe, tried again when the busy display turns it away.
probe() {
    local out attempt
    for attempt in 1 2 3; do
        if out=$("$probe_binary" "$@"); then
            echo "$out"
            return 0
        fi
        sleep 1
    done
    return 1
}
fake_wm=$build/bench/fake_wm

now_ns() { date +%s%N; }
# Processor time of all the process's threads, in ns.
cpu_ns() {
    local total=0 ran _
    for stat in /proc/"$1"/task/*/schedstat; do
        read -r ran _ <"$stat" 2>/dev/null && total=$((total + ran))
    done
    echo "$total"
}
# Percentage of one core the process used over the next $2 seconds.
cpu_over() {
    local pid=$1 seconds=$2 c0 t0 c1 t1
    c0=$(cpu_ns "$pid") t0=$(now_ns)
    sleep "$seconds"
    c1=$(cpu_ns "$pid") t1=$(now_ns)
    awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * c / t }'
}
rss_mib() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
sleep_until() { # seconds after the start time $1 (ns)
    local left
    left=$(awk -v s="$1" -v n="$(now_ns)" -v d="$2" 'BEGIN { x = d - (n - s) / 1e9; print (x > 0 ? x : 0) }')
    sleep "$left"
}
end_process() { kill -- "-$1" 2>/dev/null || true; wait_gone "$1"; }
# The probe has left, so the process is not ours to wait for: watch it become a zombie or go.
wait_gone() {
    while [ -e "/proc/$1" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; do
        sleep 0.05
    done
}
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
main_window() { xdotool search --onlyvisible --pid "$1" | head -n1; }
click() { # the middle of a control at x, y, width, height in the window's client area
    xdotool mousemove --window "$1" $(($2 + $4 / 2)) $(($3 + $5 / 2)) click 1
}

declare -A figures
add() { figures[$1]+="$2 "; }
median() {
    tr ' ' '\n' <<<"${figures[$1]:-}" | grep -v '^-*$' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A window with nothing behind it: the hello-world, (as "stepper") the same window stepping its
# label five times a second, as the marquee does while playing, or the player's face.
run_window() {
    local name=$1 line pid start
    shift
    start=$(now_ns)
    line=$(probe --window -- "$@")
    pid=$(field pid "$line")
    add "$name.window" "$(field window_ms "$line")"
    add "$name.window_cpu" "$(field window_cpu_ms "$line")"
    sleep_until "$start" 10
    add "$name.rss" "$(rss_mib "$pid")"
    add "$name.cpu" "$(cpu_over "$pid" "$span")"
    end_process "$pid"
}

run_paplay() {
    local line pid start
    start=$(now_ns)
    line=$(probe --sound "$monitor" -- "${player[@]}")
    pid=$(field pid "$line")
    add paplay.sound "$(field sound_ms "$line")"
    sleep_until "$start" 10
    add paplay.rss "$(rss_mib "$pid")"
    sleep_until "$start" 12
    add paplay.cpu "$(cpu_over "$pid" "$span")"
    end_process "$pid"
}

# Start times, memory and CPU while playing with the window shown, then stopped.
run_ours_shown() {
    local line pid start window
    start=$(now_ns)
    line=$(probe --window --sound "$monitor" -- "${ours[@]}")
    pid=$(field pid "$line")
    add ours.window "$(field window_ms "$line")"
    add ours.window_cpu "$(field window_cpu_ms "$line")"
    add ours.sound "$(field sound_ms "$line")"
    sleep_until "$start" 10
    add ours.rss "$(rss_mib "$pid")"
    sleep_until "$start" 12
    add ours.cpu_shown "$(cpu_over "$pid" "$span")"
    window=$(main_window "$pid")
    click "$window" 63 61 29 20 # MMStop
    sleep 2
    add ours.cpu_stopped "$(cpu_over "$pid" "$span")"
    end_process "$pid"
}

# CPU while playing minimised, then paused and with the door open, window shown.
run_ours_minimised() {
    local line pid window
    line=$(probe --window -- "${ours[@]}")
    pid=$(field pid "$line")
    # After the opening growth: a window that grows maps itself again.
    sleep 7
    window=$(main_window "$pid")
    "$fake_wm" iconify "$pid"
    sleep 2
    add ours.cpu_minimised "$(cpu_over "$pid" "$span")"
    "$fake_wm" restore "$pid"
    sleep 1
    click "$window" 34 61 29 20 # MMPause
    sleep 2
    add ours.cpu_paused "$(cpu_over "$pid" "$span")"
    click "$window" 212 61 29 20 # MMEject
    sleep 2
    add ours.cpu_nodisc "$(cpu_over "$pid" "$span")"
    end_process "$pid"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# One start of each first, so that every measured start finds the same warm caches.
for warm in hello face ours; do
    case $warm in
    hello) line=$(probe --window -- "${hello[@]}") ;;
    face) line=$(probe --window -- "${face[@]}") ;;
    ours) line=$(probe --window -- "${ours[@]}") ;;
    esac
    end_process "$(field pid "$line")"
done
for run in $(seq "$runs"); do
    run_window hello "${hello[@]}"
    run_window stepper "${stepper[@]}"
    run_window face "${face[@]}"
    run_paplay
    run_ours_shown
    run_ours_minimised
    echo "run $run done (load $(cut -d' ' -f1-3 /proc/loadavg))"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "figure                      values per run                          median"
for key in hello.window hello.window_cpu hello.rss hello.cpu stepper.cpu \
    face.window face.window_cpu face.rss face.cpu paplay.sound paplay.rss paplay.cpu \
    ours.window ours.window_cpu ours.sound \
    ours.rss ours.cpu_shown ours.cpu_minimised ours.cpu_stopped ours.cpu_paused ours.cpu_nodisc; do
    printf '%-27s %-40s %s\n' "$key" "${figures[$key]:-}" "$(median "$key")"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
echo
echo "ratios of medians (target)"
echo "exec->window   ours / hello-world:        $(ratio "$(median ours.window)" "$(median hello.window)") (<= 1.2)"
echo "CPU to window  ours / hello-world:        $(ratio "$(median ours.window_cpu)" "$(median hello.window_cpu)")"
echo "exec->window   ours / face:               $(ratio "$(median ours.window)" "$(median face.window)") (<= 1.1)"
echo "CPU to window  ours / face:               $(ratio "$(median ours.window_cpu)" "$(median face.window_cpu)")"
echo "exec->window   face / hello-world:        $(ratio "$(median face.window)" "$(median hello.window)")"
echo "exec->sound    ours / hello-world window: $(ratio "$(median ours.sound)" "$(median hello.window)") (<= 1.2)"
echo "exec->sound    ours / paplay:             $(ratio "$(median ours.sound)" "$(median paplay.sound)")"
echo "RSS            ours - hello-world:        $(awk -v a="$(median ours.rss)" -v b="$(median hello.rss)" 'BEGIN { printf "%.1f", a - b }') MiB (<= 5)"
echo "RSS            ours - face:               $(awk -v a="$(median ours.rss)" -v b="$(median face.rss)" 'BEGIN { printf "%.1f", a - b }') MiB"
echo "CPU shown      ours / paplay:             $(ratio "$(median ours.cpu_shown)" "$(median paplay.cpu)") (<= 1.3)"
echo "CPU shown      ours / (stepping window + paplay): $(ratio "$(median ours.cpu_shown)" "$(awk -v a="$(median stepper.cpu)" -v b="$(median paplay.cpu)" 'BEGIN { print a + b }')")"
echo "CPU minimised  ours / paplay:             $(ratio "$(median ours.cpu_minimised)" "$(median paplay.cpu)") (<= 1.1)"
echo "CPU stopped, paused, no disc:             $(median ours.cpu_stopped), $(median ours.cpu_paused), $(median ours.cpu_nodisc) % (< 0.05)"
