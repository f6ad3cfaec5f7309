#!/usr/bin/env bash
# The BPS apply from file to file on a patch that copies most of its source,
# against cp of the target in the same run (the floor: reading the target's
# size once and writing it once), with the peak memory of each (/usr/bin/time).
#   bash tests/bench/bps_apply/bench.sh <linux build dir> [MiB]     (default 1024)
# Each command runs twice in turn (the first pair warms the page cache);
# the second pair is reported. Needs three times the size free in TMPDIR.
# Beyond 4 GiB (not in the benchmark table: it takes minutes and 13 GiB):
#   bash tests/bench/bps_apply/bench.sh build/linux 4200
set -euo pipefail
bin=$(cd "$1" && pwd)/tests/bench/bps_apply/bps-apply-bench
mib=${2:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin" gen "$work" "$mib"
echo "== BPS apply of $mib MiB, copying most of the source, against cp of the target =="
ls -l patch.bps | awk '{print "patch: " $5 " bytes"}'
measure() {  # name, command...: wall seconds and peak resident KiB
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o time.txt "$@" 2>/dev/null
  read -r wall rss <time.txt
  printf '%-6s wall %6.2f s   peak memory %7d KiB\n' "$name" "$wall" "$rss"
  echo "$wall" >"$name.wall"
}
for pass in warm measured; do
  rm -f out.bin copy.bin
  if [ "$pass" = warm ]; then
    "$bin" run patch.bps source.bin out.bin 2>/dev/null
    cp target.bin copy.bin
    cmp -s out.bin target.bin || { echo "the result is not the target" >&2; exit 1; }
  else
    measure apply "$bin" run patch.bps source.bin out.bin
    measure cp cp target.bin copy.bin
  fi
done
awk -v a="$(cat apply.wall)" -v c="$(cat cp.wall)" 'BEGIN { printf "ratio  %.2fx cp (goal <= 1.50x)\n", a / c }'
