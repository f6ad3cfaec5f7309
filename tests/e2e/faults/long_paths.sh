#!/usr/bin/env bash
# Paths longer than Windows' 260 characters, through the real program under
# Wine in its script mode:
#   - a single file whose full path is over 300 characters, with --backup:
#     patched, its backup beside it, its Unix permission bits kept;
#   - the same file chosen through a short symbolic link: patched where it
#     really is, the link still a link;
#   - a folder patch over a folder whose files lie deeper than 300 characters
#     (changed, added and removed ones), the anchor given with "/" separators
#     and "." and ".." components: every file as in the modified folder and
#     nothing else left;
#   - in both, Wine's own trace of the calls: every W function that gets a path
#     of 248 characters or more gets it in the "\\?\" form, absolute and
#     normalised (Wine 8 itself takes long plain paths, Windows without the
#     LongPathsEnabled policy does not, and neither normalises a "\\?\" path).
set -euo pipefail
here=$(cd "$(dirname "$0")/../window" && pwd)
source "$here/checked_files.sh"
skipped=0
skip() { echo "SKIP: $*"; skipped=$((skipped + 1)); }

# The script mode with Wine's file trace on, the trace in trace.txt.
traced_apply() {
  local code=0
  WINEDEBUG=trace+file run "$@" > out.txt 2> trace.txt || code=$?
  tr -d '\r' < out.txt > out.lf && mv out.lf out.txt
  echo $code
}
# The paths the layer's W functions got for anything under `$2`, as the
# trace shows them: a long one must be in the long form and normalised, and
# each function named after `$2` must have been given at least one.
long_forms() {  # <what> <marker in the paths> <function>...
  python3 - "$@" <<'PY' || fail "$1: a long path went to the system in its plain form (see above)"
import posixpath, re, sys
what, marker, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
LAYER = {"CreateFileW", "GetFileAttributesW", "SetFileAttributesW", "DeleteFileW", "CreateHardLinkW",
         "MoveFileWithProgressW", "CreateDirectoryW", "RemoveDirectoryW", "FindFirstFileExW", "CopyFileExW",
         "GetDiskFreeSpaceExW"}
LONG = 248
line_re = re.compile(r'^[0-9a-f]+:trace:file:(\w+) (.*)$')
arg_re = re.compile(r'L"((?:[^"\\]|\\.)*)"(\.\.\.)?')
seen, bad = {}, []
for line in open("trace.txt", encoding="utf-8", errors="replace"):
    m = line_re.match(line.rstrip("\n"))
    if not m or m.group(1) not in LAYER:
        continue
    for a in arg_re.finditer(m.group(2)):
        path = a.group(1).replace("\\\\", "\\")
        if marker not in path:
            continue
        if path.startswith("\\\\?\\"):
            rest = path[4:]
            if "/" in rest or re.search(r'\\\.\.?(\\|$)', rest) or not re.match(r'[A-Za-z]:\\|UNC\\', rest):
                bad.append("not normalised: " + line.strip())
            seen[m.group(1)] = seen.get(m.group(1), 0) + 1
            continue
        unix = path.replace("\\", "/")
        if re.match(r'[A-Za-z]:/', unix):
            unix = unix[2:]
        if a.group(2) or 2 + len(posixpath.normpath(unix)) >= LONG:
            bad.append("plain: " + line.strip())
for b in bad[:10]:
    print(b[:400])
missing = [f for f in wanted if f not in seen]
if missing:
    print("%s: no long form seen in %s" % (what, ", ".join(missing)))
print("%s: long forms seen: %s" % (what, ", ".join("%s %d" % kv for kv in sorted(seen.items()))))
sys.exit(1 if bad or missing else 0)
PY
}
traced=true
check_trace() {
  if ! grep -q ':trace:file:CreateFileW' trace.txt; then
    $traced && skip "this Wine writes no file trace: the forms the calls got are not checked"
    traced=false
    return 0
  fi
  long_forms "$@"
}

# A folder of ten long names below $1: 380 characters more.
deep_folder() {
  local d=$1 i
  for i in 01 02 03 04 05 06 07 08 09 10; do d=$d/a_rather_long_folder_name_of_level_$i; done
  echo "$d"
}

echo "=== a single file deeper than 300 characters, with --backup"
"$make_patcher" --original original.bin --modified modified.bin -o fix.exe --stub "$stub" > /dev/null \
  || fail "make-patcher the single-file patcher"
