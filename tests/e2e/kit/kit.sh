#!/usr/bin/env bash
# The author kit as an author gets it:
#  - the Linux kit, installed with cmake --install into an empty folder and
#    packed by cpack, needs no library beyond the C and C++ run-time
#    (no libpng), and in an empty folder with a bare environment makes music
#    with make-xm and a branded patcher from a pair of files with make-patcher
#    (finding the stub beside itself), which wrestool reads;
#  - the Windows kit, installed from the win64 build, does the same under
#    Wine with make-patcher.exe and make-xm.exe, and makes the same patcher
#    and the same music byte for byte.
set -euo pipefail
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$PATCHER_BINARY_DIR" --prefix "$work/linux-kit" >/dev/null || fail "cmake --install (linux)"
kit=$work/linux-kit/bin
for f in make-patcher patcher.exe xm-render make-xm; do [ -f "$kit/$f" ] || fail "the Linux kit has no bin/$f"; done
[ -f "$work/linux-kit/share/doc/patcher/make-patcher.md" ] || fail "the Linux kit has no documentation"
libraries=$(ldd "$kit/make-patcher" | awk '{print $1}' | grep -v -E '^(linux-vdso|/lib64/ld-linux|libc\.|libm\.|libstdc\+\+|libgcc_s)' || true)
[ -z "$libraries" ] || fail "make-patcher needs more than the run-time: $libraries"
(cd "$PATCHER_BINARY_DIR" && cpack -G TGZ -B "$work/package" >/dev/null) || fail "cpack"
tar -tzf "$work/package/"patcher-author-kit-linux-*.tar.gz | grep -q "bin/patcher.exe$" || fail "the package has no stub"

mkdir "$work/author"
cd "$work/author"
cp "$PATCHER_SOURCE_DIR/assets/demo/tune.txt" tune.txt
printf 'original contents of the game file\n' > game.bin
printf 'modified contents of the game file, and more\n' > game-fixed.bin
printf 'Fix for the game\r\n' > readme.txt
convert -size 200x100 gradient:red-blue title.png
convert -size 32x32 xc:green fix.ico
bare() { env -i PATH=/usr/bin:/bin HOME="$work/author" "$@"; }
bare "$kit/make-xm" tune.txt tune.xm >/dev/null || fail "make-xm from the kit"
bare "$kit/make-patcher" --original game.bin --modified game-fixed.bin -o fix.exe --date "1/2/2026 3:04:05" \
  --icon fix.ico --picture title.png --text readme.txt --music tune.xm --product "Game fix" --file-version 1.2 \
  || fail "make-patcher from the Linux kit"
listing=$(bare "$kit/make-patcher" --list fix.exe)
grep -q 'picture: 320 x 224, 24-bit' <<<"$listing" || fail "--list: $listing"
grep -q 'music: "patcher demo tune"' <<<"$listing" || fail "--list: $listing"
wrestool -l fix.exe | grep -q "name='MUSIC'" || fail "wrestool finds no music in the Linux kit's patcher"
echo "linux kit: ok ($(stat -c %s fix.exe) bytes)"

win_build=$PATCHER_WIN64_DIR
[ -f "$win_build/tools/make-patcher/make-patcher.exe" ] || { echo "no win64 make-patcher.exe: the Windows kit is not checked"; exit 0; }
cmake --install "$win_build" --prefix "$work/windows-kit" >/dev/null || fail "cmake --install (win64)"
for f in make-patcher.exe patcher.exe xm-render.exe make-xm.exe; do
  [ -f "$work/windows-kit/bin/$f" ] || fail "the Windows kit has no bin/$f"
done
# The same inputs as BMP (the Windows make-patcher reads no PNG).
convert title.png -type truecolor BMP3:title.bmp
bare "$kit/make-patcher" --original game.bin --modified game-fixed.bin -o fix-linux.exe --date "1/2/2026 3:04:05" \
  --icon fix.ico --picture title.bmp --text readme.txt --music tune.xm --product "Game fix" --file-version 1.2 >/dev/null
bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$work/windows-kit/bin/make-patcher.exe" \
  --original game.bin --modified game-fixed.bin -o fix-windows.exe --date "1/2/2026 3:04:05" \
  --icon fix.ico --picture title.bmp --text readme.txt --music tune.xm --product "Game fix" --file-version 1.2 \
  || fail "make-patcher.exe from the Windows kit under Wine"
cmp fix-linux.exe fix-windows.exe || fail "the two kits made different patchers"
bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$work/windows-kit/bin/make-xm.exe" \
  tune.txt tune-windows.xm >/dev/null || fail "make-xm.exe from the Windows kit under Wine"
cmp tune.xm tune-windows.xm || fail "the two kits' make-xm wrote different modules"
echo "windows kit: ok"
