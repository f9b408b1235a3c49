#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How the player treats a real CD drive while it plays. The drive is the simulated one of
# tests/fakedrive/ with a real drive's read times (48x at most, a read of n sectors taking
# n / (75 x the selected speed) s); it serves an image of a few minutes of audio in four tracks
# and logs every command it answers. The player plays the disc from the start, capped at 4x (its
# default) and at 24x; cd-paranoia reads the whole disc at the drive's full speed, as the
# measure of a program that keeps the drive busy. Each run gets a fresh drive, so no speed
# chosen before carries over. The same player on the disc's image (a cue sheet played as a virtual
# drive) is the floor of its memory. The four take turns, RUNS times over.
#   bash bench/bench_drive.sh [build folder]      (RUNS=1 SPAN=90 by default)
# LOGS=DIR keeps each run's drive log there (as player-4x.1.log ...) to look at after.
# Figures, from the first read on, over SPAN seconds (cd-paranoia: until it ends; the image: from
# a second after its start):
#   busy reading     the share of that time the drive spent answering reads
#   read bursts      runs of reads with less than a second between them
#   longest rest     the longest time without a read, the end of the span included
#   other commands   commands that are not reads, per second (by kind below the table)
#   CPU              utime + stime of every thread, in % of one core (cd-paranoia: over its run)
#   memory           resident memory at the end of the span (cd-paranoia: its peak)
# and, below the table, how much more memory the player holds on the drive than on the image (a
# drive's sixteen seconds of read-ahead against an image's two among it).
# Then a scratch on a drive slow to fail (bench_scratch): for damaged stretches of 12 sectors,
# 200 sectors and a whole track, with the drive taking FAIL_MS (500) to give up on each damaged
# read, the silence heard per second of damage, the longest standstill of the clock and the time
# from Eject, given inside the damage, to the tray opening. SCRATCH=0 leaves it out.
set -euo pipefail
logs=${LOGS:+$(mkdir -p "$LOGS" && cd "$LOGS" && pwd)}
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-1}
span=${SPAN:-90}
cmake --build "$build" --target zeltrix-cdplayer zeltrix_fakedrive fakedrive-ctl bench_scratch \
    >/dev/null
fakedrive=$build/tests/fakedrive/libzeltrix_fakedrive.so
ctl=$build/tests/fakedrive/fakedrive-ctl

