#!/usr/bin/env bash
# Builds a demo patcher from assets/demo/ and runs it under Wine.
#
# The demo patcher fix-savegame.exe carries an IPS patch that turns a little
# save file (savegame.txt) into a much better one, and shows its own text
# (fix-savegame.txt) in the information panel. It carries check data: it
# patches that save file, and leaves one it has already fixed alone.
#
# With a display (DISPLAY set) the patcher opens in a window: choose
# savegame.txt in the demo folder, tick the backup box, press "Патчить!" and
# close the window. Without one it runs under Xvfb, where the e2e driver
# chooses the file, ticks the backup box, patches and closes; a screenshot is
# saved. Either way the script then prints what changed in the save file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}
# Build trees (the presets' own by default).
win64_dir=${DEMO_WIN64_DIR:-$root/build/win64}
linux_dir=${DEMO_LINUX_DIR:-$root/build/linux}

bash scripts/setup.sh

echo "=== building the patcher stub (win64) and make-patcher (linux)"
cmake --preset win64 -B "$win64_dir" >/dev/null
cmake --build "$win64_dir" -j "$jobs" --target patcher window-driver
cmake --preset linux -B "$linux_dir" -DPATCHER_WIN64_DIR="$win64_dir" >/dev/null
cmake --build "$linux_dir" -j "$jobs" --target make-patcher make-xm

demo=$root/build/demo
prefix=$linux_dir/wineprefix
rm -rf "$demo"
mkdir -p "$demo"
cp assets/demo/savegame.txt assets/demo/fix-savegame.txt "$demo/"
# With check data: the patcher knows the save file it is for (and refuses
# one it has already fixed).
"$linux_dir/tools/make-patcher/make-patcher" "$win64_dir/src/app/patcher.exe" \
  assets/demo/savegame.ips --original assets/demo/savegame.txt --modified assets/demo/savegame-fixed.txt \
  -o "$demo/fix-savegame.exe"
# The patcher's music: our own tune, written from its text description.
"$linux_dir/tools/make-xm/make-xm" assets/demo/tune.txt "$demo/fix-savegame.xm"

echo "=== preparing Wine (the first time takes a minute)"
bash scripts/wine-env.sh "$prefix"

cd "$demo"
if [ -n "${DISPLAY:-}" ]; then
  echo "=== running fix-savegame.exe: choose savegame.txt in $demo, tick the backup box, press «Патчить!», then close the window"
  PATCHER_WINE_DISPLAY=$DISPLAY bash "$root/scripts/wine-run.sh" "$prefix" fix-savegame.exe || true
else
  echo "=== no display: running fix-savegame.exe under Xvfb, driven by the e2e driver"
  shot=$demo/demo-screenshot.png
  bash "$root/scripts/with-display.sh" bash -c '
    PATCHER_WINE_DISPLAY=$DISPLAY PATCHER_SHOT_MARKER=shot-marker \
      bash "$1" "$2" "$3" demo fix-savegame.exe savegame.txt &
    pid=$!
    for i in $(seq 1 600); do [ -e shot-marker ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if [ -e shot-marker ]; then import -window root "$4"; touch shot-marker.done; fi
    wait $pid' _ "$root/scripts/wine-run.sh" "$prefix" "$win64_dir/tests/e2e/window/window-driver.exe" "$shot"
  rm -f shot-marker shot-marker.done
  [ -f "$shot" ] && echo "screenshot of the patcher's window: $shot"
fi

echo "=== what changed in savegame.txt"
if [ -f savegame.txt_backup ]; then
  diff -u --label "savegame.txt (before, from savegame.txt_backup)" --label "savegame.txt (after)" \
    savegame.txt_backup savegame.txt || true
else
  diff -u --label "savegame.txt (before)" --label "savegame.txt (after)" \
    "$root/assets/demo/savegame.txt" savegame.txt || true
fi
if cmp -s savegame.txt "$root/assets/demo/savegame-fixed.txt"; then
  echo "=== the save file is patched as intended"
else
  echo "=== the save file is not (fully) patched"
  exit 1
fi
