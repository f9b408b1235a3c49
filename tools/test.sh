#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the player and passes every test: the release build (what is installed and packed),
# every test under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and each fuzz target for a bounded time. ZELTRIX_QUICK=1 runs the whole suite
# in the normal build only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
configure() { cmake -S . -B "$1" -G Ninja -Wno-dev "${@:2}" >/dev/null; }
passed=0
failed=0
# Each phase's time on the log, so the slow part of a run is plain to see.
phase_started=$SECONDS
phase_done() {
    echo "-- phase took $((SECONDS - phase_started)) s (total $SECONDS s)"
    phase_started=$SECONDS
}
# Runs ctest in a build folder (further arguments go to ctest) and adds its counts to the totals.
run_ctest() {
    local log
    log=$(mktemp)
    set +e
    ctest --test-dir "$1" --output-on-failure -j"$jobs" "${@:2}" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    set -e
    local line total bad
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n 1)
    rm -f "$log"
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + ${total:-0} - ${bad:-0}))
    failed=$((failed + ${bad:-0}))
    [ "$rc" -eq 0 ] || { echo "tests: $passed passed, $((failed > 0 ? failed : 1)) failed"; exit 1; }
}

# The release build is built as the Debian package is (debian/rules: Debian's hardening, only
# what is installed), with the demo disc and the benchmarks besides, and runs the tests of what
# is installed and linked, and the lintian check of the source package (the binary package is
# checked by dist/check-package.sh, by hand). The whole suite runs once, in the sanitizer build
# below.
release_tests='^(dist_.*|layering_(player|face|curl).*|spdx_headers)$'
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTRIX_DEB_HARDENING=ON \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
release_targets=(installed demo-disc)
[ "${ZELTRIX_QUICK:-0}" = 1 ] || release_targets+=(benchmarks)
cmake --build build -j"$jobs" --target "${release_targets[@]}"

if [ "${ZELTRIX_QUICK:-0}" = 1 ]; then
    # The quick check: the whole suite in the normal build, nothing else.
    cmake --build build -j"$jobs"
    run_ctest build
    echo "tests: $passed passed, $failed failed"
    exit 0
fi
# The tests mostly wait on real time (a sound server, a drive that plays as fast as it plays), so
# the next tree builds beside them at the lowest priority, and the tests keep the cores whenever
# they need them.
background_log=$(mktemp)
background_pid=
in_background() {
    ( set -e; "$@" ) >"$background_log" 2>&1 &
    background_pid=$!
}
# A run that stops early ends the build beside it too.
end_tree() {
    local child
    for child in $(pgrep -P "$1"); do end_tree "$child"; done
    kill "$1" 2>/dev/null || true
}
trap '[ -z "$background_pid" ] || end_tree "$background_pid"' EXIT
await_background() {
    if ! wait "$background_pid"; then
        tail -n 60 "$background_log"
        echo "tests: $passed passed, $((failed + 1)) failed (a build did not finish)"
        exit 1
    fi
    background_pid=
}

# Line tables are all a sanitizer's report needs: -g1 compiles a quarter faster than -g.
sanitizer_options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
    -DZELTRIX_BENCH=OFF)
configure build-asan "${sanitizer_options[@]}" -DZELTRIX_SANITIZE=ON
in_background nice -n 19 cmake --build build-asan -j"$jobs"
run_ctest build -R "$release_tests"
phase_done

echo "== sanitizer build (ASan+UBSan): every test, the fuzz targets' corpora replayed"
await_background
phase_done
tsan_tests=(tst_digitaldriver tst_samplering tst_drivesource tst_drivediscs tst_analogdriver tst_realdrive tst_realdiscs
    tst_catalog tst_catalogwriters tst_instanceguard)
build_tsan_and_fuzz() {
    configure build-tsan "${sanitizer_options[@]}" -DZELTRIX_TSAN=ON
    nice -n 19 cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
    CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTRIX_FUZZ=ON \
        -DZELTRIX_BENCH=OFF
    nice -n 19 cmake --build build-fuzz -j"$jobs" --target fuzz_targets
}
in_background build_tsan_and_fuzz
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    run_ctest build-asan -E '^(dist_install|dist_debian_source)$'
phase_done

echo "== thread sanitizer (the drivers' reader, drive, sound server and caller threads; the instance guard)"
# These run every thread the program starts itself. Left out: the names and MPRIS control tests
# (no thread), and the tests whose other threads are Qt's own (QtDBus's in tst_mprisprogram,
# QtGui's fill pool in the window tests): Qt is built without TSan, so its hand-overs read as races.
await_background
# The tests start the sound server's script and parec from a process with threads.
TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    run_ctest build-tsan -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
phase_done

echo "== fuzzing (libFuzzer, ${ZELTRIX_FUZZ_SECONDS:-15} s per target)"
# One fuzzer is one busy core: two run at a time, each reporting into a file of its own.
fuzz_results=$(mktemp -d)
fuzz_one() {
    local target=$1 name work log
    name=$(basename "$target")
    work=$(mktemp -d)
    [ -d "tests/fuzz/corpus/$name" ] && cp -r "tests/fuzz/corpus/$name"/. "$work"/
    log=$(mktemp)
    if "$target" -max_total_time="${ZELTRIX_FUZZ_SECONDS:-15}" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$work/" "$work" >"$log" 2>&1; then
        echo "$name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1)s, no crash" \
            >"$fuzz_results/$name.passed"
    else
        { tail -n 40 "$log"; echo "$name: FAILED"; } >"$fuzz_results/$name.failed"
    fi
    rm -rf "$work" "$log"
}
for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$target" &
done
wait
for result in "$fuzz_results"/*; do
    cat "$result"
    case $result in
    *.passed) passed=$((passed + 1)) ;;
    *) failed=$((failed + 1)) ;;
    esac
done
rm -rf "$fuzz_results" "$background_log"
phase_done

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
