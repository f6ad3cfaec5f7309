#!/usr/bin/env bash
# Faults met by the real program under Wine, driven through its window by
# window-driver.exe (steps mode). Each scenario checks the exact messages,
# the exit code, and that nothing is lost:
#   - no room for the patched file (a small tmpfs, when this machine may mount
#     one): said before anything is written; the disk full while the patched
#     file is written (a file size limit on the Wine processes): the last-chance
#     report; the target as it was either way, no backup, no new file left;
#   - the target's folder not writable: nothing can be written beside the
#     target, so it is not patched and stays as it was;
#   - the user's own fix.exe_backup beside the program, a file or a link to a
#     file elsewhere: left as it is, nothing written through the link;
#   - the program file in a read-only folder: patched as from any other;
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
bound=()
cleanup() {
  for d in "${bound[@]}"; do umount "$d" 2>/dev/null || true; done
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
# A folder on a read-only mount (the folder bound onto itself read-only), as
# a disc or a share; else made unwritable as above.
mount_read_only() {
  if $root_user && mount --bind -o ro "$1" "$1" 2>/dev/null; then
    bound+=("$1")
    # Older mounts take the read-only flag only on a remount.
    if touch "$1/.probe" 2>/dev/null; then
      rm -f "$1/.probe"
      mount -o remount,bind,ro "$1" 2>/dev/null || true
    fi
    if ! touch "$1/.probe" 2>/dev/null; then
      echo "read-only by a bind mount"
      return 0
    fi
    rm -f "$1/.probe"
    umount "$1"
  fi
  protect "$1"
}
unmount_read_only() {
  if [ "${#bound[@]}" -gt 0 ] && [ "${bound[-1]}" = "$1" ]; then umount "$1"; else unprotect "$1"; fi
}

waiting='     Статус: ожидание...'
ready='     Статус: файл выбран!'
done_status='     Статус: выполнено!'
finished='Операция завершена!'
no_choice='Выберите оригинальный файл!'
error_status='     Статус: ошибка!'
made() { printf 'Создана резервная копия файла: %s_backup' "$1"; }

# The patch of most scenarios: data at 2, a run of four 0x7E at 8, data past
# the end at 18.
printf 'PATCH\x00\x00\x02\x00\x03ABC\x00\x00\x08\x00\x00\x00\x04\x7E\x00\x00\x12\x00\x02YZEOF' > "$work/p.ips"
original='0123456789abcdef'
printf '01ABC567~~~~cdef\x00\x00YZ' > "$work/expected.bin"
cat "$stub" "$work/p.ips" > "$work/fix.exe"
cd "$work"
fresh_target() { printf '%s' "$original" > "$1"; rm -f "$1_backup"; }
same_as_original() { cmp -s "$1" <(printf '%s' "$original"); }

echo "=== no room on the disk"
# A 64 KiB target whose patch rewrites 16 bytes and then grows it by twelve
# runs of 65535 bytes: the patched file does not fit beside the target on a
# 256 KiB file system, nor under a file size limit of 256 KiB.
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
original = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(65536))
ips = bytearray(b"PATCH")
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
full=$(stat -c %s big-expected.bin)
mkdir -p "$small"
left_as_it_was() {  # <what>
  cmp -s "$small/big.bin" big-original.bin || fail "$1: the target changed"
  [ "$(ls -A "$small")" = big.bin ] || fail "$1: left beside the target: $(ls -A "$small" | grep -vx big.bin | tr '\n' ' ')"
  [ ! -e bigfix.exe_backup ] || fail "$1: a copy of the program appeared beside it"
}
if $root_user && mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
  mounted=true
  echo "--- a 256 KiB tmpfs: no room, said before writing"
  cp big-original.bin "$small/big.bin"
  free=$(( $(stat -f -c '%a' "$small") * $(stat -f -c '%S' "$small") ))
  steps bigfix.exe "choose=$small/big.bin" status="$ready" backup patch \
    message="Недостаточно места на диске: нужно $full байт, свободно $free байт.\n\nФайл big.bin не изменён." \
    status="$error_status" close || fail "no room: the program's messages"
  left_as_it_was "no room"
  umount "$small"
  mounted=false
else
  skip "no tmpfs can be mounted here: no room on the disk is not tried"
fi
limit_kib=256
if (trap "" XFSZ; ulimit -f "$limit_kib" && dd if=/dev/zero of="$small/probe" bs=1k count=$((limit_kib + 8)) status=none) \
     2>/dev/null; then
  rm -f "$small/probe"
  skip "a file size limit does not hold here: the disk full while writing is not tried"
