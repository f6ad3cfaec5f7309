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
  const authoring::FolderComparison c = authoring::compare_folders(dir.path / "a", dir.path / "b");
  const std::vector<Expected> expected = {{FolderAction::change, "changed.bin"}, {FolderAction::remove, "gone.txt"},
                                          {FolderAction::add, "new/dir/n.txt"},  {FolderAction::add, "new/empty-new"},
                                          {FolderAction::change, "sub/deep/x.dat"}, {FolderAction::change, "to-empty.txt"}};
  ASSERT_EQ(c.changes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(c.changes[i].action, expected[i].action) << c.changes[i].path;
    EXPECT_EQ(c.changes[i].path, expected[i].path);
  }
  EXPECT_EQ(c.changes[1].modified, fs::path());
  EXPECT_EQ(c.changes[2].original, fs::path());
  EXPECT_EQ(c.unchanged, (std::vector<std::string>{"empty.txt", "same.txt", "sub/deep/keep.dat"}));
}

// The comparison's refusal, which must name `needle`.
void expect_refused(const fs::path& a, const fs::path& b, const std::string& needle) {
  try {
    authoring::compare_folders(a, b);
    ADD_FAILURE() << "not refused: " << needle;
  } catch (const authoring::FolderCompareError& e) {
    EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
  }
}

TEST(FolderCompare, RefusesNamesWindowsCannotHold) {
  struct Case {
    std::string file;   // made in the folder
    std::string named;  // the name the refusal gives: the file's, or its folder's
    std::string reason;
  };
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

TEST(FolderCompare, RefusesNamesThatOneWindowsFolderCannotHoldTogether) {
  struct Case {
    Tree a, b;
    std::string needle;
  };
  const std::vector<Case> cases = {
      {{{"Readme.txt", "1"}}, {{"README.txt", "1"}}, "differ only in case"},
      {{{"x", "1"}}, {{"x", "1"}, {"X", "2"}}, "X and x"},
      {{{"x", "1"}}, {{"x/y", "2"}}, "folder: x and x/y"},
      {{{"D/y", "1"}}, {{"d", "2"}}, "folder"},
      {{{"\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0", "1"}}, {{"\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0", "2"}}, "case"},
  };
  for (const Case& c : cases) {
    testfiles::TempDir dir("folder-compare");
    foldertree::make(dir.path / "a", c.a);
    foldertree::make(dir.path / "b", c.b);
    expect_refused(dir.path / "a", dir.path / "b", c.needle);
  }
}

TEST(FolderCompare, LinksInsideAreFilesAndLinksOutOrToFoldersAreRefused) {
  testfiles::TempDir dir("folder-compare");
  foldertree::make(dir.path / "a", {{"l", "target"}, {"t.txt", "target"}, {"c", "1"}});
  foldertree::make(dir.path / "b", {{"t.txt", "target"}, {"sub/x", "1"}, {"c", "2"}});
  foldertree::make(dir.path / "outside", {{"o.txt", "out"}});
  fs::create_symlink("t.txt", dir.path / "b" / "l");
  const authoring::FolderComparison c = authoring::compare_folders(dir.path / "a", dir.path / "b");
  // "l" holds the same bytes in both: unchanged, however B spells it.
  EXPECT_EQ(c.unchanged, (std::vector<std::string>{"l", "t.txt"}));

  fs::create_symlink("../../outside/o.txt", dir.path / "b" / "sub" / "out");
  expect_refused(dir.path / "a", dir.path / "b", "sub/out: a link that leads out of the folder");
  fs::remove(dir.path / "b" / "sub" / "out");
  fs::create_directory_symlink("../sub", dir.path / "b" / "sub" / "loop");
  expect_refused(dir.path / "a", dir.path / "b", "sub/loop: a link to a folder");
  fs::remove(dir.path / "b" / "sub" / "loop");
  fs::create_symlink("missing", dir.path / "b" / "broken");
  expect_refused(dir.path / "a", dir.path / "b", "broken: a link whose target does not exist");
}

TEST(FolderCompare, RefusesNoChangeNestedFoldersAndMissingFolders) {
  testfiles::TempDir dir("folder-compare");
  foldertree::make(dir.path / "a", {{"x", "1"}, {"inner/y", "2"}});
  foldertree::make(dir.path / "b", {{"x", "1"}, {"inner/y", "2"}});
  expect_refused(dir.path / "a", dir.path / "b", "nothing to patch");
  expect_refused(dir.path / "a", dir.path / "a" / "inner", "one folder lies inside the other");
  expect_refused(dir.path / "a", dir.path / "none", "is not a folder");
  expect_refused(dir.path / "a" / "x", dir.path / "b", "is not a folder");
}

}  // namespace
