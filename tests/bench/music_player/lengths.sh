#!/usr/bin/env bash
# How long one pass of every corpus module lasts: xm-render's one pass next to
# the duration openmpt123 --info reports, openmpt123's render and xmp's
# render (48000 Hz WAV), in seconds to the millisecond.
#   tests/bench/music_player/lengths.sh <linux build dir> [corpus dir]
set -euo pipefail
bin=$(cd "$1" && pwd)
corpus=${2:-${PATCHER_SHARED_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/../shared}/xm-corpus}
[ -d "$corpus" ] || { echo "no corpus at $corpus"; exit 1; }
render=$bin/tools/xm-render/xm-render
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Seconds of a 16-bit stereo WAV file at 48000 Hz, from its data chunk.
seconds() {
  python3 - "$1" <<'PY'
import sys, wave
try:
    with wave.open(sys.argv[1]) as w:
        print(f"{w.getnframes() / w.getframerate():.3f}")
except Exception:
    print("-")
PY
}
# openmpt123 --info's "Duration...: MM:SS.mmm" in seconds.
duration() {
  openmpt123 --info "$1" 2>/dev/null | awk -F': ' '/^Duration/ { split($2, t, ":"); printf "%.3f\n", t[1] * 60 + t[2] }'
}
printf '%-42s %10s %10s %10s %10s\n' module xm-render "openmpt-i" openmpt123 xmp
for song in "$corpus"/songs/*.xm "$corpus"/tests/*.xm; do
  "$render" "$song" "$work/ours.wav"
  openmpt123 --batch -q --samplerate 48000 --no-float -o "$work/openmpt.wav" --force "$song" > /dev/null 2>&1 || true
  xmp -f 48000 -o "$work/xmp.wav" --nocmd -q "$song" > /dev/null 2>&1 || true
  printf '%-42s %10s %10s %10s %10s\n' "$(basename "$song" .xm)" "$(seconds "$work/ours.wav")" \
    "$(duration "$song")" "$(seconds "$work/openmpt.wav")" "$(seconds "$work/xmp.wav")"
  rm -f "$work"/*.wav
done
