#!/usr/bin/env bash
# Runs a command with a virtual X display of its own:
#   scripts/with-display.sh <command> [args...]
# Xvfb picks a free display number itself and says which (-displayfd): it
# takes the number by creating the display's lock file, which only one server
# can, so two runs started together on one machine never share a display.
# The command's exit status comes back as this script's; the server is
# stopped when the command ends.
set -euo pipefail
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
server=$!
stop() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$number_file"
}
trap stop EXIT
for _ in $(seq 1 300); do
  [ -s "$number_file" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
number=$(head -n 1 "$number_file" 2>/dev/null || true)
[ -n "$number" ] || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
status=0
DISPLAY=:$number "$@" || status=$?
exit $status
