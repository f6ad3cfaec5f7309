#!/usr/bin/env bash
# A branded patcher under Wine, as an author makes it with make-patcher:
#  - wrestool (icoutils) lists the new resources and extracts them as given;
#  - with no companion files the window shows the author's picture (the
#    screenshot's picture area equals the input image pixel for pixel), the
#    author's text in the panel, the author's icon as the window's icon, and
#    plays the embedded music (the capture matches xm-render's output);
#  - with FIX.txt and FIX.xm beside it, those win: their text and their music.
set -euo pipefail
stub=$PATCHER_WIN64_DIR/src/app/patcher.exe
driver=$PATCHER_WIN64_DIR/tests/e2e/branding/branding-driver.exe
make_patcher=$PATCHER_BINARY_DIR/tools/make-patcher/make-patcher
render=$PATCHER_BINARY_DIR/tools/xm-render/xm-render
author_tune=$PATCHER_BINARY_DIR/fixtures/xm/author_tune.xm
demo_tune=$PATCHER_BINARY_DIR/fixtures/xm/tune.xm
match=$PATCHER_SOURCE_DIR/tests/e2e/music/match_capture.py
for f in "$stub" "$driver" "$make_patcher" "$render" "$author_tune" "$demo_tune"; do
  [ -f "$f" ] || { echo "missing $f (build the win64 and linux trees first)"; exit 1; }
