#!/usr/bin/env bash
# The author kit as an author gets it:
#  - the Linux kit, installed with cmake --install into an empty folder and
#    packed by cpack, needs no library beyond the C and C++ run-time
#    (no libpng), and in an empty folder with a bare environment makes music
#    with make-xm and a branded patcher from a pair of files with make-patcher
#    (finding the stub beside itself and naming it), which wrestool reads;
#  - every link of the installed README and docs leads to an installed file;
#  - a kit without its stub refuses to build, though the build tree it was
#    installed from has one, and takes a stub given with --stub;
#  - the Windows kit, installed from the win64 build, does the same under
#    Wine with make-patcher.exe and make-xm.exe (the PNG read through the
#    system's imaging component), and makes the same patcher and the same
#    music byte for byte.
set -euo pipefail
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$PATCHER_BINARY_DIR" --prefix "$work/linux-kit" >/dev/null || fail "cmake --install (linux)"
kit=$work/linux-kit/bin
for f in make-patcher patcher.exe xm-render make-xm; do [ -f "$kit/$f" ] || fail "the Linux kit has no bin/$f"; done
docs=$work/linux-kit/share/doc/patcher
for f in README.md docs/make-patcher.md docs/patch-creation.md docs/make-xm.md docs/xm-render.md; do
  [ -f "$docs/$f" ] || fail "the Linux kit's documentation has no $f"
done
# Every relative link of every installed page, resolved from the page's folder.
while IFS= read -r page; do
  while IFS= read -r link; do
    target=${link%%#*}
    [ -z "$target" ] && continue
    [ -e "$(dirname "$page")/$target" ] || fail "${page#$docs/} links $link, which the kit does not have"
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/' | grep -v -E '^[a-z]+:' || true)
done < <(find "$docs" -name '*.md')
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
said=$(bare "$kit/make-patcher" --original game.bin --modified game-fixed.bin -o fix.exe --date "1/2/2026 3:04:05" \
  --icon fix.ico --picture title.png --text readme.txt --music tune.xm --product "Game fix" --file-version 1.2) \
  || fail "make-patcher from the Linux kit"
grep -q "^wrote fix.exe: stub \"$kit/patcher.exe\" (" <<<"$said" || fail "the build line does not name the kit's stub: $said"
listing=$(bare "$kit/make-patcher" --list fix.exe)
grep -q 'picture: 320 x 224, 24-bit' <<<"$listing" || fail "--list: $listing"
grep -q 'music: "patcher demo tune"' <<<"$listing" || fail "--list: $listing"
wrestool -l fix.exe | grep -q "name='MUSIC'" || fail "wrestool finds no music in the Linux kit's patcher"
echo "linux kit: ok ($(stat -c %s fix.exe) bytes)"

# The kit without its stub, installed from a build tree that has one.
mkdir "$work/no-stub-kit"
cp "$kit/make-patcher" "$work/no-stub-kit/"
if bare "$work/no-stub-kit/make-patcher" --original game.bin --modified game-fixed.bin -o lost.exe 2>refusal.txt; then
  fail "a kit without its stub built a patcher (with a stub from elsewhere)"
fi
grep -q "^make-patcher: error: no patcher stub found: there is no patcher.exe beside make-patcher ($work/no-stub-kit/patcher.exe)" \
  refusal.txt || fail "a kit without its stub: $(cat refusal.txt)"
[ ! -e lost.exe ] || fail "a kit without its stub left lost.exe"
said=$(bare "$work/no-stub-kit/make-patcher" --original game.bin --modified game-fixed.bin -o found.exe \
  --stub "$kit/patcher.exe") || fail "a kit without its stub, given --stub"
grep -q "^wrote found.exe: stub \"$kit/patcher.exe\"" <<<"$said" || fail "--stub not named: $said"
echo "kit without its stub: ok"

win_build=$PATCHER_WIN64_DIR
[ -f "$win_build/tools/make-patcher/make-patcher.exe" ] || { echo "no win64 make-patcher.exe: the Windows kit is not checked"; exit 0; }
cmake --install "$win_build" --prefix "$work/windows-kit" >/dev/null || fail "cmake --install (win64)"
for f in make-patcher.exe patcher.exe xm-render.exe make-xm.exe; do
  [ -f "$work/windows-kit/bin/$f" ] || fail "the Windows kit has no bin/$f"
done
# The same inputs, the PNG among them (the Windows make-patcher reads it
# through the system's imaging component).
bare "$kit/make-patcher" --original game.bin --modified game-fixed.bin -o fix-linux.exe --date "1/2/2026 3:04:05" \
  --icon fix.ico --picture title.png --text readme.txt --music tune.xm --product "Game fix" --file-version 1.2 >/dev/null
bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$work/windows-kit/bin/make-patcher.exe" \
  --original game.bin --modified game-fixed.bin -o fix-windows.exe --date "1/2/2026 3:04:05" \
  --icon fix.ico --picture title.png --text readme.txt --music tune.xm --product "Game fix" --file-version 1.2 \
  || fail "make-patcher.exe from the Windows kit under Wine"
cmp fix-linux.exe fix-windows.exe || fail "the two kits made different patchers"
bash "$PATCHER_SOURCE_DIR/scripts/wine-run.sh" "$PATCHER_WINE_PREFIX" "$work/windows-kit/bin/make-xm.exe" \
  tune.txt tune-windows.xm >/dev/null || fail "make-xm.exe from the Windows kit under Wine"
cmp tune.xm tune-windows.xm || fail "the two kits' make-xm wrote different modules"
echo "windows kit: ok"
