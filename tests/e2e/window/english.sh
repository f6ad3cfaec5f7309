#!/usr/bin/env bash
# A patcher made with make-patcher --language en, through its real window
# under Wine, every text read from the window: the buttons and the check box,
# the status line, the generated information lines, the dialog's title and
# file type, the messages of a patch with backup, of a file already patched
# and of a wrong file (No, then Yes), and the About box.
# Leaves a screenshot of the English window as $PATCHER_BINARY_DIR/e2e-english.png.
set -euo pipefail
source "$(dirname "$0")/checked_files.sh"
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o english.exe \
  --language en --date "11/7/2015 6:33:44" >/dev/null
"$make_patcher" --list english.exe | grep -q "texts: English (built in), language 0x0409" || fail "--list: not English"

READY='     Status: ready'
SELECTED='     Status: file selected'
DONE='     Status: done'
NO_FILE='No file selected. Please choose the original file.'
info=" This patch was made with Brackmoor Tarnwell.\n\n Details:\n Created: 11/7/2015 6:33:44\n Size: $(stat -c %s english.exe) bytes\n File name: english.exe"
about='This patch was made with\nBrackmoor Tarnwell version 1.0.2\n\nWebsite: https://tarnwell.example.org\nForum: https://tarnwell.example.org/forum/'

echo "--- the original: texts, choose, patch with backup, About; a screenshot"
cp original.bin target.bin
shot=$PATCHER_BINARY_DIR/e2e-english.png
rm -f "$shot"
bash "$PATCHER_SOURCE_DIR/scripts/with-display.sh" bash -c '
  set -e
  wine_run=$1 prefix=$2 shot=$3
  shift 3
  PATCHER_WINE_DISPLAY=$DISPLAY PATCHER_SHOT_MARKER=shot-marker bash "$wine_run" "$prefix" "$@" > driver.log 2>&1 &
  pid=$!
  for i in $(seq 1 900); do [ -e shot-marker ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if [ -e shot-marker ]; then import -window root "$shot"; touch shot-marker.done; fi
  wait $pid' _ "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$shot" \
  "$driver" steps english.exe \
  "texts=Choose File...|Apply Patch|About...|Back up the file first" "status=$READY" caption=english "info=$info" \
  "dialog-title=Select the original file" "dialog-filter=All Files (*.*)" \
  choose=target.bin "status=$SELECTED" colour=0000FF backup patch \
  "message=Backup saved as target.bin_backup." "message=The file was patched successfully." \
  "status=$DONE" colour=008000 patch-enabled=0 "about=$about" shot close \
  || { cat driver.log; fail "English patcher on the original"; }
cat driver.log
cmp target.bin modified.bin || fail "the original was not patched"
cmp target.bin_backup original.bin || fail "the backup is not the original"
[ -f "$shot" ] || fail "no screenshot"
echo "screenshot: $shot"

echo "--- a file already patched"
rm -f target.bin_backup
cp modified.bin target.bin
run "$driver" steps english.exe "dialog-title=Select the original file" choose=target.bin \
  "message=target.bin is already patched." "status=     Status: already patched" colour=008000 patch-enabled=0 \
  close || fail "English patcher on a patched file"
cmp target.bin modified.bin || fail "the patched file was written"

echo "--- a wrong file answered No, then a cancelled dialog"
cp wrong.bin target.bin
question="target.bin is not the file this patch was made for.\n\nSelected: $(described wrong.bin bytes)\nExpected: $(described original.bin bytes)\n\nThe file will be kept beside it as a backup copy.\nPatch it anyway?"
run "$driver" steps english.exe "dialog-title=Select the original file" choose=target.bin "ask-no=$question" \
  "message=$NO_FILE" "status=$READY" patch "message=$NO_FILE" choose= "message=$NO_FILE" close \
  || fail "wrong file, No"
cmp target.bin wrong.bin || fail "the wrong file was written after No"

echo "--- a wrong file answered Yes: patched, then the mismatch with the backup's path"
backup_path=$(run "$driver" path target.bin_backup | tr -d '\r')
mismatch="Error: after patching, target.bin does not match the expected result.\n\nResult: $(described wrong-patched.bin bytes)\nExpected: $(described modified.bin bytes)\n\nThe original file was backed up to $backup_path."
run "$driver" steps english.exe "dialog-title=Select the original file" choose=target.bin "ask-yes=$question" \
  "status=$SELECTED" backup patch "message=Backup saved as target.bin_backup." "message=$mismatch" \
  "status=     Status: error" colour=FF0000 patch-enabled=0 close || fail "wrong file, Yes"
cmp target.bin wrong-patched.bin || fail "the wrong file was not patched after Yes"
cmp target.bin_backup wrong.bin || fail "the wrong file is not kept in the backup"
echo "english-patcher e2e: ok"
