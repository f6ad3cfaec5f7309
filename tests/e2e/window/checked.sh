#!/usr/bin/env bash
# A patcher that carries check data, through its real window under Wine: the
# original is patched as always; a file already patched is refused with a
# message, nothing written and the Patch button disabled; a wrong file brings
# a Yes/No warning with both checksums (No: nothing written; Yes: patched,
# then the mismatch reported with the backup's path; the file is kept in a
# backup, box or not). A backup that already holds the file replaced is kept;
# a backup of the original is never replaced. The same three files through a
# patcher without check data: patched as they always were.
set -euo pipefail
source "$(dirname "$0")/checked_files.sh"
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o checked.exe >/dev/null
"$make_patcher" "$stub" p.ips -o plain.exe >/dev/null

CHOSEN='     Статус: файл выбран!'
DONE='     Статус: выполнено!'
WAITING='     Статус: ожидание...'

echo "--- checked patcher, the original"
cp original.bin target.bin
run "$driver" steps checked.exe "choose=target.bin" "status=$CHOSEN" backup patch \
  "message=Создана резервная копия файла: target.bin_backup" "message=Операция завершена!" \
  "status=$DONE" colour=008000 patch-enabled=0 close || fail "checked patcher on the original"
cmp target.bin modified.bin || fail "the original was not patched"
cmp target.bin_backup original.bin || fail "the backup is not the original"

echo "--- checked patcher, a file already patched"
rm -f target.bin_backup
cp modified.bin target.bin
run "$driver" steps checked.exe backup "choose=target.bin" "message=Файл target.bin уже пропатчен!" \
  "status=     Статус: уже пропатчен!" colour=008000 patch-enabled=0 close || fail "checked patcher on a patched file"
cmp target.bin modified.bin || fail "the patched file was written"
[ ! -e target.bin_backup ] || fail "a backup was made of the patched file"

echo "--- checked patcher, a wrong file answered No"
cp wrong.bin target.bin
question="Файл target.bin не совпадает с оригинальным!\n\nВыбран: $(described wrong.bin байт)\nОжидается: $(described original.bin байт)\n\nФайл будет сохранён в резервной копии рядом с ним.\nВсё равно пропатчить?"
run "$driver" steps checked.exe "choose=target.bin" "ask-no=$question" "message=Выберите оригинальный файл!" \
  "status=$WAITING" patch "message=Выберите оригинальный файл!" close || fail "wrong file, No"
cmp target.bin wrong.bin || fail "the wrong file was written after No"
[ ! -e target.bin_backup ] || fail "a backup was made after No"

echo "--- checked patcher, a wrong file answered Yes"
backup_path=$(run "$driver" path target.bin_backup | tr -d '\r')
mismatch="Ошибка! Файл target.bin после патча не совпадает с ожидаемым!\n\nПолучен: $(described wrong-patched.bin байт)\nОжидается: $(described modified.bin байт)\n\nРезервная копия файла: $backup_path"
run "$driver" steps checked.exe "choose=target.bin" "ask-yes=$question" "status=$CHOSEN" backup patch \
  "message=Создана резервная копия файла: target.bin_backup" "message=$mismatch" \
  "status=     Статус: ошибка!" colour=FF0000 patch-enabled=0 close || fail "wrong file, Yes"
cmp target.bin wrong-patched.bin || fail "the wrong file was not patched after Yes"
cmp target.bin_backup wrong.bin || fail "the backup is not the wrong file"
[ -z "$(ls target.bin.*.tmp 2>/dev/null)" ] || fail "a new file was left beside the target"
rm -f target.bin_backup

echo "--- checked patcher, a wrong file answered Yes, the box not ticked: kept in a backup all the same"
# It differs from the original only where the patch writes: the patch makes
# the modified file of it, and the user's file is kept.
printf '01XY456789abcdef' > target.bin
cp target.bin users.bin
users_question="Файл target.bin не совпадает с оригинальным!\n\nВыбран: $(described users.bin байт)\nОжидается: $(described original.bin байт)\n\nФайл будет сохранён в резервной копии рядом с ним.\nВсё равно пропатчить?"
run "$driver" steps checked.exe "choose=target.bin" "ask-yes=$users_question" "status=$CHOSEN" patch \
  "message=Создана резервная копия файла: target.bin_backup" "message=Операция завершена!" "status=$DONE" close \
  || fail "wrong file, Yes, no box"
