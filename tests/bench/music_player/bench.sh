#!/usr/bin/env bash
# xm-render against two general-purpose XM players, whole process, same
# output (48000 Hz stereo 16-bit WAV, one pass of the song): openmpt123 with
# linear interpolation (--filter 2) and xmp with linear interpolation.
# Prints hyperfine's table, then each render's realtime factor (song length /
# mean wall time, and / mean processor time) and peak resident memory.
#   tests/bench/music_player/bench.sh <linux build dir>
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
songs=${PATCHER_SHARED_DIR:-$here/../../../../shared}/xm-corpus/songs
[ -d "$songs" ] || { echo "no corpus at $songs"; exit 1; }
render=$bin/tools/xm-render/xm-render
[ -x "$render" ] || { echo "missing $render"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak_kib() {  # peak resident memory of a command, KiB (GNU time)
  /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null 2>&1
  cat "$work/rss"
}

echo "== xm-render vs openmpt123 --filter 2 vs xmp -i linear (48 kHz s16 WAV) =="
for name in megazeux-bit_loader powermanga-music_congratulations bomberclone-slice_me_nice; do
  song=$songs/$name.xm
  ours=("$render" "$song" "$work/ours.wav")
  openmpt=(openmpt123 --filter 2 --batch -q --samplerate 48000 --no-float --force -o "$work/openmpt.wav" "$song")
  xmp=(xmp -i linear -f 48000 --nocmd -q -o "$work/xmp.wav" "$song")
  "${ours[@]}"
  seconds=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' "$work/ours.wav")
  echo
  echo "-- $name (${seconds} s)"
  hyperfine -N -w 2 -r 10 --export-json "$work/times.json" \
    -n xm-render "${ours[*]}" -n openmpt123 "${openmpt[*]}" -n xmp "${xmp[*]}"
  python3 - "$work/times.json" "$seconds" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
seconds = float(sys.argv[2])
# On a shared machine the wall time includes waiting for a processor; the
# processor time (user + system) is the fairer figure there.
for r in runs:
    cpu = sum(r["user"]) / len(r["user"]) + sum(r["system"]) / len(r["system"]) if isinstance(r["user"], list) \
        else r["user"] + r["system"]
    print(f"  {r['command']:<11} realtime factor {seconds / r['mean']:7.0f}x wall (mean {r['mean'] * 1000:.1f} ms), "
          f"{seconds / cpu:7.0f}x processor time ({cpu * 1000:.1f} ms)")
PY
  printf '  peak memory: xm-render %s KiB, openmpt123 %s KiB, xmp %s KiB\n' \
    "$(peak_kib "${ours[@]}")" "$(peak_kib "${openmpt[@]}")" "$(peak_kib "${xmp[@]}")"
done
