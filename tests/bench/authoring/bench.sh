#!/usr/bin/env bash
# Patch creation on 16 MiB pairs against `cmp -l` of the same pair (which
# reads both files too), whole process, medians (hyperfine), and the peak
# memory of each creation (GNU time). Output goes through a pipe: GNU cmp
# stops at the first difference when its output is /dev/null.
#   tests/bench/authoring/bench.sh <linux build dir>
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/tests/bench/authoring/authoring-bench-pairs" "$work"
cd "$work"
mp=$bin/tools/make-patcher/make-patcher
echo "== patch creation on 16 MiB pairs, against cmp -l of the same pair =="
for shape in records-32k scattered runs-8m; do
  hyperfine -N -i --output=pipe -w 1 -r 10 \
    -n "cmp -l $shape" "cmp -l original.bin $shape.bin" \
    -n "make-patcher $shape" "$mp --original original.bin --modified $shape.bin --ips-out $shape.ips"
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "$shape: peak memory %M KiB (the two files: 32768 KiB)" \
      "$mp" --original original.bin --modified "$shape.bin" --ips-out "$shape.ips" >/dev/null
  fi
  ls -l "$shape.ips" | awk -v s="$shape" '{print s ": patch " $5 " bytes"}'
done
