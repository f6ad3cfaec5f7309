// The comparison of the author's two folders: what changes, what is added and
// removed, and every name, link and layout that make-patcher refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/folder_compare.hpp"
#include "folder_tree.hpp"
#include "temp_dir.hpp"

namespace {

using foldertree::Tree;
using patch::FolderAction;
namespace fs = std::filesystem;

struct Expected {
  FolderAction action;
  std::string path;
};

TEST(FolderCompare, FindsChangedAddedAndRemovedFilesInPathOrder) {
  testfiles::TempDir dir("folder-compare");
  foldertree::make(dir.path / "a", {{"same.txt", "same"},
                                    {"changed.bin", "one"},
                                    {"gone.txt", "bye"},
                                    {"sub/deep/x.dat", "deep 1"},
                                    {"sub/deep/keep.dat", "keep"},
                                    {"empty.txt", ""},
                                    {"to-empty.txt", "full"},
                                    {"only-folder-in-a/", ""}});
  foldertree::make(dir.path / "b", {{"same.txt", "same"},
                                    {"changed.bin", "two"},
                                    {"sub/deep/x.dat", "deep 2"},
                                    {"sub/deep/keep.dat", "keep"},
                                    {"empty.txt", ""},
                                    {"to-empty.txt", ""},
                                    {"new/dir/n.txt", "new"},
                                    {"new/empty-new", ""},
                                    {"empty-folder/", ""}});
  // The expected list is sorted by plain path order, whatever the action, so kinds interleave. For
  // example, "new/dir/n.txt" comes before "new/empty-new" because 'd' sorts before 'e'. Neither
  // folder-only entry (names ending in a slash) shows up as a change or as unchanged.
  const authoring::FolderComparison c = authoring::compare_folders(dir.path / "a", dir.path / "b");
  // The outcomes: "to-empty.txt" lost its bytes and counts as a change, not a removal.
  // "new/empty-new" is added even though it is empty. The three files with equal bytes are left
  // out of this list.
  const std::vector<Expected> expected = {{FolderAction::change, "changed.bin"}, {FolderAction::remove, "gone.txt"},
                                          {FolderAction::add, "new/dir/n.txt"},  {FolderAction::add, "new/empty-new"},
                                          {FolderAction::change, "sub/deep/x.dat"}, {FolderAction::change, "to-empty.txt"}};
  ASSERT_EQ(c.changes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(c.changes[i].action, expected[i].action) << c.changes[i].path;
    EXPECT_EQ(c.changes[i].path, expected[i].path);
  }
  // Index 1 is the removal of "gone.txt", which has no modified path. Index 2 is the addition of
  // "new/dir/n.txt", which has no original path.
  EXPECT_EQ(c.changes[1].modified, fs::path());
  EXPECT_EQ(c.changes[2].original, fs::path());
  // The unchanged names come back sorted too, and this includes "empty.txt", which is empty on
  // both sides.
  EXPECT_EQ(c.unchanged, (std::vector<std::string>{"empty.txt", "same.txt", "sub/deep/keep.dat"}));
}

// The comparison's refusal, which must name `needle`.
void expect_refused(const fs::path& a, const fs::path& b, const std::string& needle) {
  // This passes only when compare_folders throws FolderCompareError and its message contains
  // needle. If the call returns normally, a failure naming the needle is added. Any other
  // exception type escapes this try block.
  try {
    authoring::compare_folders(a, b);
    ADD_FAILURE() << "not refused: " << needle;
  } catch (const authoring::FolderCompareError& e) {
    EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
  }
}

// In each case the modified folder holds "x" plus one bad name. Without the bad name, that file
// would simply be added, so the refusal must come from the name itself. The name and the reason
// are checked separately. The call is then repeated with the folders swapped, so the bad name sits
// in the original folder.
TEST(FolderCompare, RefusesNamesWindowsCannotHold) {
  struct Case {
    std::string file;   // made in the folder
    // For "folder./x" the refusal names only the offending component "folder.", not the full path.
    std::string named;  // the name the refusal gives: the file's, or its folder's
    std::string reason;
  };
  // The cases cover reserved device names in any case or with an extension, a trailing dot or
  // space, a colon, a backslash, the other forbidden punctuation, a tab as a control character,
  // and a byte that is not valid UTF-8.
  const std::vector<Case> cases = {
      {"CON", "CON", "device name"},          {"sub/con.txt", "sub/con.txt", "device name"},
      {"LPT1.log", "LPT1.log", "device name"}, {"Aux", "Aux", "device name"},
      {"dot.", "dot.", "dot or a space"},      {"space ", "space ", "dot or a space"},
      {"folder./x", "folder.", "dot or a space"}, {"a:b", "a:b", "':'"},
      {"back\\slash", "back\\slash", "backslash"}, {"a<b", "a<b", "< >"},
      {"a>b", "a>b", "< >"},                   {"a\"b", "a\"b", "< >"},
      {"a|b", "a|b", "< >"},                   {"a?b", "a?b", "< >"},
      {"a*b", "a*b", "< >"},                   {"tab\tname", "tab\tname", "control"},
      {"bad\xff", "bad\xff", "UTF-8"},
  };
  for (const Case& c : cases) {
    testfiles::TempDir dir("folder-compare");
    foldertree::make(dir.path / "a", {{"x", "1"}});
    foldertree::make(dir.path / "b", {{"x", "1"}, {c.file, "2"}});
    expect_refused(dir.path / "a", dir.path / "b", "modified folder's " + c.named + ": ");
    expect_refused(dir.path / "a", dir.path / "b", c.reason);
    // The original folder's names are checked as well.
    expect_refused(dir.path / "b", dir.path / "a", "original folder's " + c.named + ": ");
  }
}

// Each case pairs two trees and a text the refusal must contain. Some cases put two names that
// differ only in case in one folder, including non-ASCII pairs. Others make one path a file in one
// folder and a folder in the other, such as "x" against "x/y", or "D/y" against "d".
TEST(FolderCompare, RefusesNamesThatOneWindowsFolderCannotHoldTogether) {
  struct Case {
    Tree a, b;
    std::string needle;
  };
  const std::string ground_upper = "\xD2\x90\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat";  // Ґрунт.dat
  const std::string ground_lower = "\xD2\x91\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat";  // ґрунт.dat
  // In the first case the message names "X" before "x", matching the byte order of the two names.
  const std::vector<Case> cases = {
      {{{"x", "1"}}, {{"x", "1"}, {"X", "2"}}, "modified folder's X and x differ only in case"},
      {{{"x", "1"}, {"X", "2"}}, {{"x", "1"}}, "original folder's X and x differ only in case"},
      {{{"x", "1"}}, {{"x", "2"}, {ground_upper, "1"}, {ground_lower, "2"}}, ground_upper + " and " + ground_lower},
      {{{"x", "1"}}, {{"x", "2"}, {"\xC4\x80", "1"}, {"\xC4\x81", "2"}}, "\xC4\x80 and \xC4\x81"},  // Ā ā
      {{{"x", "1"}}, {{"x", "2"}, {"\xCE\x86", "1"}, {"\xCE\xAC", "2"}}, "\xCE\x86 and \xCE\xAC"},  // Ά ά
      {{{"x", "1"}}, {{"x", "2"}, {"\xEF\xBC\xA1", "1"}, {"\xEF\xBD\x81", "2"}}, "differ only in case"},  // Ａ ａ
      {{{"x", "1"}}, {{"x", "2"}, {"\xC3\xBF", "1"}, {"\xC5\xB8", "2"}}, "differ only in case"},  // ÿ Ÿ
      {{{"x", "1"}}, {{"x/y", "2"}}, "folder: x and x/y"},
      {{{"D/y", "1"}}, {{"d", "2"}}, "folder"},
      {{{"\xD2\x90/y", "1"}}, {{"\xD2\x91", "2"}}, "folder"},  // Ґ/y and ґ
  };
  for (const Case& c : cases) {
    testfiles::TempDir dir("folder-compare");
    foldertree::make(dir.path / "a", c.a);
    foldertree::make(dir.path / "b", c.b);
    expect_refused(dir.path / "a", dir.path / "b", c.needle);
  }
}

// A name whose case alone changed between the folders is one file on Windows:
// changed or the same, never removed under one name and added under the other
// (the patcher would then delete the file it had just written).
TEST(FolderCompare, ANameWhoseCaseAloneChangedIsOneFileNamedAsInTheModifiedFolder) {
  struct Case {
    std::string original, modified;  // the one file's name in each folder
  };
  // Each row is the name of one file in the original and in the modified folder, differing only in
  // letter case. The last row recases a folder component rather than the file name.
  const std::vector<Case> cases = {
      {"Readme.txt", "README.txt"},
      {"\xD2\x90\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat", "\xD2\x91\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat"},
      {"\xC4\x80.txt", "\xC4\x81.txt"},            // Ā ā
      {"\xCE\xAC.txt", "\xCE\x86.txt"},            // ά Ά
      {"\xEF\xBC\xA1.txt", "\xEF\xBD\x81.txt"},    // Ａ ａ
      {"\xC3\xBF.txt", "\xC5\xB8.txt"},            // ÿ Ÿ
      {"\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0/save", "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0/save"},  // Игра/ игра/
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modified);
    testfiles::TempDir dir("folder-compare");
    // "0.txt" differs between the folders, so the comparison has a real change and is not refused
    // as having nothing to patch. The "same-" copy has equal bytes and should be reported as
    // unchanged under its modified spelling.
    foldertree::make(dir.path / "a", {{"0.txt", "1"}, {c.original, "old contents"}, {"same-" + c.original, "kept"}});
    foldertree::make(dir.path / "b", {{"0.txt", "2"}, {c.modified, "new contents"}, {"same-" + c.modified, "kept"}});
    const authoring::FolderComparison compared = authoring::compare_folders(dir.path / "a", dir.path / "b");
    // There are exactly two changes: "0.txt" and the recased file. The recased file is one change,
    // not a removal plus an addition.
    ASSERT_EQ(compared.changes.size(), 2u);
    EXPECT_EQ(compared.changes[0].path, "0.txt");
    const authoring::FolderChange& one = compared.changes[1];
    EXPECT_EQ(one.action, FolderAction::change);
    EXPECT_EQ(one.path, c.modified);
    // fs::equivalent is used instead of path equality, so the check only requires that the
    // returned path reach the file in the original folder, however it is spelled.
    EXPECT_TRUE(fs::equivalent(one.original, dir.path / "a" / c.original)) << one.original;
    EXPECT_TRUE(fs::equivalent(one.modified, dir.path / "b" / c.modified)) << one.modified;
    EXPECT_EQ(compared.unchanged, std::vector<std::string>{"same-" + c.modified});
  }
}

