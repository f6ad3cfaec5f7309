# Sourced by the checked-patcher scripts: the programs they need, a work
# folder to run in, and the files of a small patch with check data:
#   p.ips             three records: data at 2, a run of four 0x7E at 8,
#                     data past the end at 18
#   original.bin      the file the patch is made for
#   modified.bin      what the patch makes of it
#   wrong.bin         a file that differs from the original elsewhere
#   wrong-patched.bin what the patch makes of that (the difference kept)
stub=$PATCHER_WIN64_DIR/src/app/patcher.exe
driver=$PATCHER_WIN64_DIR/tests/e2e/window/window-driver.exe
make_patcher=$PATCHER_BINARY_DIR/tools/make-patcher/make-patcher
for f in "$stub" "$driver" "$make_patcher"; do
  [ -f "$f" ] || { echo "missing $f (build the win64 tree and make-patcher first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
run() { bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
# The script mode: runs the patcher without its window, its output in out.txt
# (CR LF as LF), its exit code echoed; expect checks the code and a line.
apply() {
  local code=0
  run "$@" > out.txt 2>/dev/null || code=$?
  tr -d '\r' < out.txt > out.lf && mv out.lf out.txt
  echo $code
}
expect() {  # <what> <code wanted> <code got> <a line the output holds>
  [ "$3" = "$2" ] || { cat out.txt; fail "$1: exit code $3, wanted $2"; }
  grep -qxF -- "$4" out.txt || { cat out.txt; fail "$1: the output lacks \"$4\""; }
}
# "20 <bytes>, CRC32 1A2B3C4D" for a file, as the patcher describes it; the
# word for bytes is the patcher's language's.
described() {
  python3 -c 'import sys, zlib; d = open(sys.argv[1], "rb").read(); print("%d %s, CRC32 %08X" % (len(d), sys.argv[2], zlib.crc32(d)))' "$1" "$2"
}

printf 'PATCH\x00\x00\x02\x00\x03ABC\x00\x00\x08\x00\x00\x00\x04\x7E\x00\x00\x12\x00\x02YZEOF' > p.ips
printf '0123456789abcdef' > original.bin
printf '01ABC567~~~~cdef\x00\x00YZ' > modified.bin
printf '0123456789abcdeX' > wrong.bin
printf '01ABC567~~~~cdeX\x00\x00YZ' > wrong-patched.bin
