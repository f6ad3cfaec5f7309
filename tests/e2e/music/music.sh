#!/usr/bin/env bash
# The program's background music under Wine, with the demo patcher and its
# tune (fix-savegame.exe + fix-savegame.xm):
#  - with a sound device that is an ALSA file capture, the music plays through
#    waveOut, and the capture holds xm-render's output of the tune block for
#    block (blocks the fast capture device plays twice allowed); the .xm is
#    read-only, which must not stop the program;
#  - without a sound device the program runs and ends as usual;
#  - 20 starts and closes with the music playing, each ending with exit code 0.
set -euo pipefail
stub=$PATCHER_WIN64_DIR/src/app/patcher.exe
driver=$PATCHER_WIN64_DIR/tests/e2e/music/music-driver.exe
tune=$PATCHER_BINARY_DIR/fixtures/xm/tune.xm
render=$PATCHER_BINARY_DIR/tools/xm-render/xm-render
here=$(cd "$(dirname "$0")" && pwd)
for f in "$stub" "$driver" "$tune" "$render"; do
  [ -f "$f" ] || { echo "missing $f (build the win64 and linux trees first)"; exit 1; }
done
work=$(mktemp -d)
cleanup() {
  chattr -i "$work/fix-savegame.xm" 2>/dev/null || true
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat "$stub" "$PATCHER_SOURCE_DIR/assets/demo/savegame.ips" > "$work/fix-savegame.exe"
cp "$tune" "$work/fix-savegame.xm"
"$render" --seconds 60 "$tune" "$work/expected.wav"

# A home whose ALSA default device is a file capture over the null device.
mkdir -p "$work/sound-home" "$work/silent-home"
cat > "$work/sound-home/.asoundrc" <<ASOUND
pcm.!default { type file; slave.pcm "null"; file "$work/capture.raw"; format "raw" }
ASOUND

run_program() {  # <home> <milliseconds>
  (cd "$work" && HOME=$1 bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" \
     "$driver" fix-savegame.exe "$2")
}

echo "--- music through waveOut into a capture, from a read-only .xm"
chmod a-w "$work/fix-savegame.xm"
# Root opens files without write permission for writing too: make it immutable.
if [ "$(id -u)" = 0 ]; then chattr +i "$work/fix-savegame.xm" || true; fi
run_program "$work/sound-home" 4000 || fail "the program did not end with exit code 0"
[ -s "$work/capture.raw" ] || fail "nothing was captured: no music played"
python3 "$here/match_capture.py" "$work/capture.raw" "$work/expected.wav" 300 \
  || fail "the capture does not match xm-render's output"
if [ "$(id -u)" = 0 ]; then chattr -i "$work/fix-savegame.xm" || true; fi
chmod u+w "$work/fix-savegame.xm"

echo "--- no sound device"
run_program "$work/silent-home" 1000 || fail "without a sound device"

echo "--- 20 starts and closes with the music playing"
for i in $(seq 1 20); do
  rm -f "$work/capture.raw"
  run_program "$work/sound-home" 700 > "$work/run.log" 2>&1 || { cat "$work/run.log"; fail "run $i"; }
  [ -s "$work/capture.raw" ] || fail "run $i: no music captured"
done
echo "music e2e: ok"
