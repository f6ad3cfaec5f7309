#!/usr/bin/env bash
# Files given to a checked patcher without its open dialog, under Wine: a file
# passed as the program's argument (as Explorer does for a file dropped on the
# program's icon) and a file dropped on the window (WM_DROPFILES) each go
# through the choice: the original, a file already patched, a wrong file. Two
# files dropped at once, and a folder: a message, nothing changed.
set -euo pipefail
source "$(dirname "$0")/checked_files.sh"
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o checked.exe >/dev/null
CHOSEN='     Статус: файл выбран!'
WAITING='     Статус: ожидание...'
question="Файл target.bin не совпадает с оригинальным!\n\nВыбран: $(described wrong.bin байт)\nОжидается: $(described original.bin байт)\n\nФайл будет сохранён в резервной копии рядом с ним.\nВсё равно пропатчить?"

for way in argument drop; do
  if [ $way = argument ]; then
    given() { run "$driver" steps checked.exe --arg target.bin "$@"; }
  else
    given() { run "$driver" steps checked.exe drop=target.bin "$@"; }
  fi
  echo "--- $way: the original"
  cp original.bin target.bin
  rm -f target.bin_backup
  given "status=$CHOSEN" colour=0000FF backup patch "message=Создана резервная копия файла: target.bin_backup" \
    "message=Операция завершена!" "status=     Статус: выполнено!" close || fail "$way: the original"
  cmp target.bin modified.bin || fail "$way: the original was not patched"
  cmp target.bin_backup original.bin || fail "$way: the backup is not the original"
  echo "--- $way: already patched"
  given "message=Файл target.bin уже пропатчен!" "status=     Статус: уже пропатчен!" patch-enabled=0 close \
    || fail "$way: already patched"
  cmp target.bin modified.bin || fail "$way: the patched file was written"
  echo "--- $way: a wrong file, No"
  cp wrong.bin target.bin
  given "ask-no=$question" "message=Выберите оригинальный файл!" "status=$WAITING" close || fail "$way: wrong file"
  cmp target.bin wrong.bin || fail "$way: the wrong file was written"
done

echo "--- two files dropped, and a folder"
cp original.bin target.bin
cp original.bin other.bin
mkdir -p folder
run "$driver" steps checked.exe "drop=target.bin|other.bin" "message=Перетащите на окно только один файл!" \
  "status=$WAITING" drop=folder "message=folder - это папка! Выберите файл." "status=$WAITING" close \
  || fail "two files or a folder dropped"
cmp target.bin original.bin && cmp other.bin original.bin || fail "a dropped file was written"
echo "given-files e2e: ok"
