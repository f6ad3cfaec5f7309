#!/usr/bin/env bash
# Patchers signed after they were built (osslsigncode and a test certificate,
# as an author signs what they ship): the signature verifies, and the check
# data before the certificate table still work under Wine: the modified file
# is "already patched", a wrong file brings the warning, the original is
# patched. A checked patcher, a branded one and an English one.
set -euo pipefail
source "$(dirname "$0")/checked_files.sh"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/setup.sh installs it)"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 \
  -subj "/CN=Patcher test author" 2>/dev/null

"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o checked.exe >/dev/null
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o branded.exe \
  --product "Game fix" --file-version 1.2 >/dev/null
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o english.exe --language en >/dev/null

for name in checked branded english; do
  echo "--- $name patcher, signed"
  # Odd sizes before signing show the alignment the signing tool adds.
  osslsigncode sign -certs cert.pem -key key.pem -n "Patcher test" -in $name.exe -out signed-$name.exe >/dev/null \
    || fail "$name: osslsigncode sign"
  osslsigncode verify -CAfile cert.pem signed-$name.exe >/dev/null || fail "$name: the signature does not verify"
  if [ $name = english ]; then
    bytes=bytes already='target.bin is already patched.' no_file='No file selected. Please choose the original file.'
    question="target.bin is not the file this patch was made for.\n\nSelected: $(described wrong.bin bytes)\nExpected: $(described original.bin bytes)\n\nThe file will be kept beside it as a backup copy.\nPatch it anyway?"
    done_message='The file was patched successfully.'
    dialog=("dialog-title=Select the original file" "dialog-filter=All Files (*.*)")
  else
    dialog=()
    already='Файл target.bin уже пропатчен!' no_file='Выберите оригинальный файл!'
    question="Файл target.bin не совпадает с оригинальным!\n\nВыбран: $(described wrong.bin байт)\nОжидается: $(described original.bin байт)\n\nФайл будет сохранён в резервной копии рядом с ним.\nВсё равно пропатчить?"
    done_message='Операция завершена!'
  fi
  cp modified.bin target.bin
  run "$driver" steps signed-$name.exe "${dialog[@]}" "choose=target.bin" "message=$already" patch-enabled=0 close \
    || fail "$name: the modified file is not seen as already patched"
  cmp target.bin modified.bin || fail "$name: the patched file was written"
  cp wrong.bin target.bin
  run "$driver" steps signed-$name.exe "${dialog[@]}" "choose=target.bin" "ask-no=$question" "message=$no_file" close \
    || fail "$name: no warning on a wrong file"
  cmp target.bin wrong.bin || fail "$name: the wrong file was written"
  cp original.bin target.bin
  run "$driver" steps signed-$name.exe "${dialog[@]}" "choose=target.bin" patch "message=$done_message" close \
    || fail "$name: the original"
  cmp target.bin modified.bin || fail "$name: the original was not patched"
  osslsigncode verify -CAfile cert.pem signed-$name.exe >/dev/null || fail "$name: the signature broke"
done
echo "signed-patcher e2e: ok"
