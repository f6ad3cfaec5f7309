#!/usr/bin/env bash
# Runs a Windows program under Wine on a virtual display of its own (or on
# PATCHER_WINE_DISPLAY when set):
#   scripts/wine-run.sh <prefix-dir> <program.exe> [args...]
# The program's exit status comes back as this script's. The Russian locale
# makes Wine draw the Cyrillic texts with the bitmap fonts.
# PATCHER_DLL_OVERRIDES adds DLL load orders to Wine's (e.g. "winmm=n,b").
set -euo pipefail
prefix=$1
shift
bash "$(dirname "$0")/wine-env.sh" "$prefix"
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree=;mshtml=${PATCHER_DLL_OVERRIDES:+;$PATCHER_DLL_OVERRIDES}"
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
if [ -n "${PATCHER_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$PATCHER_WINE_DISPLAY
  exec wine "$@"
fi
# A virtual display of its own (with-display.sh), so that runs at once never
# share one.
exec bash "$(dirname "$0")/with-display.sh" wine "$@"
