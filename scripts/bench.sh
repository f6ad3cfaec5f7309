#!/usr/bin/env bash
# Benchmarks, whole process, medians over repeated runs (hyperfine). Not part
# of the test command: these machines are shared, so read ratios against the
# peer measured in the same run, not absolute times.
#   scripts/bench.sh [patch] ...   (no argument: every benchmark)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${JOBS:-$(nproc)}"
bin=$root/build/linux
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
want=${*:-all}

if [[ $want == all || $want == *patch* ]]; then
  echo "== choose-file + patch on a 16 MiB target, against cp of the target =="
  "$bin/tests/bench/patch/patch-bench" gen "$work"
  cd "$work"
  hyperfine -N -w 2 -r 15 \
    -n cp "cp target.bin copy.bin" \
    -n records-32k "$bin/tests/bench/patch/patch-bench run records-32k.exe target.bin" \
    -n scattered "$bin/tests/bench/patch/patch-bench run scattered.exe target.bin" \
    -n runs-8m "$bin/tests/bench/patch/patch-bench run runs-8m.exe target.bin"
  cd "$root"
fi

for extra in tests/bench/*/bench.sh; do
  [ -f "$extra" ] || continue
  area=$(basename "$(dirname "$extra")")
  [ "$area" = patch ] && continue
  if [[ $want == all || $want == *$area* ]]; then bash "$extra" "$bin"; fi
done
