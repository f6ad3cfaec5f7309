#!/usr/bin/env bash
# A folder patcher made by make-patcher from two folders, through its real
# window under Wine: the user chooses the anchor bin/game.exe and the patcher
# works in the folder that holds bin/. The original folder is patched (files
# changed, added and removed, the originals in the backup folder); a patched
# folder is said and left alone; a folder with one wrong file brings the list
# (No: nothing written; Yes: the file is named and every file stays as it
# was); a disk without room, or full part-way, leaves every file as it was; the script mode
# gives each outcome its exit code, signed too; a payload whose
# paths climb out of the folder or name a drive is refused, nothing written.
set -euo pipefail
source "$(dirname "$0")/checked_files.sh"
maker=$PATCHER_BINARY_DIR/tests/e2e/window/folder-payload-maker
[ -x "$maker" ] || fail "missing $maker (build the linux tree first)"

python3 - <<'PY'
import os, random
random.seed(26)
def varied(n):
    return bytes(random.getrandbits(8) for _ in range(4096)) * (n // 4096)
game = varied(256 * 1024)
level = varied(6 << 20)
def put(root, files):
    for path, data in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        open(full, "wb").write(data)
same = b"the same in both folders\n"
put("orig", {"bin/game.exe": game, "data/level.dat": level, "data/old/gone.txt": b"removed by the patch",
             "readme.txt": same})
fixed = bytearray(level)
fixed[5 << 20:(5 << 20) + 5] = b"FIXED"
put("mod", {"bin/game.exe": game[:1000] + b"patched!" + game[1000:], "data/level.dat": bytes(fixed),
            "data/new.pak": varied(64 * 1024)[::-1], "readme.txt": same})
wrong = bytearray(level)
wrong[77] ^= 1
open("wrong-level.dat", "wb").write(bytes(wrong))
PY
"$make_patcher" --original-dir orig --modified-dir mod --anchor bin/game.exe -o fix.exe --stub "$stub" > made.txt \
  || fail "make-patcher the folder patcher"
grep -q '^compared: 4 files differ (2 changed, 1 added, 1 removed), 1 file the same (not carried)$' made.txt \
  || { cat made.txt; fail "make-patcher's comparison line"; }
"$make_patcher" --list fix.exe > listed.txt || fail "make-patcher --list the folder patcher"
grep -q '^    new.pak  added: 65536 bytes' listed.txt && grep -q '^      gone.txt  removed: 20 bytes' listed.txt \
  || { cat listed.txt; fail "the listed tree"; }

CHOSEN='     Статус: файл выбран!'
DONE='     Статус: выполнено!'
WAITING='     Статус: ожидание...'
ERROR='     Статус: ошибка!'

# Every file and folder below a folder with its bytes' digest, one a line.
listing() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while read -r p; do
     if [ -d "$p" ]; then echo "$p/"; else echo "$p $(sha1sum < "$p" | cut -c1-40)"; fi
   done)
}
same_tree() { [ "$(listing "$1")" = "$(listing "$2")" ] || { diff <(listing "$1") <(listing "$2") || true; fail "$3"; }; }
fresh() { rm -rf game; cp -r "$1" game; }

folder=$(run "$driver" path game | tr -d '\r')

echo "--- folder patcher, the original folder, with the backup"
fresh orig
run "$driver" steps fix.exe "choose=game/bin/game.exe" "status=$CHOSEN" backup patch \
  "message=Оригинальные файлы сохранены в папке: $folder\\fix_backup" "message=Операция завершена!" \
  "status=$DONE" colour=008000 patch-enabled=0 close || fail "folder patcher on the original"
