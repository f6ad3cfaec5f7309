#!/usr/bin/env bash
# Builds every configuration and runs every test: native unit tests, the same
# under ASan+UBSan and (for the player's thread) TSan, the end-to-end tests of
# the real .exe under Wine, and a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}

bash scripts/setup.sh

step() { printf '\n=== %s ===\n' "$*"; }

step "win64 build (the patcher stub and the e2e driver)"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"

step "linux: unit tests and e2e under Wine"
cmake --preset linux -DPATCHER_WIN64_DIR="$root/build/win64" >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

step "linux-asan: unit tests under ASan+UBSan"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$jobs"
ctest --preset linux-asan -j "$jobs"

step "linux-tsan: the player's thread under TSan"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$jobs"
ctest --preset linux-tsan -j "$jobs" -L tsan --no-tests=error

step "linux-fuzz: short runs of every fuzz target"
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$jobs"
ctest --preset linux-fuzz -L fuzz --no-tests=error

step "all tests passed"
