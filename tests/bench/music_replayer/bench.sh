#!/usr/bin/env bash
# The replayer: ns per channel-tick on an 18-channel corpus song, with the
# trace hook unset and set (the hook must cost nothing measurable when unset).
#   bash tests/bench/music_replayer/bench.sh BUILD_DIR
set -euo pipefail
bin=${1:-build/linux}
echo "== row_step/tick_step: 18 channels, ns per channel-tick =="
"$bin/tests/bench/music_replayer/music-replayer-bench" --benchmark_min_time=0.5 \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_counters_tabular=true