work=$(mktemp -d)
cleanup() {
    local pid
    # cd-paranoia runs under a subshell of its own, which would not pass a signal on.
    for pid in $(cat "$work"/*/paranoia.pid 2>/dev/null) $(jobs -p); do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    bash tests/sound/pulse-fixture.sh stop "$work/pulse" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

eval "$(bash tests/sound/pulse-fixture.sh start "$work/pulse" | grep '^PULSE_SERVER=')"
export PULSE_SERVER
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
    XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime ZELTRIX_CATALOG=$work/zeltrix.ini
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Long enough that the player is still playing when the span ends, whatever SPAN is: a disc
# that ended would rest the drive for good.
disc_seconds=$((span + 60 > 240 ? span + 60 : 240))
# Sweeping tones under a tremolo, so the samples change all the time as music does.
sox -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw "$work/disc.bin" \
    synth "$disc_seconds" sine 110-880 sine 165-1320 tremolo 3 40 vol 0.3
msf() { printf '%02d:%02d:00' $(($1 / 60)) $(($1 % 60)); }
{
    echo 'FILE "disc.bin" BINARY'
    for track in 1 2 3 4; do
        printf '  TRACK %02d AUDIO\n    INDEX 01 %s\n' "$track" \
            "$(msf $(((track - 1) * disc_seconds / 4)))"
    done
} >"$work/disc.cue"

# The drive's clock: the log's times are CLOCK_MONOTONIC.
now() { perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e 'printf "%.6f\n", clock_gettime(CLOCK_MONOTONIC)'; }
sleep_until() {
    sleep "$(awk -v e="$1" -v n="$(now)" 'BEGIN { d = e - n; print (d > 0 ? d : 0) }')"
}
ticks_per_second=$(getconf CLK_TCK)
# utime + stime of all the process's threads, in clock ticks; the name may hold spaces.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null || true; }

new_drive() {
    local dir=$work/drive$1
    "$ctl" "$dir" init
    "$ctl" "$dir" insert "$work/disc.cue"
    "$ctl" "$dir" maxspeed 48
    : >"$dir/log"
    echo "$dir"
}

reads='^(READ_CD|READ_CD_MSF|CDROMREADAUDIO)$'
first_read_in() { awk -v r="$reads" '$4 ~ r && (m == "" || $1 < m) { m = $1 } END { print m }' "$1"; }
# The start of the first read, waited for while the process $2 lives (a minute at most).
first_read() {
    local log=$1 pid=$2 deadline start
    deadline=$(($(date +%s) + 60))
    until start=$(first_read_in "$log") && [ -n "$start" ]; do
        if ! kill -0 "$pid" 2>/dev/null || [ "$(date +%s)" -gt "$deadline" ]; then
            echo "no read from the drive; the program said:" >&2
            cat "$(dirname "$log")"/*.out >&2 || true
            exit 1
        fi
        sleep 0.05
    done
    echo "$start"
}
# SIGTERM, then SIGKILL after five seconds: a player stuck on its way out must not hold up
# the runs after it.
end_process() {
    local pid=$1
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ] || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Figures from the drive's log between the times $2 and $3, as "name=value" lines. A read still
# going at the end counts up to the end.
summarise() {
    sort -k1,1g "$1" | awk -v from="$2" -v to="$3" -v r="$reads" '
        $1 < from || $1 >= to { next }
        $4 ~ r {
            end = $1 + $2 / 1000
            if (end > to) end = to
            busy += end - $1
            if (last == "" || $1 - last > 1) bursts++
            if (last != "" && $1 - last > rest) rest = $1 - last
            if (last == "" || end > last) last = end
            next
        }
        { others++; kind[$4]++ }
        END {
            length_ = to - from
            if (to - last > rest) rest = to - last
            printf "busy=%.1f\nbursts=%d\nrest=%.2f\nothers=%.2f\n", 100 * busy / length_, bursts, rest, others / length_
            printf "kinds="
            n = 0
            for (k in kind) printf "%s%s %.2f/s", (n++ ? ", " : ""), k, kind[k] / length_
            printf "%s\n", (n ? "" : "none")
        }'
}

declare -A figures
title() {
    case $1 in
    paranoia) echo cd-paranoia ;;
    image) echo "player, image" ;;
    *) echo "player $1" ;;
    esac
}
add() { figures[$1.$2]+="$3 "; }
value() { sed -n "s/^$1=//p" <<<"$2"; }
record_log() {
    local name=$1 log=$2 summary
    summary=$(summarise "$log" "$3" "$4")
    if [ -n "$logs" ]; then cp "$log" "$logs/$(title "$name" | tr ' ' -).$run.log"; fi
    add "$name" busy "$(value busy "$summary")"
    add "$name" bursts "$(value bursts "$summary")"
    add "$name" rest "$(value rest "$summary")"
    add "$name" others "$(value others "$summary")"
    kinds+=("$(title "$name") #$run: $(value kinds "$summary")")
}
declare -a kinds=()

run_player() {
    local name=$1 speed=$2 drive pid first cpu0 t0 cpu1 t1
    drive=$(new_drive "$name.$run")
    QT_QPA_PLATFORM=offscreen LD_PRELOAD=$fakedrive ZELTRIX_FAKEDRIVE_DIR=$drive \
        "$build/zeltrix-cdplayer" --offline --speed "$speed" /play /dev/sr0 >"$drive/player.out" 2>&1 &
    pid=$!
    first=$(first_read "$drive/log" "$pid")
    cpu0=$(cpu_ticks "$pid") t0=$(now)
    sleep_until "$(awk -v f="$first" -v s="$span" 'BEGIN { printf "%.6f", f + s }')"
    cpu1=$(cpu_ticks "$pid") t1=$(now)
    add "$name" span "$span"
    add "$name" cpu "$(awk -v c=$((cpu1 - cpu0)) -v hz="$ticks_per_second" -v t0="$t0" -v t1="$t1" \
        'BEGIN { printf "%.2f", 100 * c / hz / (t1 - t0) }')"
    add "$name" memory "$(awk -v k="$(status_kib "$pid" VmRSS)" 'BEGIN { printf "%.1f", k / 1024 }')"
    end_process "$pid"
    record_log "$name" "$drive/log" "$first" "$(awk -v f="$first" -v s="$span" \
        'BEGIN { printf "%.6f", f + s }')"
}

# The image has no drive log: its span starts once the player is up and playing.
run_image() {
    local name=image dir=$work/image.$run pid cpu0 t0 cpu1 t1
    mkdir -p "$dir"
    QT_QPA_PLATFORM=offscreen "$build/zeltrix-cdplayer" --offline /play "$work/disc.cue" \
        >"$dir/player.out" 2>&1 &
    pid=$!
    sleep 1
    cpu0=$(cpu_ticks "$pid") t0=$(now)
    sleep "$span"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the player on the image ended early; it said:" >&2
        cat "$dir/player.out" >&2
        exit 1
    fi
    cpu1=$(cpu_ticks "$pid") t1=$(now)
    add "$name" span "$span"
    add "$name" cpu "$(awk -v c=$((cpu1 - cpu0)) -v hz="$ticks_per_second" -v t0="$t0" -v t1="$t1" \
        'BEGIN { printf "%.2f", 100 * c / hz / (t1 - t0) }')"
    add "$name" memory "$(awk -v k="$(status_kib "$pid" VmRSS)" 'BEGIN { printf "%.1f", k / 1024 }')"
    end_process "$pid"
}

# cd-paranoia's own times come from a subshell that waits for it alone; its peak memory is
# watched from here while it runs.
run_paranoia() {
    local name=paranoia drive pid t0 t1 peak=0 kib first last
    drive=$(new_drive "$name.$run")
    t0=$(now)
    (
        LD_PRELOAD=$fakedrive ZELTRIX_FAKEDRIVE_DIR=$drive \
            cd-paranoia -d /dev/sr0 -r 1- /dev/null >"$drive/paranoia.out" 2>&1 &
        echo $! >"$drive/paranoia.pid"
        wait $! && echo 0 >"$drive/rc" || echo $? >"$drive/rc"
        times >"$drive/times"
    ) &
    until [ -s "$drive/paranoia.pid" ]; do sleep 0.01; done
    pid=$(cat "$drive/paranoia.pid")
    while kill -0 "$pid" 2>/dev/null; do
        kib=$(status_kib "$pid" VmHWM)
        if [ -n "$kib" ] && [ "$kib" -gt "$peak" ]; then peak=$kib; fi
        sleep 0.1
    done
    wait
    t1=$(now)
    rm "$drive/paranoia.pid"
    if [ "$(cat "$drive/rc")" != 0 ]; then
        echo "cd-paranoia failed:" >&2
        cat "$drive/paranoia.out" >&2
        exit 1
    fi
    first=$(first_read_in "$drive/log")
    if [ -z "$first" ]; then
        echo "cd-paranoia read nothing:" >&2
        cat "$drive/paranoia.out" >&2
        exit 1
    fi
    last=$(awk '{ e = $1 + $2 / 1000; if (e > m) m = e } END { printf "%.6f", m }' "$drive/log")
    add "$name" span "$(awk -v f="$first" -v l="$last" 'BEGIN { printf "%.1f", l - f }')"
    # The second line of "times": the children's user and system time, as 0m1.234s.
    add "$name" cpu "$(sed -n 2p "$drive/times" | awk -v t="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" '
        function seconds(x) { split(x, p, /[ms]/); return p[1] * 60 + p[2] }
        { printf "%.2f", 100 * (seconds($1) + seconds($2)) / t }')"
    add "$name" memory "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')"
    record_log "$name" "$drive/log" "$first" "$last"
}

median() {
    tr ' ' '\n' <<<"${figures[$1]:-}" | grep -v '^-*$' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
nth() { tr ' ' '\n' <<<"${figures[$1]:-}" | sed -n "${2}p"; }

echo "$(date '+%Y-%m-%d %H:%M %Z'): load before $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for run in $(seq "$runs"); do
    run_image
    run_player 4x 4
    run_player 24x 24
    run_paranoia
    echo "run $run done (load $(cut -d' ' -f1-3 /proc/loadavg))"
done
echo "$(date '+%Y-%m-%d %H:%M %Z'): load after $(cut -d' ' -f1-3 /proc/loadavg)"

labels=(span "span (s)" busy "busy reading (%)" bursts "read bursts" rest "longest rest (s)"
    others "other commands (/s)" cpu "CPU (% of one core)" memory "memory (MiB)")
header=$(printf '%-22s' figure)
players=(image 4x 24x paranoia)
for name in "${players[@]}"; do
    for run in $(seq "$runs"); do header+=$(printf ' %16s' "$(title "$name") #$run"); done
    if [ "$runs" -gt 1 ]; then header+=$(printf ' %16s' "$(title "$name") med."); fi
done
echo
echo "$header"
for ((i = 0; i < ${#labels[@]}; i += 2)); do
    key=${labels[i]}
    line=$(printf '%-22s' "${labels[i + 1]}")
    for name in "${players[@]}"; do
        for run in $(seq "$runs"); do
            figure=$(nth "$name.$key" "$run")
            line+=$(printf ' %16s' "${figure:--}")
        done
        if [ "$runs" -gt 1 ]; then line+=$(printf ' %16s' "$(median "$name.$key")"); fi
    done
    echo "$line"
done
echo
what=memory
if [ "$runs" -gt 1 ]; then what="memory (medians)"; fi
echo "$what over the player on the image:"
for name in 4x 24x; do
    awk -v d="$(median "$name.memory")" -v i="$(median image.memory)" -v t="$(title "$name")" \
        'BEGIN { printf "  %s: %+.1f MiB (%.2f x)\n", t, d - i, d / i }'
done
echo
echo "other commands by kind:"
printf '  %s\n' "${kinds[@]}"

if [ "${SCRATCH:-1}" != 0 ]; then
    echo
    echo "a scratch on a drive slow to fail:"
    LD_PRELOAD=$fakedrive "$build/bench/bench_scratch" 2> >(grep -v 'could not be read' >&2)
fi
