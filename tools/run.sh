#!/usr/bin/env bash
# Builds the player and starts it on the bundled demo disc image (a virtual drive).
# Arguments are passed to the player, e.g. tools/run.sh /play
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
args=("$@")
[ -f build/demo/demo.cue ] && args=(--device build/demo/demo.cue "${args[@]}")
exec build/zeltrix-cdplayer "${args[@]}"
