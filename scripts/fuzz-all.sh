#!/usr/bin/env bash
# Runs every fuzz target in turn (JOBS at a time, 2 by default), each for the
# same number of processor minutes, and ends with one line per target: its executions,
# processor time and whether it found anything:
#   scripts/fuzz-all.sh <minutes-per-target>
# A long soak, not part of scripts/test.sh: 30 minutes each is about three
# hours on two idle cores. Each run's log and corpus stay in the linux-fuzz tree
# (scripts/fuzz.sh tells where).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: scripts/fuzz-all.sh <minutes-per-target>" >&2; exit 2; }
minutes=$1
# The targets are the ones scripts/fuzz.sh knows: the labels of its seeds' case.
targets=$(grep -oE '^  [a-z_]+\)' "$root/scripts/fuzz.sh" | tr -d ' )')
(cd "$root" && cmake --preset linux-fuzz >/dev/null)
cmake --build "$root/build/linux-fuzz" -j "${JOBS:-2}" >/dev/null
export BUILD_DIR=$root/build/linux-fuzz
echo "$targets" | xargs -P "${JOBS:-2}" -I{} sh -c \
  "bash '$root/scripts/fuzz.sh' {} $minutes >/dev/null 2>&1 && echo '{}: no finding' || echo '{}: FOUND something (see its log)'"
logs=$root/build/linux-fuzz/fuzz-logs
for t in $targets; do
  execs=$(grep -a '^stat::number_of_executed_units' "$logs/$t.log" 2>/dev/null | awk '{print $2}' || true)
  cpu=$(grep -a '^cpu:' "$logs/$t.log" 2>/dev/null | awk '{printf "%.1f", ($2 + $5) / 60}' || true)
  echo "$t: ${execs:-?} executions, ${cpu:-?} CPU-minutes"
done