done
command -v wrestool >/dev/null || { echo "missing wrestool (icoutils; scripts/setup.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"

# The author's inputs: a 320 x 224 picture of gradients and stripes, a
# two-size icon of one green, a Windows-1251 text.
python3 - <<'PY'
import struct
w, h = 320, 224
rows = []
for y in range(h - 1, -1, -1):
    row = bytearray()
    for x in range(w):
        row += bytes([(x * 3 + y) & 255, (y * 5) & 255, 255 if (x // 8 + y // 8) % 2 else (x ^ y) & 255])
    rows.append(bytes(row))
pixels = b"".join(rows)
open("picture.bmp", "wb").write(b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    + struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 0, 0, 0, 0) + pixels)
def image(s):
    header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + bytes([30, 200, 10, 255]) * (s * s) + bytes(((s + 31) // 32 * 4) * s)
images = [image(16), image(32)]
directory = struct.pack("<HHH", 0, 1, len(images))
at = 6 + 16 * len(images)
for s, img in zip([16, 32], images):
    directory += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), at)
    at += len(img)
open("author.ico", "wb").write(directory + b"".join(images))
open("author.txt", "wb").write("Исправление сохранений\r\nот автора, версия 1.2".encode("cp1251"))
open("companion.txt", "wb").write("Текст из файла рядом".encode("cp1251"))
PY
printf 'PATCH\x00\x00\x02\x00\x03ABCEOF' > fix.ips

"$make_patcher" "$stub" fix.ips -o fix.exe --icon author.ico --picture picture.bmp --text author.txt \
  --music "$author_tune" --product "Save fix" --file-version 1.2 --copyright "(c) 2026 An Author" \
  || fail "make-patcher with every branding option"
echo "stub $(stat -c %s "$stub") bytes, branded patcher $(stat -c %s fix.exe) bytes"

echo "--- wrestool lists and extracts the new resources"
wrestool -l fix.exe
list=$(wrestool -l fix.exe)
for want in "--type=10 --name='INFO_TEXT'" "--type=10 --name='MUSIC'" "--type=14 --name='MAINICON'" \
            "--type=10 --name='FORM1_IMAGESHOW1_BRUSH_BMP'" "--type=16 --name=1" "--type=24 --name=1"; do
  grep -qF -- "$want" <<<"$list" || fail "wrestool does not list $want"
done
wrestool -x --raw -t 10 -n INFO_TEXT fix.exe | cmp - author.txt || fail "embedded text differs"
wrestool -x --raw -t 10 -n MUSIC fix.exe | cmp - "$author_tune" || fail "embedded music differs"
# The picture is packed (the window below shows it pixel for pixel).
[ "$(wrestool -x --raw -t 10 -n FORM1_IMAGESHOW1_BRUSH_BMP fix.exe | head -c 4)" = PPK1 ] || fail "the picture is not packed"
"$make_patcher" --list fix.exe | grep -q '^  picture: 320 x 224, 24-bit, packed into [0-9]* bytes$' \
  || fail "make-patcher --list does not describe the packed picture"
# wrestool rebuilds the .ico from the group and its images (with zero bytes after).
wrestool -x -t 14 -o extracted.ico fix.exe
cmp -n "$(stat -c %s author.ico)" extracted.ico author.ico || fail "extracted icon differs"
wrestool -x --raw -t 16 fix.exe | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' | grep -q "Save fix" \
  || fail "version information without the product name"

mkdir -p sound-home
cat > sound-home/.asoundrc <<ASOUND
pcm.!default { type file; slave.pcm "null"; file "$work/capture.raw"; format "raw" }
ASOUND

run_patcher() {  # <milliseconds> [shot.png]: runs fix.exe through the driver, output in driver.log
  rm -f capture.raw shot-marker shot-marker.done
  bash "$PATCHER_SOURCE_DIR/scripts/with-display.sh" bash -c '
    set -e
    PATCHER_WINE_DISPLAY=$DISPLAY PATCHER_SHOT_MARKER=${5:+shot-marker} HOME=$PWD/sound-home \
      bash "$1" "$2" "$3" fix.exe "$4" panel.txt > driver.log 2>&1 &
    pid=$!
    if [ -n "$5" ]; then
      for i in $(seq 1 600); do [ -e shot-marker ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
      if [ -e shot-marker ]; then import -window root "$5"; touch shot-marker.done; fi
    fi
    wait $pid' _ "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$driver" "$1" "${2:-}" \
    || { cat driver.log; fail "the branded patcher did not run and end with exit code 0"; }
  tr -d '\r' < driver.log > driver.out
  cat driver.out
}

echo "--- no companion files: the author's picture, text, icon and music"
"$render" --seconds 60 "$author_tune" author.wav
run_patcher 4000 shot.png
iconv -f cp1251 -t utf-8 author.txt | cmp - panel.txt || fail "the panel does not show the embedded text: $(cat panel.txt)"
# The caption bar's left end holds the window's small icon: the author's green.
read -r _ cx cy _ ch < <(grep '^caption:' driver.out)
green=$(convert shot.png -crop "40x${ch}+${cx}+${cy}" +repage -fill black +opaque "rgb(10,200,30)" \
  -fill white -opaque "rgb(10,200,30)" -format "%[fx:round(mean*w*h)]" info:)
echo "caption bar: $green pixels of the author's icon colour"
[ "$green" -ge 100 ] || fail "the window's icon is not the author's ($green pixels of its colour in the caption)"
read -r _ x y width height < <(grep '^picture:' driver.out)
[ "$width" -gt 300 ] && [ "$height" -gt 200 ] || fail "picture area ${width}x$height"
# The picture is painted from the top-left corner of its client area.
convert shot.png -crop "${width}x${height}+${x}+${y}" +repage shown.png
convert picture.bmp -crop "${width}x${height}+0+0" +repage wanted.png
differing=$(compare -metric AE shown.png wanted.png null: 2>&1 || true)
echo "picture area ${width}x$height at $x,$y: $differing pixels differ from the input"
[ "$differing" = 0 ] || fail "the window does not show the author's picture ($differing pixels differ)"
[ -s capture.raw ] || fail "no music captured"
python3 "$match" capture.raw author.wav 100 || fail "the capture is not the embedded music"

echo "--- companion files beside it win"
cp companion.txt fix.txt
cp "$demo_tune" fix.xm
"$render" --seconds 60 "$demo_tune" demo.wav
run_patcher 3000
iconv -f cp1251 -t utf-8 companion.txt | cmp - panel.txt || fail "the panel does not show fix.txt: $(cat panel.txt)"
python3 "$match" capture.raw demo.wav 100 || fail "the capture is not fix.xm's music"
echo "branding e2e: ok"
