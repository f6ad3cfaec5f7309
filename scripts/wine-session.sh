#!/usr/bin/env bash
# Runs one end-to-end test (a script, or a program through wine-run.sh) with
# the prefix's Wine server started first and kept running until the test
# ends, then stopped and waited for:
#   scripts/wine-session.sh <prefix-dir> <command> [args...]
# Every Wine run of the test then meets a running server, and no run meets
# one that is shutting down: a server exits a few seconds after its last
# program, and a program started just then fails ("wine client error ...
# recvmsg"), which made tests fail now and then.
set -euo pipefail
prefix=$1
shift
bash "$(dirname "$0")/wine-env.sh" "$prefix"
export WINEPREFIX=$prefix WINEARCH=win64 LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
stop_server() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
stop_server
wineserver -p
status=0
"$@" || status=$?
stop_server
exit $status