else
  rm -f "$small/probe"
  echo "--- a file size limit of $limit_kib KiB (ulimit -f): the writing fails part-way"
  cp big-original.bin "$small/big.bin"
  # The limit applies to every file the Wine processes write: start the
  # Wine server first, without the limit, so that it keeps its registry.
  WINEPREFIX=$PATCHER_WINE_PREFIX wineserver -p30 2>/dev/null || true  # or the running one (wine-session.sh)
  # Wine reports a write past the limit (EFBIG) as a general failure, 31,
  # where a full disk (ENOSPC) gives "Disk full".
  (trap '' XFSZ; ulimit -f "$limit_kib"; steps bigfix.exe "choose=$small/big.bin" status="$ready" backup patch \
    "report=I/O error 31") || fail "disk full while writing: the program's messages"
  left_as_it_was "disk full while writing"
fi

echo "=== the target's folder is not writable"
mkdir -p locked
fresh_target locked/target.bin
if protect locked; then
  # Nothing can be written beside the target: it is not patched.
  steps fix.exe choose=locked/target.bin status="$ready" backup patch "report=File access denied" \
    || fail "target's folder not writable"
  unprotect locked
  same_as_original locked/target.bin || fail "target's folder not writable: the target changed"
  [ "$(ls -A locked)" = target.bin ] || fail "target's folder not writable: left beside it: $(ls -A locked)"
  [ ! -e fix.exe_backup ] || fail "target's folder not writable: a copy of the program appeared"
else
  skip "this file system cannot make a folder unwritable for root (chattr +i)"
fi

echo "=== the user's own fix.exe_backup beside the program"
# <how it stands>: file, the user's own file (read-only); link, a link to a
# file elsewhere. Either is left as it is and never written through.
mkdir -p elsewhere
printf 'a file of the user, elsewhere' > elsewhere/kept.bin
cp elsewhere/kept.bin kept-before.bin
for how in file link; do
  echo "--- fix.exe_backup as a $how"
  fresh_target target.bin
  rm -f fix.exe_backup
  if [ $how = file ]; then
    printf 'the user keeps this under the name fix.exe_backup' > fix.exe_backup
    cp fix.exe_backup users-before.bin
    chmod a-w fix.exe_backup
  else
    ln -s elsewhere/kept.bin fix.exe_backup
  fi
  steps fix.exe choose=target.bin status="$ready" backup patch message="$(made target.bin)" \
    message="$finished" status="$done_status" close || fail "the user's fix.exe_backup ($how)"
  cmp -s target.bin expected.bin || fail "the user's fix.exe_backup ($how): target not patched"
  same_as_original target.bin_backup || fail "the user's fix.exe_backup ($how): backup differs from the original"
  if [ $how = file ]; then
    [ ! -L fix.exe_backup ] && cmp -s fix.exe_backup users-before.bin \
      || fail "the user's fix.exe_backup changed"
  else
    [ "$(readlink fix.exe_backup)" = elsewhere/kept.bin ] || fail "the link fix.exe_backup changed"
  fi
  cmp -s elsewhere/kept.bin kept-before.bin || fail "written through the link fix.exe_backup"
  chmod u+w fix.exe_backup 2>/dev/null || true
  rm -f fix.exe_backup
done

echo "=== the program file in a read-only folder"
mkdir -p ro
cp fix.exe ro/fix.exe
fresh_target target.bin
if mount_read_only "$work/ro"; then
  # The program reads its patch from its own file and writes nothing beside
  # itself: it patches as from any other folder.
  (cd ro && steps fix.exe choose=../target.bin status="$ready" backup patch message="$(made target.bin)" \
    message="$finished" status="$done_status" close) || fail "program in a read-only folder"
  unmount_read_only "$work/ro"
  cmp -s target.bin expected.bin || fail "program in a read-only folder: target not patched"
  same_as_original target.bin_backup || fail "program in a read-only folder: backup differs from the original"
  [ "$(ls -A ro)" = fix.exe ] || fail "program in a read-only folder: it holds $(ls -A ro)"
else
  skip "no read-only mount here, and this file system cannot make a folder unwritable for root (chattr +i)"
fi

echo "=== the target disappears between choosing and patching"
fresh_target target.bin
steps fix.exe choose=target.bin status="$ready" delete=target.bin backup patch "report=File not found" \
  || fail "target deleted before patching"
[ ! -e target.bin ] || fail "target deleted before patching: the program made a new one"
[ ! -e target.bin_backup ] || fail "target deleted before patching: a backup appeared"
[ -z "$(ls target.bin.*.tmp 2>/dev/null)" ] || fail "target deleted before patching: a new file was left"
[ ! -e fix.exe_backup ] || fail "target deleted before patching: a copy of the program appeared"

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
