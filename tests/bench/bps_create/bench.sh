#!/usr/bin/env bash
# BPS patch creation against xdelta3 (VCDIFF without secondary compression,
# `xdelta3 -e -9 -S none -s A B`) on pairs put together at bench time from
# what Debian has; nothing of ours is kept in the repository:
#   - two releases of libcrypto (libssl3) and of libpython3.11, downloaded with
#     `apt-get download` (the oldest and newest version apt knows);
#   - libLLVM 14 and 15 when both are installed (two major releases);
#   - a translation-style edit of a large system library (make_pairs.py);
#   - with --big, a 1 GiB pair with blocks moved, duplicated and dropped and
#     bytes changed here and there (make_pairs.py moves; several minutes).
# For each pair: the patch sizes, the processor time (user + system) and the
# peak resident memory of each creation (GNU time), their ratios and whether
# the goals are met: a patch and a time no larger than xdelta3's, memory at
# most twice the two files. Our patch is then applied by the program's BPS
# reader (outside the timed run) and must make the target.
#   tests/bench/bps_create/bench.sh <linux build dir> [--big]
# Lines starting with "ROW" are the table's rows for scripts/bench-table.py.
set -euo pipefail
bin=$(cd "$1" && pwd)
big=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
driver=$bin/tests/bench/bps_create/bps-create-bench
command -v xdelta3 >/dev/null || { echo "bench: xdelta3 is missing (scripts/setup.sh installs it)" >&2; exit 1; }
work=$(mktemp -d /tmp/bps-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# fetch <package> <file in the package> <name>: the oldest and newest version
# of the package as <name>-a and <name>-b; false when apt cannot get them.
fetch() {
  local pkg=$1 file=$2 name=$3 versions
  versions=$(apt-cache madison "$pkg" 2>/dev/null | awk -F'|' '{gsub(/ /, "", $2); print $2}' | sort -uV)
  [ "$(echo "$versions" | grep -c .)" -ge 2 ] || return 1
  local i=0
  for v in $(echo "$versions" | head -n 1) $(echo "$versions" | tail -n 1); do
    i=$((i + 1))
    mkdir -p "$work/deb$i"
    (cd "$work/deb$i" && apt-get download -q "$pkg=$v" >/dev/null 2>&1) || return 1
    dpkg-deb -x "$work"/deb$i/*.deb "$work/deb$i/x"
    cp "$work/deb$i/x/$file" "$work/$name-$([ $i = 1 ] && echo a || echo b)"
    rm -rf "$work/deb$i"
  done
}

# measure <name> <source> <target>
measure() {
  local name=$1 a=$2 b=$3
  /usr/bin/time -f "%U %S %M" -o "$work/ours.time" "$driver" "$a" "$b" "$work/$name.bps" >/dev/null
  /usr/bin/time -f "%U %S %M" -o "$work/xd3.time" xdelta3 -e -9 -S none -f -s "$a" "$b" "$work/$name.vcd"
  "$driver" --verify "$a" "$b" "$work/$name.bps" >/dev/null || { echo "bench: $name: the patch does not make the target" >&2; exit 1; }
  python3 - "$name" "$a" "$b" "$work" <<'PY'
import os, sys
name, a, b, work = sys.argv[1:5]
def times(path):
    u, s, m = open(path).read().split()[-3:]
    return float(u) + float(s), int(m)
ours_cpu, ours_kib = times(os.path.join(work, "ours.time"))
xd3_cpu, xd3_kib = times(os.path.join(work, "xd3.time"))
ours = os.path.getsize(os.path.join(work, name + ".bps"))
xd3 = os.path.getsize(os.path.join(work, name + ".vcd"))
files = os.path.getsize(a) + os.path.getsize(b)
print(f"== {name}: {os.path.getsize(a):,} -> {os.path.getsize(b):,} bytes")
print(f"   patch  ours {ours:,}  xdelta3 {xd3:,}  ({ours / xd3:.3f}x)")
print(f"   cpu    ours {ours_cpu:.2f} s  xdelta3 {xd3_cpu:.2f} s  ({ours_cpu / max(xd3_cpu, 0.01):.2f}x)")
print(f"   memory ours {ours_kib / 1024:.1f} MiB  xdelta3 {xd3_kib / 1024:.1f} MiB  (files {files / 2**20:.1f} MiB)")
rows = [
    (f"BPS {name}, patch bytes", f"{ours:,}", f"xdelta3 {xd3:,}", f"{ours / xd3:.3f}x", "<= 1.000x", ours <= xd3),
    (f"BPS {name}, processor s", f"{ours_cpu:.2f}", f"xdelta3 {xd3_cpu:.2f}",
     f"{ours_cpu / max(xd3_cpu, 0.01):.2f}x", "<= 1.00x", ours_cpu <= xd3_cpu),
    (f"BPS {name}, peak MiB", f"{ours_kib / 1024:.1f}", f"files {files / 2**20:.1f}",
     f"{ours_kib * 1024 / files:.2f}x files", "<= 2.00x", ours_kib * 1024 <= 2 * files),
]
for r in rows:
    print("ROW\t" + "\t".join(r[:5]) + "\t" + ("yes" if r[5] else "NO"))
PY
}

if fetch libssl3 usr/lib/x86_64-linux-gnu/libcrypto.so.3 libcrypto; then
  measure "libcrypto releases" "$work/libcrypto-a" "$work/libcrypto-b"
else
  echo "bench: two versions of libssl3 not available, skipped" >&2
fi
if fetch libpython3.11 usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0 libpython; then
  measure "libpython3.11 releases" "$work/libpython-a" "$work/libpython-b"
else
  echo "bench: two versions of libpython3.11 not available, skipped" >&2
fi
llvm=/usr/lib/x86_64-linux-gnu
if [ -f $llvm/libLLVM-14.so.1 ] && [ -f $llvm/libLLVM-15.so.1 ]; then
  measure "libLLVM 14 to 15" $llvm/libLLVM-14.so.1 $llvm/libLLVM-15.so.1
else
  echo "bench: libLLVM 14 and 15 not both installed, skipped" >&2
fi
# The translation-style edit of a big library (the first of a few common
# ones that is installed; else the largest program).
binary=""
for f in /usr/lib/x86_64-linux-gnu/libz3.so.4 /usr/lib/x86_64-linux-gnu/libclang-14.so.14* \
         /usr/lib/x86_64-linux-gnu/libicudata.so.72*; do
  [ -f "$f" ] && { binary=$f; break; }
done
[ -n "$binary" ] || binary=$(ls -S /usr/bin/* | head -n 1)
mkdir -p "$work/translation"
python3 "$here/make_pairs.py" translation "$binary" "$work/translation"
measure "translation of $(basename "$binary")" "$work/translation/a.bin" "$work/translation/b.bin"
rm -rf "$work/translation"
if [ "$big" = "--big" ]; then
  mkdir -p "$work/moves"
  python3 "$here/make_pairs.py" moves "$work/moves"
  measure "1 GiB moves and duplicates" "$work/moves/a.bin" "$work/moves/b.bin"
fi