cmp target.bin modified.bin || fail "the wrong file was not patched after Yes"
cmp target.bin_backup users.bin || fail "the user's file is not in the backup"

echo "--- checked patcher: a backup that already holds the file replaced is kept, no second one"
# Patch with a backup, put the original back in the file's place and patch
# it again with a backup: the first backup holds it already.
cp original.bin target.bin
rm -f target.bin_backup
run "$driver" steps checked.exe "choose=target.bin" backup patch \
  "message=Создана резервная копия файла: target.bin_backup" "message=Операция завершена!" close \
  || fail "kept backup: the first patch"
cp original.bin target.bin
run "$driver" steps checked.exe "choose=target.bin" backup patch \
  "message=Оригинальный файл уже сохранён в резервной копии: target.bin_backup" "message=Операция завершена!" \
  "status=$DONE" close || fail "kept backup: the second patch"
cmp target.bin_backup original.bin || fail "the backup of the original was replaced"
cmp target.bin modified.bin || fail "the original was not patched the second time"
[ ! -e target.bin_backup2 ] || fail "a second backup of the same file was made"

echo "--- checked patcher: a file changed after patching, patched again, keeps the backup of the original"
# Change a byte of the patched file, choose it again (Yes) and patch with a
# backup: the changed file goes to the next free name, the original stays.
printf 'X' | dd of=target.bin bs=1 seek=0 conv=notrunc status=none
cp target.bin changed.bin
cp modified.bin changed-patched.bin
printf 'X' | dd of=changed-patched.bin bs=1 seek=0 conv=notrunc status=none
backup2_path=$(run "$driver" path target.bin_backup2 | tr -d '\r')
changed_mismatch="Ошибка! Файл target.bin после патча не совпадает с ожидаемым!\n\nПолучен: $(described changed-patched.bin байт)\nОжидается: $(described modified.bin байт)\n\nРезервная копия файла: $backup2_path"
changed_question="Файл target.bin не совпадает с оригинальным!\n\nВыбран: $(described changed.bin байт)\nОжидается: $(described original.bin байт)\n\nФайл будет сохранён в резервной копии рядом с ним.\nВсё равно пропатчить?"
run "$driver" steps checked.exe "choose=target.bin" "ask-yes=$changed_question" backup patch \
  "message=Создана резервная копия файла: target.bin_backup2" "message=$changed_mismatch" close \
  || fail "changed file: the second patch"
cmp target.bin_backup original.bin || fail "changed file: the backup of the original was replaced"
cmp target.bin_backup2 changed.bin || fail "changed file: target.bin_backup2 is not the changed file"
cmp target.bin changed-patched.bin || fail "changed file: not patched after Yes"

echo "--- checked patcher: after a refused choice the status is the waiting one"
cp modified.bin target.bin
cp wrong.bin wrong-target.bin
run "$driver" steps checked.exe "choose=target.bin" "message=Файл target.bin уже пропатчен!" \
  "status=     Статус: уже пропатчен!" "choose=wrong-target.bin" \
  "ask-no=$(printf '%s' "$question" | sed 's/target.bin/wrong-target.bin/')" "message=Выберите оригинальный файл!" \
  "status=$WAITING" close || fail "status after a refused choice"

echo "--- patcher without check data: every file patched as before"
for file in original modified wrong; do
  rm -f target.bin_backup
  cp "$file.bin" target.bin
  run "$driver" steps plain.exe "choose=target.bin" "status=$CHOSEN" patch "message=Операция завершена!" \
    "status=$DONE" close || fail "plain patcher on the $file file"
done
cmp target.bin wrong-patched.bin || fail "plain patcher: the wrong file not patched as before"
echo "checked-patcher e2e: ok"
