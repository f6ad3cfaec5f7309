#!/usr/bin/env bash
# Nothing the user has is lost, shown through the real program under Wine in
# its script mode (fix.exe --apply FILE [--backup] [--force]), every file's
# bytes compared before and after:
#   - two fixes in a row, each with --backup: the untouched original stays in
#     game.exe_backup, the first fix's file goes to game.exe_backup2;
#   - a growing patch on a 2 MiB disk: refused for want of room, or failed
#     cleanly; the file as it was, no partial backup, no new file left;
#   - the patcher on a read-only mount patches (it writes nothing beside itself);
#   - --force on a file that is not the original keeps its bytes in a backup;
#   - the user's own fix.exe_backup and t.bin_backup survive, and links of
#     those names are never written through;
#   - a file with the Unix execute bit keeps it after a BPS and an IPS patch;
#   - a chosen file that is a link is patched where it really is, the link kept;
#   - the patcher program alone says it carries no patch;
#   - a BPS patch that declares a 2^62-byte result is refused with the sizes;
#   - a signed patcher whose security directory is moved over its patch or its
#     check data is refused as damaged (and make-patcher --list says so).
set -euo pipefail
here=$(cd "$(dirname "$0")/../window" && pwd)
source "$here/checked_files.sh"
root_user=false
[ "$(id -u)" = 0 ] && root_user=true
mounts=()
immutable=()
cleanup() {
  cd /
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  for d in "${immutable[@]}"; do chattr -i "$d" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
skipped=0
skip() { echo "SKIP: $*"; skipped=$((skipped + 1)); }
unchanged() { printf 'Файл %s не изменён.' "$1"; }
# Exactly these entries stand in the folder, nothing else (no new file, no
# copy of the program, no partial backup).
only() {  # <folder> <entry>...
  local want got
  want=$(printf '%s\n' "${@:2}" | LC_ALL=C sort)
  got=$(ls -A "$1" | LC_ALL=C sort)
  [ "$want" = "$got" ] || { diff <(echo "$want") <(echo "$got") || true; fail "$1 holds other entries than these"; }
}
# Line numbers of two lines of out.txt: the first comes before the second.
in_order() {
  local a b
  a=$(grep -nxF -- "$1" out.txt | head -1 | cut -d: -f1)
  b=$(grep -nxF -- "$2" out.txt | head -1 | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || { cat out.txt; fail "\"$1\" does not come before \"$2\""; }
}
no_report() {
  ! grep -qE 'EInOutError|End of file' out.txt || { cat out.txt; fail "$1: the last-chance report's words"; }
}
free_bytes() { echo $(( $(stat -f -c '%a' "$1") * $(stat -f -c '%S' "$1") )); }

echo "=== two fixes in a row, each with --backup"
python3 - <<'PY'
import random
random.seed(31)
v1 = bytearray(random.getrandbits(8) for _ in range(256 * 1024))
v2 = bytearray(v1)
v2[1000:1008] = b"fix 1.0!"
v2[200000:200004] = b"\x90\x90\x90\x90"
v3 = bytearray(v2)
v3[1000:1008] = b"fix 1.1!"
v3 += b"appended by 1.1" * 100
for name, data in (("v1.bin", v1), ("v2.bin", v2), ("v3.bin", v3)):
    open(name, "wb").write(data)
PY
mkdir seq
"$make_patcher" --original v1.bin --modified v2.bin -o seq/fix10.exe --stub "$stub" >/dev/null || fail "make-patcher fix 1.0"
"$make_patcher" --original v2.bin --modified v3.bin -o seq/fix11.exe --stub "$stub" >/dev/null || fail "make-patcher fix 1.1"
cp v1.bin seq/game.exe
expect "fix 1.0" 0 "$(apply seq/fix10.exe --apply seq/game.exe --backup)" "Создана резервная копия файла: game.exe_backup"
in_order "Создана резервная копия файла: game.exe_backup" "Операция завершена!"
cmp seq/game.exe v2.bin && cmp seq/game.exe_backup v1.bin || fail "fix 1.0: files"
expect "fix 1.1" 0 "$(apply seq/fix11.exe --apply seq/game.exe --backup)" "Создана резервная копия файла: game.exe_backup2"
in_order "Создана резервная копия файла: game.exe_backup2" "Операция завершена!"
cmp seq/game.exe v3.bin || fail "fix 1.1: game.exe is not version 3"
cmp seq/game.exe_backup v1.bin || fail "fix 1.1: the untouched original in game.exe_backup was changed"
cmp seq/game.exe_backup2 v2.bin || fail "fix 1.1: game.exe_backup2 is not the fix 1.0 file"
only seq fix10.exe fix11.exe game.exe game.exe_backup game.exe_backup2

echo "=== a growing patch on a 2 MiB disk"
# A 1 MiB file that the patch grows to 1.5 MiB: the new file does not fit
# beside the original.
python3 - <<'PY'
import random
random.seed(32)
original = bytes(random.getrandbits(8) for _ in range(4096)) * 256
ips = bytearray(b"PATCH")
ips += (10).to_bytes(3, "big") + (5).to_bytes(2, "big") + b"grown"
grown = bytearray(original)
grown[10:15] = b"grown"
for k in range(8):
    at, run = len(original) + k * 65535, 65535
    ips += at.to_bytes(3, "big") + b"\x00\x00" + run.to_bytes(2, "big") + bytes([0x61 + k])
    grown[at:at + run] = bytes([0x61 + k]) * run
ips += b"EOF"
open("grow-original.bin", "wb").write(original)
open("grow.ips", "wb").write(ips)
open("grow-size", "w").write(str(len(grown)))
PY
mkdir small
if $root_user && mount -t tmpfs -o size=2m tmpfs small 2>/dev/null; then
  mounts+=("$work/small")
  cat "$stub" grow.ips > grow.exe
  cp grow-original.bin small/big.bin
  free=$(free_bytes small)
  code=$(apply grow.exe --apply small/big.bin --backup)
  [ "$code" = 1 ] || { cat out.txt; fail "2 MiB disk: exit code $code, wanted 1"; }
  room="Недостаточно места на диске: нужно $(cat grow-size) байт, свободно $free байт."
  if grep -qxF -- "$room" out.txt; then
    echo "refused before writing: $room"
  elif grep -qx 'Ошибка: .*' out.txt; then
    echo "failed while writing: $(grep -x 'Ошибка: .*' out.txt)"
  else
    cat out.txt; fail "2 MiB disk: neither \"$room\" nor a failure"
  fi
  grep -qxF -- "$(unchanged big.bin)" out.txt || { cat out.txt; fail "2 MiB disk: \"$(unchanged big.bin)\" not said"; }
  no_report "2 MiB disk"
  cmp small/big.bin grow-original.bin || fail "2 MiB disk: the file changed"
  only small big.bin
  umount small
else
  skip "no tmpfs can be mounted here (not root, or no permission)"
fi

echo "=== the patcher on a read-only mount"
mkdir ro
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o ro/fix.exe >/dev/null
read_only_by=""
if $root_user && mount --bind -o ro ro ro 2>/dev/null; then
  mounts+=("$work/ro")
  # Older mounts take the read-only flag only on a remount.
  if touch ro/probe 2>/dev/null; then
    rm -f ro/probe
    mount -o remount,bind,ro ro 2>/dev/null || true
  fi
  ! touch ro/probe 2>/dev/null && read_only_by="a read-only bind mount"
fi
if [ -z "$read_only_by" ] && $root_user && chattr +i ro 2>/dev/null; then
  immutable+=("$work/ro")
  read_only_by="an immutable folder (chattr +i)"
fi
if [ -n "$read_only_by" ]; then
  echo "read-only by $read_only_by"
  cp original.bin t.bin
  expect "read-only mount" 0 "$(apply ro/fix.exe --apply t.bin --backup)" "Операция завершена!"
  cmp t.bin modified.bin && cmp t.bin_backup original.bin || fail "read-only mount: the file not patched"
  only ro fix.exe
  rm -f t.bin t.bin_backup
else
  skip "no folder can be made read-only here (bind mount or chattr +i, as root)"
fi

echo "=== --force on a file that is not the original keeps it"
# It differs from the original only where the patch writes, so the patch
# makes the modified file of it; the user's bytes go to a backup all the same
# (without --backup), beside the user's own target.bin_backup.
mkdir force
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o force/fix.exe >/dev/null
printf '01XY456789abcdef' > force/target.bin
cp force/target.bin wrong-here.bin
printf 'the user kept this one' > force/target.bin_backup
cp force/target.bin_backup users-backup.bin
expect "forced" 0 "$(apply force/fix.exe --apply force/target.bin --force)" \
  "Создана резервная копия файла: target.bin_backup2"
grep -qxF "Файл будет сохранён в резервной копии рядом с ним." out.txt \
  || { cat out.txt; fail "forced: the question does not say the file is kept"; }
in_order "Создана резервная копия файла: target.bin_backup2" "Операция завершена!"
cmp force/target.bin modified.bin || fail "forced: not patched"
cmp force/target.bin_backup2 wrong-here.bin || fail "forced: the user's file is not in target.bin_backup2"
cmp force/target.bin_backup users-backup.bin || fail "forced: the user's target.bin_backup changed"
only force fix.exe target.bin target.bin_backup target.bin_backup2

echo "=== the user's own fix.exe_backup and t.bin_backup, as files and as links"
mkdir elsewhere
printf 'a file a link points at' > elsewhere/victim.bin
printf 'another file a link points at' > elsewhere/victim2.bin
cp elsewhere/victim.bin victim-before.bin
cp elsewhere/victim2.bin victim2-before.bin
# <case> <how fix.exe_backup stands> <how t.bin_backup stands>; file: the
# user's file; link: a link to a file elsewhere; dangling: a link to a name
# at which nothing stands.
while read -r case self_backup target_backup <&3; do
  echo "--- $case"
  rm -rf own elsewhere/absent*.bin
  mkdir own
  "$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o own/fix.exe >/dev/null
  cp original.bin own/t.bin
  place() {  # <how> <name> <user's text> <file elsewhere> <absent name>
    case $1 in
      file) printf '%s' "$3" > "own/$2" ;;
      link) ln -s "../elsewhere/$4" "own/$2" ;;
      dangling) ln -s "../elsewhere/$5" "own/$2" ;;
    esac
  }
  place "$self_backup" fix.exe_backup "the user's own fix.exe_backup" victim.bin absent-self.bin
  place "$target_backup" t.bin_backup "the user's own t.bin_backup" victim2.bin absent-target.bin
  before=$(cd own && for f in fix.exe_backup t.bin_backup; do
    if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f $(sha1sum < "$f")"; fi; done)
  expect "$case" 0 "$(apply own/fix.exe --apply own/t.bin --backup)" "Создана резервная копия файла: t.bin_backup2"
  cmp own/t.bin modified.bin || fail "$case: t.bin not patched"
  cmp own/t.bin_backup2 original.bin || fail "$case: t.bin_backup2 is not the original"
  [ ! -L own/t.bin_backup2 ] || fail "$case: the backup is a link"
  after=$(cd own && for f in fix.exe_backup t.bin_backup; do
    if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f $(sha1sum < "$f")"; fi; done)
  [ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") || true; fail "$case: the user's entries changed"; }
  cmp elsewhere/victim.bin victim-before.bin && cmp elsewhere/victim2.bin victim2-before.bin \
    || fail "$case: written through a link"
  [ -z "$(ls elsewhere/absent*.bin 2>/dev/null)" ] || fail "$case: a file was made through a dangling link"
  only own fix.exe fix.exe_backup t.bin t.bin_backup t.bin_backup2
  only elsewhere victim.bin victim2.bin
done 3<<'CASES'
the-users-files file file
links-to-files link link
dangling-links dangling dangling
CASES

echo "=== the Unix execute bit kept"
"$make_patcher" --original original.bin --modified modified.bin --format bps -o bps.exe --stub "$stub" >/dev/null \
  || fail "make-patcher the BPS patcher"
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o ips.exe >/dev/null
for kind in bps ips; do
  cp original.bin run.sh
  chmod 755 run.sh
  expect "$kind, execute bit" 0 "$(apply $kind.exe --apply run.sh)" "Операция завершена!"
  cmp run.sh modified.bin || fail "$kind, execute bit: not patched"
  mode=$(stat -c %a run.sh)
  [ "$mode" = 755 ] || fail "$kind, execute bit: the patched file's mode is $mode, it was 755"
  rm -f run.sh
done

echo "=== a chosen file that is a link"
# Patched where it really is: the link stays a link to the same file, the
# backup stands beside the real file, nothing is added beside the link.
for kind in bps ips; do
  rm -rf chosen shared
  mkdir chosen shared
  cp original.bin shared/v.bin
  ln -s ../shared/v.bin chosen/v.bin
  expect "$kind, a chosen link" 0 "$(apply $kind.exe --apply chosen/v.bin --backup)" \
    "Создана резервная копия файла: v.bin_backup"
  [ -L chosen/v.bin ] && [ "$(readlink chosen/v.bin)" = ../shared/v.bin ] || fail "$kind, a chosen link: the link is gone"
  cmp shared/v.bin modified.bin || fail "$kind, a chosen link: the file it points to is not patched"
  cmp shared/v.bin_backup original.bin || fail "$kind, a chosen link: the backup beside the real file is not the original"
  only chosen v.bin
  only shared v.bin v.bin_backup
done

echo "=== the patcher program alone"
mkdir bare
cp "$stub" bare/patcher.exe
cp original.bin bare/t.bin
expect "the program alone" 1 "$(apply bare/patcher.exe --apply bare/t.bin)" "Программа patcher.exe не содержит патча!"
grep -qxF -- "$(unchanged t.bin)" out.txt || { cat out.txt; fail "the program alone: \"$(unchanged t.bin)\" not said"; }
no_report "the program alone"
cmp bare/t.bin original.bin || fail "the program alone: t.bin changed"
cmp bare/patcher.exe "$stub" || fail "the program alone: the program changed"
only bare patcher.exe t.bin

echo "=== a BPS patch that declares a 2^62-byte result"
# One byte, then copies of the result's own bytes up to 2^62: a whole, valid
# patch a few dozen bytes long. Its result's CRC-32 is never reached.
PYTHONPATH=$here python3 - <<'PY'
import zlib
from bps_numbers import number, le32
source = open("original.bin", "rb").read()
size = 1 << 62
p = bytearray(b"BPS1") + number(len(source)) + number(size) + number(0)
p += number(((1 - 1) << 2) | 1) + b"Z"          # target read: one byte
left = size - 1
for length in (left // 2, left - left // 2):    # two target copies of the bytes before
    p += number(((length - 1) << 2) | 3) + number(0)
p += le32(zlib.crc32(source)) + le32(0)
p += le32(zlib.crc32(p))
open("huge.bps", "wb").write(p)
print("huge.bps: %d bytes" % len(p))
PY
mkdir huge
cat "$stub" huge.bps > huge/fix.exe
cp original.bin huge/t.bin
code=$(apply huge/fix.exe --apply huge/t.bin --backup)
[ "$code" = 1 ] || { cat out.txt; fail "2^62 bytes: exit code $code, wanted 1"; }
line=$(grep -x 'Недостаточно места на диске: нужно 4611686018427387904 байт, свободно [0-9]* байт\.' out.txt) \
  || { cat out.txt; fail "2^62 bytes: the sizes not said"; }
said=$(echo "$line" | sed 's/.*свободно \([0-9]*\) байт.*/\1/')
now=$(free_bytes huge)
# Other programs write to this disk too: the free space said is near what it is now.
[ $((said / 4)) -lt "$now" ] && [ "$now" -lt $((said * 4 + (1 << 30))) ] \
  || fail "2^62 bytes: $said bytes said to be free, $now free now"
grep -qxF -- "$(unchanged t.bin)" out.txt || { cat out.txt; fail "2^62 bytes: \"$(unchanged t.bin)\" not said"; }
cmp huge/t.bin original.bin || fail "2^62 bytes: t.bin changed"
only huge fix.exe t.bin

echo "=== a signed patcher whose security directory is moved over its payload"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/setup.sh installs it)"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 \
  -subj "/CN=Patcher test author" 2>/dev/null
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o checked.exe >/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Patcher test" -in checked.exe -out signed.exe >/dev/null \
  || fail "osslsigncode sign"
cp original.bin t.bin
expect "signed, as signed" 0 "$(apply signed.exe --apply t.bin)" "Операция завершена!"
cmp t.bin modified.bin || fail "signed, as signed: not patched"
# The directory's two fields rewritten (the signature's hash leaves them out):
# the table said to begin where the patch begins, or where its check data
# begin (just past the patch's end marker), and to run to the file's end.
python3 - "$(stat -c %s p.ips)" <<'PY'
import struct, sys
ips_size = int(sys.argv[1])
image = bytearray(open("signed.exe", "rb").read())
patch_at = image.index(b"\x00\x00\x00\x00PATCH") + 4
optional = struct.unpack_from("<I", image, 0x3C)[0] + 24
assert struct.unpack_from("<H", image, optional)[0] == 0x20B
security = optional + 112 + 4 * 8
for name, at in (("over-patch", patch_at), ("over-check-data", patch_at + ips_size)):
    forged = bytearray(image)
    struct.pack_into("<II", forged, security, at, len(forged) - at)
    open(name + ".exe", "wb").write(forged)
PY
for forged in over-patch over-check-data; do
  echo "--- $forged"
  cp original.bin t.bin
  expect "$forged" 1 "$(apply $forged.exe --apply t.bin)" "Патч повреждён и не может быть применён!"
  grep -qxF -- "$(unchanged t.bin)" out.txt || { cat out.txt; fail "$forged: \"$(unchanged t.bin)\" not said"; }
  cmp t.bin original.bin || fail "$forged: t.bin changed"
  [ ! -e t.bin_backup ] && [ -z "$(ls t.bin.*.tmp 2>/dev/null)" ] || fail "$forged: a file was left beside t.bin"
  "$make_patcher" --list $forged.exe > listed.txt 2>&1 || true
  grep -q '^defect: the patch is damaged: the security directory names a certificate table' listed.txt \
    || { cat listed.txt; fail "$forged: make-patcher --list does not call it damaged"; }
done

if [ "$skipped" -gt 0 ]; then
  echo "no-loss e2e: ok, but $skipped scenario(s) skipped"
  exit 77
fi
echo "no-loss e2e: ok"
