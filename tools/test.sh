#!/usr/bin/env bash
# Builds the player and passes every test: the normal build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a bounded time.
# ZELTRIX_QUICK=1 runs the normal build's tests only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
configure() { cmake -S . -B "$1" -G Ninja -Wno-dev "${@:2}" >/dev/null; }

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

[ "${ZELTRIX_QUICK:-0}" = 1 ] && exit 0

echo "== sanitizer build (ASan+UBSan)"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZELTRIX_SANITIZE=ON -DZELTRIX_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== fuzzing (libFuzzer, ${ZELTRIX_FUZZ_SECONDS:-30} s per target)"
CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTRIX_FUZZ=ON \
    -DZELTRIX_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target fuzz_targets
for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    corpus="tests/fuzz/corpus/$(basename "$target")"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    "$target" -max_total_time="${ZELTRIX_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=0 "$work" 2>&1 | tail -n 3
    rm -rf "$work"
done
echo "fuzzing: 0 crashes"
