#!/usr/bin/env bash
# DLLs planted beside a patcher, as a web page can drop files into a Downloads
# folder, with Wine told to prefer such native DLLs to its own (the load order
# Windows uses for DLLs that are not known DLLs): none of them is loaded while
# the patcher starts with its music, opens its dialog, patches and closes, and
# the music still plays from the system's winmm.
set -euo pipefail
source "$PATCHER_SOURCE_DIR/tests/e2e/window/checked_files.sh"
planted=$PATCHER_WIN64_DIR/tests/e2e/planted/planted.dll
tune=$PATCHER_BINARY_DIR/fixtures/xm/tune.xm
for f in "$planted" "$tune"; do
  [ -f "$f" ] || fail "missing $f (build the win64 and linux trees first)"
done
"$make_patcher" "$stub" p.ips --original original.bin --modified modified.bin -o fix.exe >/dev/null
cp "$tune" fix.xm
# winmm, which the patcher loads for its music and which is not a known DLL,
# and msacm32, which winmm loads in turn. (Wine's own system DLLs load others
# before the program runs any code, or through their delayed imports, and look
# for them in Wine's own way: uxtheme and msimg32 planted here are loaded from
# the program's folder whatever the program does, so a test here cannot tell a
# real search from Wine's. Windows takes those from the system folder.)
names=(winmm msacm32)
overrides=""
for name in "${names[@]}"; do
  file=$name
  case $name in *.*) ;; *) file=$name.dll ;; esac
  cp "$planted" "$file"
  overrides+="${overrides:+;}${name%.dll}=n,b"
done
mkdir -p home
cat > home/.asoundrc <<ASOUND
pcm.!default { type file; slave.pcm "null"; file "$work/capture.raw"; format "raw" }
ASOUND

cp original.bin target.bin
HOME=$work/home PATCHER_DLL_OVERRIDES=$overrides run "$driver" steps fix.exe "choose=target.bin" \
  "status=     Статус: файл выбран!" backup patch "message=Создана резервная копия файла: target.bin_backup" \
  "message=Операция завершена!" close || fail "the patcher with DLLs planted beside it"
cmp target.bin modified.bin || fail "the file was not patched"
loaded=$(ls planted-*.txt 2>/dev/null || true)
[ -z "$loaded" ] || fail "planted DLLs were loaded: $loaded"
[ -s capture.raw ] || fail "no music played (nothing captured from the system's winmm)"
echo "planted-dll e2e: ok (${#names[@]} DLLs planted, none loaded; $(stat -c %s capture.raw) bytes of music captured)"
