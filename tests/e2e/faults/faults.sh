#!/usr/bin/env bash
# Faults met by the real program under Wine, driven through its window by
# window-driver.exe (steps mode). Each scenario checks the exact messages,
# the exit code, and that nothing is lost:
#   - disk full while the patch is applied (a small tmpfs when this machine
#     may mount one, else a file size limit on the Wine processes);
#   - the target's folder not writable: no target backup, patched all the same;
#   - a self copy left over from an earlier crash: replaced;
#   - the program file in a read-only folder: no self copy, nothing patched;
#   - the target deleted between choosing and patching;
#   - Japanese and emoji in the names of the program, its .txt and .xm and the
#     target (outside Windows-1251).
set -euo pipefail
stub=$PATCHER_WIN64_DIR/src/app/patcher.exe
driver=$PATCHER_WIN64_DIR/tests/e2e/window/window-driver.exe
tune=$PATCHER_BINARY_DIR/fixtures/xm/tune.xm
for f in "$stub" "$driver"; do
  [ -f "$f" ] || { echo "missing $f (build the win64 tree first)"; exit 1; }
done
root_user=false
[ "$(id -u)" = 0 ] && root_user=true
work=$(mktemp -d)
small=$work/small
mounted=false
protected=()
cleanup() {
  for d in "${protected[@]}"; do chattr -i "$d" 2>/dev/null || true; done
  if $mounted; then umount "$small" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
run() { bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
# A scenario this machine cannot set up: said at once, reported to ctest as a
# skip (exit 77) once every other scenario has passed.
skipped=0
skip() { echo "SKIP: $*"; skipped=$((skipped + 1)); }
steps() { run "$driver" steps "$@"; }

# A folder nothing can be created in. Root ignores permission bits, so as
# root the folder is made immutable (files already in it stay writable).
protect() {
  if $root_user; then
    chattr +i "$1" 2>/dev/null || return 1
    protected+=("$1")
  else
    chmod a-w "$1"
  fi
}
unprotect() {
  if $root_user; then chattr -i "$1"; else chmod u+w "$1"; fi
}

waiting='     Статус: ожидание...'
ready='     Статус: файл выбран!'
done_status='     Статус: выполнено!'
finished='Операция завершена!'
no_choice='Выберите оригинальный файл!'
made() { printf 'Создана резервная копия файла: %s_backup' "$1"; }
not_made() { printf 'Резервная копия файла %s_backup не создана!' "$1"; }

# The patch of most scenarios: data at 2, a run of four 0x7E at 8, data past
# the end at 18.
printf 'PATCH\x00\x00\x02\x00\x03ABC\x00\x00\x08\x00\x00\x00\x04\x7E\x00\x00\x12\x00\x02YZEOF' > "$work/p.ips"
original='0123456789abcdef'
printf '01ABC567~~~~cdef\x00\x00YZ' > "$work/expected.bin"
cat "$stub" "$work/p.ips" > "$work/fix.exe"
cd "$work"
fresh_target() { printf '%s' "$original" > "$1"; rm -f "$1_backup"; }
same_as_original() { cmp -s "$1" <(printf '%s' "$original"); }

echo "=== disk full while applying"
# A 64 KiB target whose patch rewrites 16 bytes in place and then grows it by
# twelve runs of 65535 bytes: the target, its backup and the growth do not
# fit on a 256 KiB file system, nor under a file size limit just above the
# program file's size (which the self copy must still fit under).
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
original = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(65536))
ips = bytearray(b"PATCH")
records = [(100, b"sixteen new byte")]
ips += (100).to_bytes(3, "big") + (16).to_bytes(2, "big") + b"sixteen new byte"
expected = bytearray(original)
expected[100:116] = b"sixteen new byte"
for k in range(12):
    at = 65536 + k * 65535
    value = 0x41 + k
    ips += at.to_bytes(3, "big") + b"\x00\x00" + (65535).to_bytes(2, "big") + bytes([value])
    expected[at:at + 65535] = bytes([value]) * 65535
ips += b"EOF"
open(os.path.join(work, "big-original.bin"), "wb").write(original)
open(os.path.join(work, "big-expected.bin"), "wb").write(expected)
open(os.path.join(work, "big.ips"), "wb").write(ips)
PY
cat "$stub" big.ips > bigfix.exe
mkdir -p "$small"
disk_full_by=""
# PATCHER_FAULTS_DISK_FULL=limit tries the file size limit even where a
# tmpfs could be mounted.
if [ "${PATCHER_FAULTS_DISK_FULL:-}" != limit ] && $root_user && mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
  mounted=true
  disk_full_by="a 256 KiB tmpfs"
else
  limit_kib=$(( $(stat -c %s bigfix.exe) / 1024 + 64 ))
  if (ulimit -f "$limit_kib" && dd if=/dev/zero of="$small/probe" bs=1k count=$((limit_kib + 8)) status=none) \
       2>/dev/null; then
    disk_full_by=none   # the limit does not hold here
  else
    disk_full_by="a file size limit of $limit_kib KiB (ulimit -f)"
  fi
fi
rm -f "$small/probe"
if [ "$disk_full_by" = none ]; then
  skip "neither a tmpfs mount nor a file size limit is available here"
else
  echo "full disk from $disk_full_by"
  cp big-original.bin "$small/big.bin"
  if $mounted; then
    steps bigfix.exe "choose=$small/big.bin" status="$ready" backup patch message="$(made big.bin)" \
      "report=Disk full" || fail "disk full: the program's messages"
  else
    # The limit applies to every file the Wine processes write: start the
    # Wine server first, without the limit, so that it keeps its registry.
    WINEPREFIX=$PATCHER_WINE_PREFIX wineserver -p30 2>/dev/null || true  # or the running one (wine-session.sh)
    # Wine reports a write past the limit (EFBIG) as a general failure, 31,
    # where a full disk (ENOSPC, as on the tmpfs) gives "Disk full".
    (trap '' XFSZ; ulimit -f "$limit_kib"; steps bigfix.exe "choose=$small/big.bin" status="$ready" backup patch \
      message="$(made big.bin)" "report=I/O error 31") || fail "disk full: the program's messages"
  fi
  cmp -s "$small/big.bin_backup" big-original.bin || fail "disk full: the target backup differs from the original"
  size=$(stat -c %s "$small/big.bin")
  full=$(stat -c %s big-expected.bin)
  [ "$size" -gt 65536 ] && [ "$size" -lt "$full" ] || fail "disk full: target size $size (original 65536, patched $full)"
  cmp -s "$small/big.bin" <(head -c "$size" big-expected.bin) \
    || fail "disk full: the target is not the patched bytes up to the failing one"
  echo "target: $size of $full bytes written, all of them the patch's; backup intact"
  [ -e bigfix.exe_backup ] || fail "disk full: the self copy went although the closing steps do not run"
  rm -f bigfix.exe_backup
  if $mounted; then umount "$small"; mounted=false; fi
fi

echo "=== the target's folder is not writable"
mkdir -p locked
fresh_target locked/target.bin
if protect locked; then
  steps fix.exe choose=locked/target.bin status="$ready" backup patch message="$(not_made target.bin)" \
    message="$finished" status="$done_status" close || fail "backup folder not writable"
  unprotect locked
  cmp -s locked/target.bin expected.bin || fail "backup folder not writable: target not patched"
  [ ! -e locked/target.bin_backup ] || fail "backup folder not writable: a backup appeared"
  [ ! -e fix.exe_backup ] || fail "backup folder not writable: self copy left behind"
else
  skip "this file system cannot make a folder unwritable for root (chattr +i)"
fi

echo "=== a self copy left over from an earlier crash"
fresh_target target.bin
printf 'left over from a crash, no patch in here' > fix.exe_backup
chmod a-w fix.exe_backup
steps fix.exe choose=target.bin status="$ready" backup patch message="$(made target.bin)" \
  message="$finished" status="$done_status" close || fail "left-over self copy"
cmp -s target.bin expected.bin || fail "left-over self copy: target not patched"
same_as_original target.bin_backup || fail "left-over self copy: backup differs from the original"
[ ! -e fix.exe_backup ] || fail "left-over self copy: not deleted after patching"

echo "=== the program file in a read-only folder"
mkdir -p ro
cp fix.exe ro/fix.exe
fresh_target target.bin
if protect ro; then
  # The self copy cannot be made: the choice ends with the message and the
  # program goes on waiting (it does not read a patch from elsewhere).
  (cd ro && steps fix.exe choose=../target.bin message="$(not_made fix.exe)" status="$waiting" patch \
    message="$no_choice" close) || fail "program in a read-only folder"
  unprotect ro
  same_as_original target.bin || fail "program in a read-only folder: target changed"
  [ ! -e ro/fix.exe_backup ] || fail "program in a read-only folder: a self copy appeared"
else
  skip "this file system cannot make a folder unwritable for root (chattr +i)"
fi

echo "=== the target disappears between choosing and patching"
fresh_target target.bin
steps fix.exe choose=target.bin status="$ready" delete=target.bin backup patch \
  message="$(not_made target.bin)" "report=File not found" || fail "target deleted before patching"
[ ! -e target.bin ] || fail "target deleted before patching: the program made a new one"
[ ! -e target.bin_backup ] || fail "target deleted before patching: a backup appeared"
rm -f fix.exe_backup

echo "=== names outside Windows-1251: Japanese and emoji"
dir='データ😀'
name='パッチ🎵'
target='ターゲット🎯.bin'
info='日本語のテキスト ✓ 🎶 и по-русски'
mkdir -p "$dir"
cp fix.exe "$dir/$name.exe"
printf '%s' "$info" > "$dir/$name.txt"
music=none
if [ -f "$tune" ]; then
  cp "$tune" "$dir/$name.xm"
  mkdir -p sound-home
  printf 'pcm.!default { type file; slave.pcm "null"; file "%s"; format "raw" }\n' "$work/capture.raw" \
    > sound-home/.asoundrc
  music=capture
else
  echo "note: no $tune (build the linux tree's music fixtures); the .xm companion is not tried"
fi
fresh_target "$dir/$target"
(cd "$dir" && HOME=$work/sound-home steps "$name.exe" caption="$name" info="$info" choose="$target" \
  status="$ready" backup patch message="$(made "$target")" message="$finished" status="$done_status" close) \
  || fail "names outside Windows-1251"
cmp -s "$dir/$target" expected.bin || fail "names outside Windows-1251: target not patched"
same_as_original "$dir/${target}_backup" || fail "names outside Windows-1251: backup differs from the original"
[ ! -e "$dir/$name.exe_backup" ] || fail "names outside Windows-1251: self copy left behind"
if [ "$music" = capture ]; then
  [ -s capture.raw ] || fail "names outside Windows-1251: the .xm companion was not played"
  # Music, not silence: some sample of the capture is far from zero.
  python3 - capture.raw <<'PY' || fail "names outside Windows-1251: the capture is silence"
import array, sys
a = array.array("h", open(sys.argv[1], "rb").read()[: 1 << 22])
sys.exit(0 if max((abs(v) for v in a), default=0) > 1000 else 1)
PY
  echo "the .xm companion played ($(stat -c %s capture.raw) bytes captured)"
fi

if [ "$skipped" -gt 0 ]; then
  echo "faults e2e: ok, but $skipped scenario(s) skipped"
  exit 77
fi
echo "faults e2e: ok"
