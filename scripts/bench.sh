#!/usr/bin/env bash
# Benchmarks in one table: each figure, the peer or floor measured beside it in
# the same run, the ratio, the goal and whether it is met. Not part of the test
# command: these machines are shared, so read the ratios against the peer, not
# absolute times.
#   scripts/bench.sh [songs|mixer|replayer|patch|authoring|bps|bps_apply|folder|stub] ...   (no argument: all)
# The stub's row reads build/win64 (cmake --preset win64 && cmake --build
# --preset win64). Each tests/bench/*/bench.sh prints its area's details.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${JOBS:-$(nproc)}" --target xm-render make-patcher music-mixer-bench \
  music-replayer-bench patch-bench choose-bench authoring-bench-pairs bps-create-bench bps-apply-bench folder-bench >/dev/null
python3 scripts/bench-table.py --build "$root/build/linux" --win64 "$root/build/win64" \
  --shared "${PATCHER_SHARED_DIR:-$root/../shared}" "$@"
