#!/usr/bin/env bash
# The engine probe, made into a patcher by make-patcher, finds the patch in
# its own file under Wine and applies it; with a cut patch appended by hand
# (make-patcher refuses to build one) it fails with "End of file" and leaves
# the target as it was.
set -euo pipefail
probe=$PATCHER_WIN64_DIR/tests/e2e/probe/patch-probe.exe
make_patcher=$PATCHER_BINARY_DIR/tools/make-patcher/make-patcher
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$@"; }

# Three records: data at 2, a run of four 0x7E at 8, data past the end at 18.
printf 'PATCH\x00\x00\x02\x00\x03ABC\x00\x00\x08\x00\x00\x00\x04\x7E\x00\x00\x12\x00\x02YZEOF' > "$work/p.ips"
printf '0123456789abcdef' > "$work/target.bin"
printf '01ABC567~~~~cdef\x00\x00YZ' > "$work/expected.bin"
"$make_patcher" "$probe" "$work/p.ips" -o "$work/fix.exe"

cd "$work"
run ./fix.exe target.bin check
cmp target.bin <(printf '0123456789abcdef')
run ./fix.exe target.bin apply
cmp target.bin expected.bin
[ ! -e fix.exe_backup ] || { echo "self copy left behind"; exit 1; }

# A cut patch: check mode fails with End of file and writes nothing.
head -c $(( $(stat -c %s "$work/p.ips") - 4 )) "$work/p.ips" > cut.ips
cat "$probe" cut.ips > cut.exe
printf '0123456789abcdef' > target.bin
set +e
run ./cut.exe target.bin check 2> err.txt
rc=$?
set -e
[ "$rc" = 100 ] || { echo "cut patch: exit $rc, want 100"; exit 1; }
grep -q "End of file" err.txt
cmp target.bin <(printf '0123456789abcdef')
echo "probe e2e: ok"
