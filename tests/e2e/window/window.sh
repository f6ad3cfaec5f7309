#!/usr/bin/env bash
# The patcher's window under Wine, driven by window-driver.exe: the main path
# (layout, texts, fade, choose, patch with backup, About, close), the faults
# that end in the last-chance report, the program alone (no patch), and a
# read-only program file.
# Leaves a screenshot of the patched window in $PATCHER_BINARY_DIR.
set -euo pipefail
stub=$PATCHER_WIN64_DIR/src/app/patcher.exe
driver=$PATCHER_WIN64_DIR/tests/e2e/window/window-driver.exe
for f in "$stub" "$driver"; do
  [ -f "$f" ] || { echo "missing $f (build the win64 tree first)"; exit 1; }
done
work=$(mktemp -d)
cleanup() {
  chattr -i "$work/target.bin" 2>/dev/null || true
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT
run() { bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }

# Three records: data at 2, a run of four 0x7E at 8, data past the end at 18.
printf 'PATCH\x00\x00\x02\x00\x03ABC\x00\x00\x08\x00\x00\x00\x04\x7E\x00\x00\x12\x00\x02YZEOF' > "$work/p.ips"
original='0123456789abcdef'
printf '01ABC567~~~~cdef\x00\x00YZ' > "$work/expected.bin"
# The patcher as authors make it, with make-patcher when it is built.
make_patcher=$PATCHER_BINARY_DIR/tools/make-patcher/make-patcher
if [ -x "$make_patcher" ]; then
  "$make_patcher" "$stub" "$work/p.ips" -o "$work/fix.exe" >/dev/null
else
  cat "$stub" "$work/p.ips" > "$work/fix.exe"
fi
cd "$work"

echo "--- main path, with a screenshot"
printf '%s' "$original" > target.bin
shot=$PATCHER_BINARY_DIR/e2e-window.png
bash "$PATCHER_SOURCE_DIR/scripts/with-display.sh" bash -c '
  set -e
  PATCHER_WINE_DISPLAY=$DISPLAY PATCHER_SHOT_MARKER=shot-marker \
    bash "$1" "$2" "$3" main fix.exe target.bin > driver.log 2>&1 &
  pid=$!
  for i in $(seq 1 600); do [ -e shot-marker ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if [ -e shot-marker ]; then import -window root "$4"; touch shot-marker.done; fi
  wait $pid' _ "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$driver" "$shot" \
  || { cat driver.log; fail "main path"; }
cat driver.log
cmp target.bin expected.bin || fail "target not patched as expected"
cmp target.bin_backup <(printf '%s' "$original") || fail "target backup differs from the original"
[ ! -e fix.exe_backup ] || fail "self copy left behind"
[ -f "$shot" ] || fail "no screenshot"
colours=$(convert "$shot" -format %k info:)
[ "$colours" -gt 200 ] || fail "screenshot has only $colours colours: picture not shown?"
echo "screenshot: $shot ($colours colours)"

fault() {  # <program> <error text> [lock]
  printf '%s' "$original" > target.bin
  rm -f target.bin_backup
  run "$driver" fault "$1" target.bin "$2" ${3:-} || fail "fault with $1: $2"
  cmp target.bin <(printf '%s' "$original") || fail "target changed by a failed choice ($2)"
}

echo "--- read-only target"
printf '%s' "$original" > target.bin
chmod a-w target.bin
# Root writes to files without write permission: make the file immutable too.
read_only=true
if [ "$(id -u)" = 0 ] && ! chattr +i target.bin 2>/dev/null; then
  read_only=false
  echo "SKIP: this file system cannot make a file read-only for root"
  skipped=1
fi
if $read_only; then
  run "$driver" fault fix.exe target.bin "File access denied" || fail "read-only target"
  if [ "$(id -u)" = 0 ]; then chattr -i target.bin; fi
  cmp target.bin <(printf '%s' "$original") || fail "read-only target changed"
  [ ! -e fix.exe_backup ] || fail "read-only target: a copy of the program appeared beside it"
fi
chmod u+w target.bin

echo "--- target held open without sharing"
fault fix.exe "I/O error 32" lock

echo "--- cut patch"
head -c $(( $(stat -c %s p.ips) - 4 )) p.ips > cut.ips
cat "$stub" cut.ips > cut.exe
fault cut.exe "End of file"

echo "--- no patch: the program alone"
cp "$stub" nosig.exe
printf '%s' "$original" > target.bin
rm -f target.bin_backup
run "$driver" steps nosig.exe choose=target.bin \
  "message=Программа nosig.exe не содержит патча!\n\nФайл target.bin не изменён." \
  "status=     Статус: ошибка!" patch-enabled=0 close || fail "the program alone"
cmp target.bin <(printf '%s' "$original") || fail "the program alone: target changed"
[ ! -e nosig.exe_backup ] && [ ! -e target.bin_backup ] || fail "the program alone: a file appeared"
cmp nosig.exe "$stub" || fail "the program alone: the program file changed"

echo "--- close while the window fades in"
run "$driver" close-fading-in fix.exe || fail "close during the fade-in"

echo "--- read-only program file"
cp fix.exe ro.exe
chmod a-w ro.exe
printf '%s' "$original" > target.bin
rm -f target.bin_backup
run "$driver" main ro.exe target.bin || fail "read-only program file"
cmp target.bin expected.bin || fail "read-only program file: target not patched"
[ ! -e ro.exe_backup ] || fail "read-only program file: self copy left behind"

if [ "${skipped:-0}" -gt 0 ]; then
  echo "window e2e: ok, but the read-only target was skipped"
  exit 77  # ctest: skipped
fi
echo "window e2e: ok"