deep=$(deep_folder "$work/single")
mkdir -p "$deep"
target=$deep/game_data_with_a_long_name.bin
[ ${#target} -gt 300 ] || fail "the test's own path is only ${#target} characters"
cp original.bin "$target"
chmod 0750 "$target"
expect "long single file" 0 "$(traced_apply fix.exe --apply "$target" --backup)" "Операция завершена!"
grep -qxF "Создана резервная копия файла: game_data_with_a_long_name.bin_backup" out.txt \
  || { cat out.txt; fail "long single file: the backup not said by its name"; }
cmp "$target" modified.bin || fail "long single file: not patched"
cmp "$target"_backup original.bin || fail "long single file: the backup is not the original"
[ "$(ls -A "$deep" | LC_ALL=C sort | tr '\n' ' ')" = "game_data_with_a_long_name.bin game_data_with_a_long_name.bin_backup " ] \
  || { ls -A "$deep"; fail "long single file: other entries beside it"; }
[ "$(stat -c %a "$target")" = 750 ] || fail "long single file: mode $(stat -c %a "$target"), wanted 750"
check_trace "long single file" a_rather_long_folder CreateFileW GetFileAttributesW DeleteFileW

echo "=== the same file chosen through a short link"
cp original.bin "$target"
rm "$target"_backup
ln -s "$target" "$work/short.bin"
expect "through a link" 0 "$(apply fix.exe --apply "$work/short.bin" --backup)" "Операция завершена!"
[ -L "$work/short.bin" ] && [ "$(readlink "$work/short.bin")" = "$target" ] \
  || fail "through a link: the link was replaced"
cmp "$target" modified.bin || fail "through a link: the file it leads to is not patched"
cmp "$target"_backup original.bin || fail "through a link: no backup beside the real file"
[ ! -e "$work/short.bin_backup" ] || fail "through a link: a backup beside the link"

echo "=== a folder patch with files deeper than 300 characters"
python3 - <<'PY'
import os
deep = "/".join("a_rather_long_folder_name_of_level_%02d" % i for i in range(1, 11))
def put(root, files):
    for path, data in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        open(full, "wb").write(data)
same = b"the same in both folders\n"
put("orig", {"bin/game.exe": b"game" * 1000, deep + "/changed.dat": bytes(range(256)) * 40,
             deep + "/old/gone.dat": b"removed by the patch", deep + "/same.dat": same, "readme.txt": same})
put("mod", {"bin/game.exe": b"gamE" * 1000, deep + "/changed.dat": bytes(range(255, -1, -1)) * 40,
            deep + "/new/добавлен.dat": b"added by the patch", deep + "/same.dat": same, "readme.txt": same})
PY
"$make_patcher" --original-dir orig --modified-dir mod --anchor bin/game.exe -o folder.exe --stub "$stub" > made.txt \
  || { cat made.txt; fail "make-patcher the folder patcher"; }
grep -q '^compared: 4 files differ (2 changed, 1 added, 1 removed)' made.txt || { cat made.txt; fail "the comparison"; }
install=$work/games/an_installed_game_with_a_long_name/another_folder_to_make_it_longer
mkdir -p "$install/x"
cp -r orig "$install/game"
longest=$(cd "$install/game" && find . -type f | awk '{ print length($0) }' | sort -n | tail -1)
[ $((${#install} + 6 + longest)) -gt 300 ] || fail "the test's own folder paths are too short"
# "/" separators, "." and ".." in the path the user gives.
expect "long folder" 0 "$(traced_apply folder.exe --apply "$install/x/../game/./bin/game.exe")" "Операция завершена!"
diff -r "$install/game" mod > tree.txt || { cat tree.txt; fail "long folder: not the modified folder"; }
check_trace "long folder" a_rather_long_folder CreateFileW GetFileAttributesW DeleteFileW CreateHardLinkW \
  CreateDirectoryW RemoveDirectoryW

echo "=== the patched long folder again: said as the user named it, nothing written"
expect "long folder again" 3 "$(apply folder.exe --apply "$install/game/bin/game.exe")" \
  "Файлы в папке $install/game уже пропатчены!"
diff -r "$install/game" mod > tree.txt || { cat tree.txt; fail "long folder again: changed"; }

if [ "$skipped" -gt 0 ]; then exit 77; fi
echo "all long-path scenarios passed"
