#!/usr/bin/env bash
# The choose-file command on a 16 MiB target with and without check data,
# beside cp of the target (the floor: reading it once and writing it once).
#   bash tests/bench/choose/bench.sh <linux build dir>
set -euo pipefail
bin=$(cd "$1" && pwd)/tests/bench/choose/choose-bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" gen "$work"
cd "$work"
echo "== choose-file on a 16 MiB target: without and with check data, against cp of the target =="
hyperfine -N -w 2 -r 15 \
  -n cp "cp target.bin copy.bin" \
  -n choose-plain "$bin run plain.exe target.bin" \
  -n choose-checked "$bin run checked.exe target.bin"
