#!/usr/bin/env bash
# Runs one fuzz target for a while, at the lowest CPU priority:
#   scripts/fuzz.sh <target> <cpu-minutes> [extra libFuzzer flags...]
# Targets: patch_walk, ips_check, ips_create, bps_create, bps_apply, xm_play, xm_loader, pe_resources,
# image, texts, folder_payload. Builds the linux-fuzz
# preset first (clang, libFuzzer, ASan+UBSan); BUILD_DIR picks another tree.
# The corpus grows in <build>/fuzz-corpus/<target> and is kept between runs;
# a finding is written to <build>/fuzz-findings/<target>/ and ends the run
# with a nonzero status. The log goes to <build>/fuzz-logs/<target>.log and
# ends with the run's figures (executions, coverage, corpus, CPU time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh <patch_walk|ips_check|ips_create|bps_create|bps_apply|xm_play|xm_loader|pe_resources|image|texts|folder_payload> <minutes> [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
minutes=$2
shift 2
build=${BUILD_DIR:-$root/build/linux-fuzz}
shared=$(cd "$root/.." && pwd)/shared

seeds=()
case $target in
  patch_walk) seeds=("$root/tests/fuzz/patch_walk/seeds" "$root/tests/fuzz/regressions/patch_walk"
                     "$shared/ips-vectors/edge" "$shared/ips-vectors/created_at_454F46") ;;
  ips_check)  seeds=("$root/tests/fuzz/regressions/ips_check" "$shared/ips-vectors/edge"
                     "$shared/ips-vectors/created_at_454F46") ;;
  xm_play)    seeds=("$root/tests/fuzz/regressions/xm_play" "$root/tests/fuzz/xm_loader/regressions"
                     "$shared/xm-corpus/tests" "$shared/xm-corpus/songs") ;;
  bps_apply)  seeds=("$root/tests/fuzz/bps_apply/seeds" "$root/tests/fuzz/regressions/bps_apply"
                     "$shared/bps-vectors") ;;
  ips_create) seeds=("$root/tests/fuzz/regressions/ips_create") ;;
  bps_create) seeds=("$root/tests/fuzz/regressions/bps_create") ;;
  pe_resources) seeds=("$root/tests/fuzz/pe_resources/seeds" "$root/tests/fuzz/regressions/pe_resources") ;;
  image)      seeds=("$root/tests/fuzz/image/seeds" "$root/tests/fuzz/regressions/image") ;;
  texts)      seeds=("$root/tests/fuzz/texts/seeds" "$root/tests/fuzz/regressions/texts") ;;
  folder_payload) seeds=("$root/tests/fuzz/folder_payload/seeds" "$root/tests/fuzz/regressions/folder_payload") ;;
  xm_loader)  seeds=("$root/tests/fuzz/xm_loader/regressions" "$shared/xm-corpus/songs"
                     "$shared/xm-corpus/tests") ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac
existing=()
for d in "${seeds[@]}"; do [ -d "$d" ] && existing+=("$d"); done

if [ -z "${BUILD_DIR:-}" ]; then
  (cd "$root" && cmake --preset linux-fuzz >/dev/null)
fi
cmake --build "$build" --target "${target}_fuzz" -j "${JOBS:-2}" >/dev/null
binary=$(find "$build/tests/fuzz" -type f -name "${target}_fuzz" -perm -u+x | head -n 1)
[ -n "$binary" ] || { echo "no ${target}_fuzz in $build" >&2; exit 1; }

corpus=$build/fuzz-corpus/$target
findings=$build/fuzz-findings/$target
logs=$build/fuzz-logs
mkdir -p "$corpus" "$findings" "$logs"
log=$logs/$target.log
echo "fuzzing $target for $minutes min; log: $log"
status=0
# The minutes are the fuzzer's own processor time, not the clock's: on a busy
# machine a run at the lowest priority gets less than a core, so the run is
# stopped (SIGINT, which libFuzzer answers with its final figures) once its
# user and system time reach the budget, or after three times the budget on
# the clock, whichever comes first.
budget=$((minutes * 60))
hz=$(getconf CLK_TCK)
started=$(date +%s)
nice -n 19 "$binary" -max_total_time=$((budget * 3)) -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$corpus" "${existing[@]}" >"$log" 2>&1 &
pid=$!
user=0 system=0 interrupted=0
while kill -0 "$pid" 2>/dev/null; do
  sleep 2
  read -r u s < <(awk '{print $14, $15}' "/proc/$pid/stat" 2>/dev/null) || break
  user=$u system=$s
  if [ $(((user + system) / hz)) -ge "$budget" ]; then
    interrupted=1
    kill -INT "$pid" 2>/dev/null || true
    break
  fi
done
wait "$pid" || status=$?
# libFuzzer leaves with 72 when interrupted; that is the end of a clean run
# unless it wrote a finding.
if [ "$interrupted" = 1 ] && [ "$status" = 72 ] && [ -z "$(ls -A "$findings")" ]; then status=0; fi
printf 'cpu: %d.%02d s user, %d.%02d s system, %d s wall\n' $((user / hz)) $((user % hz * 100 / hz)) \
  $((system / hz)) $((system % hz * 100 / hz)) $(($(date +%s) - started)) >>"$log"
grep -aE '^#[0-9]+\s+DONE|^stat::|^cpu:|ERROR|SUMMARY' "$log" || true
exit $status
