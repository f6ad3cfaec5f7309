#!/usr/bin/env bash
# Pictures through both make-patchers: the Windows make-patcher.exe under
# Wine reads each PNG through the system's imaging component, the Linux one
# through libpng, and from the same inputs they make the same patcher byte
# for byte: PNGs of every kind that decode differently if anything does
# (alpha of every degree, a palette with transparency, a transparent colour,
# gray with alpha, two-bit gray, sixteen bits with and without alpha,
# interlaced, larger than the window so that it is scaled down). JPEG and GIF
# are read by the Windows make-patcher and refused by the Linux one, naming
# the picture.
set -euo pipefail
stub=$PATCHER_WIN64_DIR/src/app/patcher.exe
windows=$PATCHER_WIN64_DIR/tools/make-patcher/make-patcher.exe
linux=$PATCHER_BINARY_DIR/tools/make-patcher/make-patcher
for f in "$stub" "$windows" "$linux"; do
  [ -f "$f" ] || { echo "missing $f (build the win64 and linux trees first)"; exit 1; }
done
command -v convert >/dev/null || { echo "missing convert (imagemagick; scripts/setup.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"
cp "$stub" stub.exe
cp "$windows" make-patcher.exe
printf 'PATCH\x00\x00\x02\x00\x03ABCEOF' > fix.ips

convert -size 640x448 gradient:yellow-navy \( -size 640x448 gradient:white-black \) -alpha off \
  -compose CopyOpacity -composite -depth 8 PNG32:alpha.png
convert -size 64x48 xc:none -fill "rgba(255,40,0,0.5)" -draw "circle 32,24 32,4" PNG8:palette.png
convert -size 100x70 gradient:black-white \( -size 100x70 gradient:white-black \) -alpha off \
  -compose CopyOpacity -composite -colorspace Gray -depth 8 PNG:gray-alpha.png
convert -size 90x60 gradient:white-black -colorspace Gray -depth 2 PNG:gray2.png
convert -size 700x500 gradient:blue-orange -depth 16 PNG48:deep.png
convert -size 80x50 xc:none -fill "rgba(0,200,100,0.3)" -draw "rectangle 5,5 70,40" -depth 16 PNG64:deep-alpha.png
convert alpha.png -interlace PNG interlaced.png
convert -size 200x100 gradient:red-blue -quality 90 photo.jpg
convert palette.png picture.gif
# A transparent colour (tRNS on an RGB picture): pixel (10, 10) has it.
python3 - <<'PY'
import struct, zlib
w, h = 40, 30
raw = b"".join(b"\0" + b"".join(bytes([x * 6, y * 8, (x ^ y) & 255]) for x in range(w)) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
open("key.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    + chunk(b"tRNS", struct.pack(">HHH", 60, 80, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
pngs=(alpha.png palette.png gray-alpha.png gray2.png deep.png deep-alpha.png interlaced.png key.png)
for p in "${pngs[@]}"; do
  echo "$p: $(file -b $p)"
  file -b $p | grep -q "^PNG image data" || fail "$p is no PNG"
done
# One Wine session for every run of the Windows make-patcher.
{
  for p in "${pngs[@]}" photo.jpg picture.gif; do
    echo "make-patcher.exe stub.exe fix.ips -o windows-$p.exe --date 2026-01-02 --picture $p > windows-$p.log 2>&1"
    echo "echo %ERRORLEVEL% > windows-$p.code"
  done
} | sed 's/$/\r/' > run.bat
bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" cmd /c run.bat >/dev/null 2>&1 || true
for p in "${pngs[@]}"; do
  [ "$(tr -d '\r ' < windows-$p.code)" = 0 ] || fail "make-patcher.exe did not read $p: $(cat windows-$p.log)"
  "$linux" stub.exe fix.ips -o linux-$p.exe --date 2026-01-02 --picture $p > linux-$p.log || fail "make-patcher did not read $p"
  cmp linux-$p.exe windows-$p.exe || fail "$p: the Windows make-patcher made another patcher than the Linux one"
  echo "$p: the same patcher ($(grep -o 'the picture.*' linux-$p.log || echo 'not scaled'))"
done
# The GIF, lossless, is the same picture as its PNG; the JPEG is a picture
# other than the stub's own.
convert picture.gif gif.png
"$linux" stub.exe fix.ips -o linux-gif.exe --date 2026-01-02 --picture gif.png >/dev/null || fail "make-patcher: gif.png"
"$linux" stub.exe fix.ips -o plain.exe --date 2026-01-02 >/dev/null || fail "make-patcher without a picture"
cmp linux-gif.exe windows-picture.gif.exe || fail "picture.gif: the Windows make-patcher's patcher is not the one of its PNG"
cmp -s plain.exe windows-photo.jpg.exe && fail "photo.jpg: the Windows make-patcher kept the stub's picture"
for p in photo.jpg picture.gif; do
  [ "$(tr -d '\r ' < windows-$p.code)" = 0 ] || fail "make-patcher.exe did not read $p: $(cat windows-$p.log)"
  if "$linux" stub.exe fix.ips -o linux-$p.exe --picture $p 2> linux-$p.err; then fail "the Linux make-patcher took $p"; fi
  grep -q "the picture \"$p\" is a .*; this make-patcher reads BMP and PNG pictures" linux-$p.err \
    || fail "$p: the Linux refusal: $(cat linux-$p.err)"
  [ ! -e linux-$p.exe ] || fail "$p: the Linux make-patcher left a patcher behind"
  echo "$p: read by make-patcher.exe, refused by the Linux make-patcher"
done
echo "pictures e2e: ok"