mkdir -p expected
rm -rf expected/*
cp -r mod/. expected/
mkdir -p expected/fix_backup/bin expected/fix_backup/data/old
cp orig/bin/game.exe expected/fix_backup/bin/
cp orig/data/level.dat expected/fix_backup/data/
cp orig/data/old/gone.txt expected/fix_backup/data/old/
same_tree game expected "the patched folder is not the modified one with the originals in fix_backup"
[ ! -e fix.exe_backup ] || fail "the self copy was left"

echo "--- folder patcher, the patched folder: said, nothing written"
fresh mod
run "$driver" steps fix.exe backup "choose=game/bin/game.exe" "message=Файлы в папке $folder уже пропатчены!" \
  "status=     Статус: уже пропатчен!" colour=008000 patch-enabled=0 close || fail "folder patcher on a patched folder"
same_tree game mod "the patched folder was written"

echo "--- folder patcher, one file wrong, answered No"
fresh orig
cp wrong-level.dat game/data/level.dat
cp -r game before
question="Файлы в папке $folder не совпадают с оригинальными!\n\ndata\\level.dat - не совпадает с оригинальным\n\nФайлы, которые патч заменит или удалит, будут сохранены в папке резервной копии.\nВсё равно пропатчить?"
run "$driver" steps fix.exe "choose=game/bin/game.exe" "ask-no=$question" "message=Выберите оригинальный файл!" \
  "status=$WAITING" close || fail "one file wrong, No"
same_tree game before "a file was written after No"

echo "--- folder patcher, one file wrong, answered Yes: the file named, every file as it was"
refused="Ошибка! Патч не подходит к файлу data\\level.dat: результат не совпадает с ожидаемым.\n\nФайлы в папке $folder не изменены."
run "$driver" steps fix.exe "choose=game/bin/game.exe" "ask-yes=$question" "status=$CHOSEN" backup patch \
  "message=$refused" "status=$ERROR" colour=FF0000 close || fail "one file wrong, Yes"
same_tree game before "after Yes a file is not as it was"
rm -rf before

echo "--- folder patcher, no room for the new files: every file as it was"
small=$work/small
mkdir -p "$small"
cleanup_small() { umount "$small" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup_small EXIT
unchanged="Файлы в папке $(run "$driver" path "$small/game" | tr -d '\r') не изменены."
# The originals take about 6.3 MiB. A 10 MiB tmpfs holds them but not the
# new files beside them: the free space is measured first and nothing is
# written. Where none can be mounted, a 4 MiB file size limit on the Wine
# processes stops the writing of the new level.dat part-way.
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=10m tmpfs "$small" 2>/dev/null; then
  cp -r orig "$small/game"
  needed=$(( $(stat -c %s mod/bin/game.exe) + $(stat -c %s mod/data/level.dat) + $(stat -c %s mod/data/new.pak) ))
  free=$(( $(stat -f -c '%a' "$small") * $(stat -f -c '%S' "$small") ))
  run "$driver" steps fix.exe "choose=$small/game/bin/game.exe" "status=$CHOSEN" backup patch \
    "message=Недостаточно места на диске: нужно $needed байт, свободно $free байт.\n\n$unchanged" "status=$ERROR" \
    close || fail "disk full: the messages"
else
  cp -r orig "$small/game"
  WINEPREFIX=$PATCHER_WINE_PREFIX wineserver -p30 2>/dev/null || true  # or the running one (wine-session.sh)
  (trap '' XFSZ; ulimit -f 4096; run "$driver" steps fix.exe "choose=$small/game/bin/game.exe" "status=$CHOSEN" \
    backup patch "message=Ошибка: I/O error 31\n\nФайл: data\\level.dat\n\n$unchanged" "status=$ERROR" close) \
    || fail "disk full: the messages"
fi
same_tree "$small/game" orig "disk full: a file is not as it was"
umount "$small" 2>/dev/null || true

echo "--- the script mode: fix.exe --apply ANCHOR, each outcome by its exit code"
fresh orig
expect "script, the original folder" 0 "$(apply fix.exe --apply game/bin/game.exe)" "Операция завершена!"
same_tree game mod "script: the patched folder is not the modified one"
expect "script, the patched folder" 3 "$(apply fix.exe --apply game/bin/game.exe)" "Файлы в папке game уже пропатчены!"
same_tree game mod "script: the patched folder was written"
fresh orig
cp wrong-level.dat game/data/level.dat
cp -r game before
expect "script, one file wrong" 4 "$(apply fix.exe --apply=game/bin/game.exe)" "data\\level.dat - не совпадает с оригинальным"
same_tree game before "script: a file was written without --force"
expect "script, one file wrong, forced" 1 "$(apply fix.exe --apply game/bin/game.exe --force)" \
  "Ошибка! Патч не подходит к файлу data\\level.dat: результат не совпадает с ожидаемым."
same_tree game before "script: after --force a file is not as it was"
rm -rf before

echo "--- a signed folder patcher: the folder patch before the certificate table still applies"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/setup.sh installs it)"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 \
  -subj "/CN=Patcher test author" 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Folder fix" -in fix.exe -out signed.exe >/dev/null \
  || fail "osslsigncode sign"
"$make_patcher" --list signed.exe > listed.txt || { cat listed.txt; fail "make-patcher --list the signed folder patcher"; }
grep -q '^signed: yes, certificate table' listed.txt || { cat listed.txt; fail "the signed line"; }
fresh orig
expect "script, signed, the original folder" 0 "$(apply signed.exe --apply game/bin/game.exe)" "Операция завершена!"
same_tree game mod "signed: the patched folder is not the modified one"
osslsigncode verify -CAfile cert.pem signed.exe >/dev/null || fail "the signature broke"

echo "--- a hostile payload: paths that climb out of the folder or name a drive"
# Laid out past the writer's checks, its CRC-32 right: refused whole.
for hostile in '../../x' '..\..\x' 'C:/x' 'C:\x'; do
  "$maker" --added hostile.pfd bin/game.exe bin/fine.dll fine "$hostile" evil || fail "the hostile payload"
  cat "$stub" hostile.pfd > hostile.exe
  fresh orig
  find "$work" -mindepth 1 -not -path "$work/hostile*" -not -path "$work/game/*" -not -name 'around-*' | LC_ALL=C sort > around-before
  run "$driver" steps hostile.exe "choose=game/bin/game.exe" \
    "message=Патч повреждён и не может быть применён!\n\nФайл game.exe не изменён." "status=$ERROR" close \
    || fail "hostile payload $hostile: the messages"
  same_tree game orig "hostile payload $hostile: the folder was written"
  find "$work" -mindepth 1 -not -path "$work/hostile*" -not -path "$work/game/*" -not -name 'around-*' | LC_ALL=C sort > around-after
  cmp around-before around-after || fail "hostile payload $hostile: something was written beside the folder"
  [ ! -e /x ] && [ ! -e "$(dirname "$work")/x" ] || fail "hostile payload $hostile: x was written"
done
echo "PASS"
