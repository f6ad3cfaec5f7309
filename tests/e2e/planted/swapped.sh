#!/usr/bin/env bash
# The patch checked at the choice is the patch applied: after the choice
# another program puts another patcher beside the program as fix.exe_backup
# (where the program once kept a copy of itself), and tries to rename the
# program file and put another patcher in its place; the target still gets
# exactly what the original patch makes (or nothing), never the other
# patch's bytes, and the planted file is left as it is.
set -euo pipefail
source "$PATCHER_SOURCE_DIR/tests/e2e/window/checked_files.sh"
# The other patcher writes "!!" at 0: its bytes must never reach the target.
printf 'PATCH\x00\x00\x00\x00\x02!!EOF' > other.ips
"$make_patcher" "$stub" other.ips -o other.exe >/dev/null

CHOSEN='     Статус: файл выбран!'
for variant in checked plain; do
  echo "--- $variant patcher"
  if [ $variant = checked ]; then
    "$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o fix.exe >/dev/null
  else
    "$make_patcher" "$stub" p.ips -o fix.exe >/dev/null
  fi
  cp original.bin target.bin
  rm -f fix-old.exe
  run "$driver" steps fix.exe "choose=target.bin" "status=$CHOSEN" \
    "try-copy=other.exe>fix.exe_backup" "try-rename=fix.exe>fix-old.exe" "try-copy=other.exe>fix.exe" \
    patch "message=Операция завершена!" close || fail "$variant: the scenario"
  cmp target.bin modified.bin || fail "$variant: the target is not what the original patch makes"
  cmp fix.exe_backup other.exe || fail "$variant: the file planted as fix.exe_backup changed"
  rm -f fix.exe fix-old.exe fix.exe_backup
done
echo "patch-swapped e2e: ok"
