#!/usr/bin/env bash
# Our render of every song in the shared XM corpus against openmpt123's
# (Debian's libopenmpt, 48000 Hz, 16-bit), with xmp's render against
# openmpt123's for scale: two peers that also differ.
#   tests/bench/music_player/compare.sh <linux build dir> [songs dir]
# Columns: see music-compare. Pass: p95 within 3 dB and chroma close to the
# peers' own agreement.
set -euo pipefail
bin=$(cd "$1" && pwd)
songs=${2:-${PATCHER_SHARED_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/../shared}/xm-corpus/songs}
[ -d "$songs" ] || { echo "no corpus at $songs"; exit 1; }
render=$bin/tools/xm-render/xm-render
compare=$bin/tests/bench/music_player/music-compare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-44s %6s | %-28s | %-28s\n' song seconds "ours vs openmpt: gain p95 chroma centroid" "xmp vs openmpt"
for song in "$songs"/*.xm; do
  name=$(basename "$song" .xm)
  "$render" "$song" "$work/ours.wav"
  openmpt123 --batch -q --samplerate 48000 --no-float -o "$work/peer.wav" --force "$song" > /dev/null 2>&1
  xmp -i linear -f 48000 -o "$work/xmp.wav" --nocmd -q "$song" > /dev/null 2>&1 || true
  read -r _ seconds _ gain _ p95 _ chroma _ centroid < <("$compare" "$work/ours.wav" "$work/peer.wav")
  if [ -s "$work/xmp.wav" ]; then
    read -r _ _ _ xgain _ xp95 _ xchroma _ xcentroid < <("$compare" "$work/xmp.wav" "$work/peer.wav")
  else
    xgain=- xp95=- xchroma=- xcentroid=-
  fi
  printf '%-44s %6s | %6s %5s %6s %6s | %6s %5s %6s %6s\n' "$name" "$seconds" "$gain" "$p95" "$chroma" "$centroid" \
    "$xgain" "$xp95" "$xchroma" "$xcentroid"
  rm -f "$work"/*.wav
done
