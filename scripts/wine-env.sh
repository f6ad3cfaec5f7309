#!/usr/bin/env bash
# Prepares a Wine prefix for running the .exe end to end:
#   scripts/wine-env.sh <prefix-dir>
# 64-bit prefix, fonts from fonts-wine (MS Sans Serif, Marlett), no managed
# windows (no window manager under Xvfb). Made once; later calls return at once.
set -euo pipefail
prefix=$1
if [ -f "$prefix/.patcher-ready" ]; then exit 0; fi
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
wineboot -i >/dev/null 2>&1
mkdir -p "$prefix/drive_c/windows/Fonts"
cp -n /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w
touch "$prefix/.patcher-ready"
