#!/usr/bin/env bash
# A patcher that carries a BPS patch (the stub followed by the patch), through
# its real window under Wine, on a file over 16 MiB: the original is patched
# and kept as the backup (and patched by a patcher make-patcher made from the
# pair), a file already patched is refused, a wrong file brings the warning
# (No: nothing written; Yes: the result is not what the patch makes, so the
# file stays as it was); a disk without room for the new file changes nothing.
set -euo pipefail
source "$(dirname "$0")/checked_files.sh"
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH=$here python3 - <<'EOF'
from bps_numbers import number, le32
import random
random.seed(23)
original = bytearray(random.getrandbits(8) for _ in range(4096)) * (20 * 256)  # 20 MiB
modified = bytearray(original)
modified[17 << 20:(17 << 20) + 6] = b"FIXED!"
wrong = bytearray(original)
wrong[100] ^= 1

import zlib
at, end = 17 << 20, (17 << 20) + 6
p = bytearray(b"BPS1") + number(len(original)) + number(len(modified)) + number(0)
p += number(((at - 1) << 2) | 0)                      # source read up to the change
p += number(((end - at - 1) << 2) | 1) + modified[at:end]  # the new bytes
p += number(((len(modified) - end - 1) << 2) | 0)     # source read to the end
p += le32(zlib.crc32(original)) + le32(zlib.crc32(modified))
p += le32(zlib.crc32(p))
open("fix.bps", "wb").write(p)
open("original.bin", "wb").write(original)
open("modified.bin", "wb").write(modified)
open("wrong.bin", "wb").write(wrong)
EOF
cat "$stub" fix.bps > bps.exe

CHOSEN='     Статус: файл выбран!'
DONE='     Статус: выполнено!'
WAITING='     Статус: ожидание...'

echo "--- BPS patcher, the original"
cp original.bin target.bin
rm -f target.bin_backup
run "$driver" steps bps.exe "choose=target.bin" "status=$CHOSEN" backup patch \
  "message=Создана резервная копия файла: target.bin_backup" "message=Операция завершена!" \
  "status=$DONE" colour=008000 patch-enabled=0 close || fail "BPS patcher on the original"
cmp target.bin modified.bin || fail "the original was not patched"
cmp target.bin_backup original.bin || fail "the backup is not the original"
[ -z "$(ls target.bin.*.tmp 2>/dev/null)" ] || fail "a new file was left beside the target"

echo "--- BPS patcher made by make-patcher from the pair, branded: over 16 MiB, it is BPS by itself"
"$make_patcher" --original original.bin --modified modified.bin --stub "$stub" -o made.exe --product "Big fix" \
  >made.txt || fail "make-patcher on the pair"
grep -q "^format: BPS, as the pair cannot be an IPS patch: the files differ at offset 17825792" made.txt \
  || fail "make-patcher did not say why it made a BPS patch: $(cat made.txt)"
cp original.bin target.bin
rm -f target.bin_backup
run "$driver" steps made.exe "choose=target.bin" "status=$CHOSEN" patch "message=Операция завершена!" \
  "status=$DONE" colour=008000 patch-enabled=0 close || fail "the patcher make-patcher made"
cmp target.bin modified.bin || fail "make-patcher's patcher did not patch the original"
[ ! -e target.bin_backup ] || fail "a backup was made without the box ticked"

echo "--- BPS patcher, a file already patched"
rm -f target.bin_backup
run "$driver" steps bps.exe backup "choose=target.bin" "message=Файл target.bin уже пропатчен!" \
  "status=     Статус: уже пропатчен!" colour=008000 patch-enabled=0 close || fail "BPS patcher on a patched file"
cmp target.bin modified.bin || fail "the patched file was written"
[ ! -e target.bin_backup ] || fail "a backup was made of the patched file"

echo "--- BPS patcher, a wrong file answered No"
cp wrong.bin target.bin
question="Файл target.bin не совпадает с оригинальным!\n\nВыбран: $(described wrong.bin байт)\nОжидается: $(described original.bin байт)\n\nФайл будет сохранён в резервной копии рядом с ним.\nВсё равно пропатчить?"
run "$driver" steps bps.exe "choose=target.bin" "ask-no=$question" "message=Выберите оригинальный файл!" \
  "status=$WAITING" close || fail "wrong file, No"
cmp target.bin wrong.bin || fail "the wrong file was written after No"

