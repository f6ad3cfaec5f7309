#!/usr/bin/env bash
# From an original and a modified file to a patcher, as an author works:
# make-patcher creates the patch and builds fix.exe; the window driver then
# chooses the original in fix.exe under Wine, ticks the backup box and
# patches. The target must equal the modified file byte for byte; the Windows
# build of make-patcher, finding patcher.exe beside it, makes the same file.
# Then the creation date: a stub filled with --date shows that date, an unfilled one
# the documented one.
set -euo pipefail
stub=$PATCHER_WIN64_DIR/src/app/patcher.exe
driver=$PATCHER_WIN64_DIR/tests/e2e/window/window-driver.exe
probe=$PATCHER_WIN64_DIR/tests/e2e/authoring/date-probe.exe
make_patcher=$PATCHER_BINARY_DIR/tools/make-patcher/make-patcher
for f in "$stub" "$driver" "$probe" "$make_patcher"; do
  [ -f "$f" ] || { echo "missing $f (build the win64 tree and make-patcher first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"

# A pair: 200 KiB of seeded bytes; the modified file has scattered changes, a
# run of one value, and 1000 bytes more at the end.
python3 - <<'PY'
import random
rng = random.Random(2026)
original = bytearray(rng.getrandbits(8) for _ in range(200 * 1024))
modified = bytearray(original)
for _ in range(300):
    modified[rng.randrange(len(modified))] ^= 0x5A
modified[50000:60000] = b"\xEE" * 10000
modified += bytes(rng.getrandbits(8) for _ in range(1000))
open("original.bin", "wb").write(original)
open("modified.bin", "wb").write(modified)
PY

"$make_patcher" --original original.bin --modified modified.bin --stub "$stub" -o fix.exe \
  --date "2/3/2024 4:05:06" || fail "make-patcher"
cp original.bin target.bin
run "$driver" demo fix.exe target.bin || fail "driving fix.exe"
cmp target.bin modified.bin || fail "the patched file differs from the modified file"
cmp target.bin_backup original.bin || fail "the backup differs from the original"
[ ! -e fix.exe_backup ] || fail "self copy left behind"

# make-patcher built for Windows makes the same patcher, byte for byte.
make_patcher_exe=$PATCHER_WIN64_DIR/tools/make-patcher/make-patcher.exe
if [ -f "$make_patcher_exe" ]; then
  mkdir tool
  cp "$stub" tool/patcher.exe
  cp "$make_patcher_exe" tool/make-patcher.exe
  run tool/make-patcher.exe --original original.bin --modified modified.bin -o fix-win.exe \
    --date "2/3/2024 4:05:06" || fail "make-patcher.exe under Wine"
  cmp fix.exe fix-win.exe || fail "make-patcher.exe made a different patcher"
fi

printf 'PATCHEOF' > empty.ips
"$make_patcher" "$probe" empty.ips -o dated.exe --date "12/31/2099 23:59:59" >/dev/null || fail "make-patcher (probe)"
dated=$(run ./dated.exe | tr -d '\r')
[ "$dated" = "12/31/2099 23:59:59" ] || fail "filled date: got '$dated'"
cp "$probe" plain.exe
plain=$(run ./plain.exe | tr -d '\r')
[ "$plain" = "11/7/2015 6:33:44" ] || fail "unfilled date: got '$plain'"
echo "authoring e2e: ok"
