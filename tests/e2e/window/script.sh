#!/usr/bin/env bash
# The script mode under Wine: fix.exe --apply FILE [--backup] [--force] for
# every exit code, with the output it prints and the files' bytes after each;
# --help. No window appears (the program ends by itself).
set -euo pipefail
source "$(dirname "$0")/checked_files.sh"
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o checked.exe >/dev/null
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o english.exe --language en >/dev/null

cp original.bin target.bin
rm -f target.bin_backup
expect "the original" 0 "$(apply checked.exe --apply target.bin --backup)" "Операция завершена!"
cmp target.bin modified.bin && cmp target.bin_backup original.bin || fail "the original: files"
expect "already patched" 3 "$(apply checked.exe --apply target.bin)" "Файл target.bin уже пропатчен!"
cmp target.bin modified.bin || fail "already patched: written"
cp wrong.bin target.bin
expect "not the original" 4 "$(apply checked.exe --apply=target.bin)" \
  "Файл target.bin не пропатчен. Чтобы пропатчить его всё равно, добавьте --force."
cmp target.bin wrong.bin || fail "not the original: written"
expect "not the original, forced" 1 "$(apply checked.exe --apply target.bin --force)" \
  "Ошибка! Файл target.bin после патча не совпадает с ожидаемым!"
cmp target.bin wrong-patched.bin || fail "forced: not patched"
# Kept without --backup, beside the first run's backup of the original.
grep -qxF "Создана резервная копия файла: target.bin_backup2" out.txt || { cat out.txt; fail "forced: no backup said"; }
cmp target.bin_backup2 wrong.bin && cmp target.bin_backup original.bin || fail "forced: the backups"
expect "a missing file" 1 "$(apply checked.exe --apply gone.bin)" "Файл gone.bin не найден!"
chmod a-w target.bin
if [ "$(id -u)" = 0 ]; then chattr +i target.bin 2>/dev/null || true; fi
if ! [ -w target.bin ] || lsattr target.bin 2>/dev/null | grep -q -- '-i-'; then
  cp target.bin locked-before.bin
  expect "a file that cannot be written" 1 "$(apply checked.exe --apply target.bin)" "Файл target.bin не изменён."
  cmp target.bin locked-before.bin || fail "the file that could not be written changed"
fi
chattr -i target.bin 2>/dev/null || true
chmod u+w target.bin
expect "bad usage" 2 "$(apply checked.exe --apply target.bin --quiet)" \
  "Использование: checked.exe --apply ФАЙЛ [--backup] [--force]"
expect "help" 0 "$(apply checked.exe --help)" "Использование: checked.exe --apply ФАЙЛ [--backup] [--force]"
expect "help in English" 0 "$(apply english.exe --help)" "Usage: english.exe --apply FILE [--backup] [--force]"
cp original.bin target.bin
expect "English" 0 "$(apply english.exe --apply target.bin)" "The file was patched successfully."
[ ! -e checked.exe_backup ] && [ ! -e english.exe_backup ] || fail "a self copy was left behind"
echo "script-mode e2e: ok"