TEST(FolderCompare, LinksInsideAreFilesAndLinksOutOrToFoldersAreRefused) {
  testfiles::TempDir dir("folder-compare");
  // In "a", "l" is a regular file holding "target". In "b", it becomes a link to "t.txt", which
  // holds the same bytes.
  foldertree::make(dir.path / "a", {{"l", "target"}, {"t.txt", "target"}, {"c", "1"}});
  foldertree::make(dir.path / "b", {{"t.txt", "target"}, {"sub/x", "1"}, {"c", "2"}});
  foldertree::make(dir.path / "outside", {{"o.txt", "out"}});
  fs::create_symlink("t.txt", dir.path / "b" / "l");
  const authoring::FolderComparison c = authoring::compare_folders(dir.path / "a", dir.path / "b");
  // "l" holds the same bytes in both: unchanged, however B spells it.
  EXPECT_EQ(c.unchanged, (std::vector<std::string>{"l", "t.txt"}));

  // Resolved from "b/sub", this target climbs two levels to the "outside" folder, beyond "b". Each
  // bad link is removed before the next one is made, so each refusal comes from a single link. The
  // messages give the link's path relative to the folder root.
  fs::create_symlink("../../outside/o.txt", dir.path / "b" / "sub" / "out");
  expect_refused(dir.path / "a", dir.path / "b", "sub/out: a link that leads out of the folder");
  fs::remove(dir.path / "b" / "sub" / "out");
  // This link points back at its own folder "sub".
  fs::create_directory_symlink("../sub", dir.path / "b" / "sub" / "loop");
  expect_refused(dir.path / "a", dir.path / "b", "sub/loop: a link to a folder");
  fs::remove(dir.path / "b" / "sub" / "loop");
  // The target "missing" is never created, so the link dangles.
  fs::create_symlink("missing", dir.path / "b" / "broken");
  expect_refused(dir.path / "a", dir.path / "b", "broken: a link whose target does not exist");
}

TEST(FolderCompare, RefusesNoChangeNestedFoldersAndMissingFolders) {
  testfiles::TempDir dir("folder-compare");
  foldertree::make(dir.path / "a", {{"x", "1"}, {"inner/y", "2"}});
  foldertree::make(dir.path / "b", {{"x", "1"}, {"inner/y", "2"}});
  // Both trees are identical, so there is no change to patch.
  expect_refused(dir.path / "a", dir.path / "b", "nothing to patch");
  // The modified folder is a subfolder of the original here.
  expect_refused(dir.path / "a", dir.path / "a" / "inner", "one folder lies inside the other");
  // "none" does not exist, and "a/x" is a file, so both are rejected as not being folders.
  expect_refused(dir.path / "a", dir.path / "none", "is not a folder");
  expect_refused(dir.path / "a" / "x", dir.path / "b", "is not a folder");
}

}  // namespace
