#!/usr/bin/env bash
# The mixer's inner loop: ns per voice-frame for 32 playing voices, with and
# without volume ramps, forward and ping-pong loops. Goal: below 1 ns.
#   bash tests/bench/music_mixer/bench.sh BUILD_DIR
set -euo pipefail
bin=${1:-build/linux}
echo "== mix_voices: 32 voices, ns per voice-frame =="
"$bin/tests/bench/music_mixer/music-mixer-bench" --benchmark_min_time=0.5 \
  --benchmark_counters_tabular=true