echo "--- BPS patcher, a wrong file answered Yes: the wrong result is not put in place"
refused="Ошибка! Патч не подходит к файлу target.bin: результат не совпадает с ожидаемым.\n\nФайл target.bin не изменён."
run "$driver" steps bps.exe "choose=target.bin" "ask-yes=$question" "status=$CHOSEN" backup patch \
  "message=$refused" "status=     Статус: ошибка!" colour=FF0000 close || fail "wrong file, Yes"
cmp target.bin wrong.bin || fail "the wrong file was changed after Yes"
[ ! -e target.bin_backup ] || fail "a backup was made of the wrong file"
[ -z "$(ls target.bin.*.tmp 2>/dev/null)" ] || fail "a new file was left beside the target"

echo "--- BPS patcher on a 1 GiB file: the percentage in the status line while it writes"
# The files are sparse (zeros but for the change), so only the patched file
# takes room on the disk; it is written long enough for the line to follow.
PYTHONPATH=$here python3 - <<'EOF'
from bps_numbers import number, le32
import zlib
size, at, new = 1 << 30, (1 << 30) - 4096, b"LARGE!"
def crc_of_zeros_with(middle):
    crc, zeros = 0, bytes(1 << 24)
    for start in range(0, at, len(zeros)):
        crc = zlib.crc32(zeros[:min(len(zeros), at - start)], crc)
    crc = zlib.crc32(middle, crc)
    return zlib.crc32(bytes(size - at - len(middle)), crc)
for name, middle in (("large.bin", bytes(len(new))), ("large-modified.bin", new)):
    with open(name, "wb") as f:
        f.truncate(size)
        f.seek(at)
        f.write(middle)
p = bytearray(b"BPS1") + number(size) + number(size) + number(0)
p += number(((at - 1) << 2) | 0) + number(((len(new) - 1) << 2) | 1) + new
p += number(((size - at - len(new) - 1) << 2) | 0)
p += crc_of_zeros_with(bytes(len(new))).to_bytes(4, "little")
p += crc_of_zeros_with(new).to_bytes(4, "little")
p += zlib.crc32(p).to_bytes(4, "little")
open("large.bps", "wb").write(p)
EOF
cat "$stub" large.bps > large.exe
rm -f large.bin_backup
run "$driver" steps large.exe "choose=large.bin" "status=$CHOSEN" patch "progress=     Запись: {percent}%" \
  "message=Операция завершена!" "status=$DONE" close || fail "the percentage while a large file is written"
cmp large.bin large-modified.bin || fail "the large file was not patched"
rm -f large.bin large-modified.bin

echo "--- BPS patcher, no room for the new file"
# A 24 MiB tmpfs holds the 20 MiB file but not a second one beside it: the
# free space measured first, nothing is written. Where none can be mounted, a
# 10 MiB file size limit on the Wine processes stops the writing part-way.
small=$work/small
mkdir -p "$small"
cleanup_small() { umount "$small" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup_small EXIT
cp original.bin "$small/target.bin"
unchanged="Файл target.bin не пропатчен и не изменён."
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=24m tmpfs "$small" 2>/dev/null; then
  cp original.bin "$small/target.bin"
  free=$(( $(stat -f -c '%a' "$small") * $(stat -f -c '%S' "$small") ))
  no_room="Недостаточно места на диске: нужно $(stat -c %s modified.bin) байт, свободно $free байт."
  run "$driver" steps bps.exe "choose=$small/target.bin" "status=$CHOSEN" backup patch \
    "message=$no_room\n\nФайл target.bin не изменён." "status=     Статус: ошибка!" close || fail "disk full: the messages"
else
  WINEPREFIX=$PATCHER_WINE_PREFIX wineserver -p30 2>/dev/null || true  # or the running one (wine-session.sh)
  # Wine reports a write past the limit (EFBIG) as a general failure, 31.
  (trap '' XFSZ; ulimit -f 10240; run "$driver" steps bps.exe "choose=$small/target.bin" "status=$CHOSEN" backup \
    patch "message=Ошибка: I/O error 31\n\n$unchanged" "status=     Статус: ошибка!" close) \
    || fail "disk full: the messages"
fi
cmp "$small/target.bin" original.bin || fail "disk full: the chosen file changed"
[ ! -e "$small/target.bin_backup" ] || fail "disk full: a backup was left"
[ -z "$(ls "$small"/target.bin.*.tmp 2>/dev/null)" ] || fail "disk full: a new file was left beside the target"
echo "PASS"
