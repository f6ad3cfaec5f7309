// The engine that puts new contents in place, on real files: free names that
// never replace anything, the read-back check, the placing and its roll-back,
// and what a replaced file keeps.
#include "patch/file_replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folder/folder_tree.hpp"
#include "patch/crc32.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using foldertree::Tree;

patch::FileCheck check_of(const std::string& bytes) {
  return {bytes.size(), patch::crc32(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())};
}

// Writes `bytes` as job k's new file and hands it to the flusher.
void write_new(patch::FileReplace& files, std::size_t k, const std::string& bytes) {
  platform::File out = files.create_new(k);
  out.write(bytes.data(), bytes.size());
  files.written(k, std::move(out), bytes.size());
}

TEST(FreeBackupName, TakesTheFirstNameNothingStandsAt) {
  struct Case {
    const char* what;
    Tree there;
    std::vector<std::string> links;  // dangling links beside the file
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"nothing there", {}, {}, "game.exe_backup"},
      {"a first fix's backup", {{"game.exe_backup", "1.0"}}, {}, "game.exe_backup2"},
      {"two earlier backups", {{"game.exe_backup", "1.0"}, {"game.exe_backup2", "1.1"}}, {}, "game.exe_backup3"},
      {"a folder of that name", {{"game.exe_backup/", ""}}, {}, "game.exe_backup2"},
      {"a link of that name, pointing nowhere", {}, {"game.exe_backup"}, "game.exe_backup2"},
      {"a gap after the first", {{"game.exe_backup", "1.0"}, {"game.exe_backup3", "x"}}, {}, "game.exe_backup2"},
  };
  for (const Case& c : cases) {
    testfiles::TempDir dir("file-replace");
    foldertree::make(dir.path, c.there);
    for (const std::string& link : c.links) fs::create_symlink(dir.path / "elsewhere", dir.path / link);
    EXPECT_EQ(patch::free_backup_name(dir.at("game.exe")), dir.at(c.expected)) << c.what;
  }
}

TEST(FileReplace, NewFileTakesThePlaceAndTheOriginalGoesToItsBackupOnly) {
  testfiles::TempDir dir("file-replace");
  foldertree::make(dir.path, {{"game.exe", "version 1.0"}, {"game.exe_backup", "the untouched original"}});
  patch::FileReplace files;
  patch::ReplaceJob job;
  job.target = dir.at("game.exe");
  job.exists = true;
  job.expected = check_of("version 1.1");
  job.backup = patch::free_backup_name(job.target);
  files.add(job);
  write_new(files, 0, "version 1.1");
  files.all_written();
  files.place(0);
  EXPECT_TRUE(files.finish().empty());
  EXPECT_EQ(foldertree::read(dir.path), (Tree{{"game.exe", "version 1.1"},
                                              {"game.exe_backup", "the untouched original"},
                                              {"game.exe_backup2", "version 1.0"}}));
}

TEST(FileReplace, WithoutBackupTheOriginalIsDeletedOnlyAtTheEnd) {
  testfiles::TempDir dir("file-replace");
  foldertree::make(dir.path, {{"a.bin", "old a"}, {"b.bin", "old b"}});
  patch::FileReplace files;
  for (const char* name : {"a.bin", "b.bin"}) {
    patch::ReplaceJob job;
    job.target = dir.at(name);
    job.exists = true;
    files.add(job);
  }
  write_new(files, 0, "new a");
  write_new(files, 1, "new b");
  files.all_written();
  files.place(0);
  files.place(1);
  // Both originals still stand beside their files until the end.
  EXPECT_EQ(foldertree::read(dir.path).size(), 4u);
  EXPECT_TRUE(files.finish().empty());
  EXPECT_EQ(foldertree::read(dir.path), (Tree{{"a.bin", "new a"}, {"b.bin", "new b"}}));
}

TEST(FileReplace, ANewFileThatReadsBackWrongFailsAndEverythingGoesBack) {
  testfiles::TempDir dir("file-replace");
  const Tree before = {{"a.bin", "old a"}, {"b.bin", "old b"}};
  foldertree::make(dir.path, before);
  patch::FileReplace files;
  for (const char* name : {"a.bin", "b.bin"}) {
    patch::ReplaceJob job;
    job.target = dir.at(name);
    job.exists = true;
    job.expected = check_of("new");
    files.add(job);
  }
  write_new(files, 0, "new");
  write_new(files, 1, "NEW");  // not what it must be
  try {
    files.all_written();
    FAIL() << "a wrong new file was taken";
  } catch (const patch::ReplaceFailed& f) {
    EXPECT_EQ(f.bps_error, patch::BpsError::target_crc);
    EXPECT_EQ(f.job, 1u);
  }
  EXPECT_TRUE(files.roll_back().empty());
  EXPECT_EQ(foldertree::read(dir.path), before);
}

TEST(FileReplace, APlacingThatFailsHalfWayIsUndoneInReverse) {
  testfiles::TempDir dir("file-replace");
  const Tree before = {{"a.bin", "old a"}, {"b.bin", "old b"}, {"c.bin", "old c"}};
  foldertree::make(dir.path, before);
  patch::FileReplace files;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    patch::ReplaceJob job;
    job.target = dir.at(name);
    job.exists = true;
    job.backup = dir.at(std::string(name) + "_backup");
    files.add(job);
  }
  for (std::size_t k = 0; k < 3; ++k) write_new(files, k, "new");
  files.all_written();
  files.place(0);
  files.place(1);
  // Something takes the third backup's name meanwhile: it is not replaced.
  foldertree::make(dir.path, {{"c.bin_backup", "someone else's"}});
  EXPECT_THROW(files.place(2), patch::ReplaceFailed);
  EXPECT_TRUE(files.roll_back().empty());
  Tree expected = before;
  expected["c.bin_backup"] = "someone else's";
  EXPECT_EQ(foldertree::read(dir.path), expected);
}

// A backup name that looked free and is taken by the time the file moves
// (another program was quicker; under Wine a link that points nowhere is
// not seen at all): the next free name, the other file left alone.
TEST(FileReplace, ABackupNameTakenMeanwhileGivesTheNextFreeOne) {
  testfiles::TempDir dir("file-replace");
  foldertree::make(dir.path, {{"game.exe", "version 1.0"}});
  patch::FileReplace files;
  patch::ReplaceJob job;
  job.target = dir.at("game.exe");
  job.exists = true;
  job.backup = patch::free_backup_name(job.target);
  job.backup_numbered = true;
  files.add(job);
  write_new(files, 0, "version 1.1");
  files.all_written();
  foldertree::make(dir.path, {{"game.exe_backup", "someone else's"}});
  files.place(0);
  EXPECT_EQ(files.job(0).backup, dir.at("game.exe_backup2"));
  EXPECT_TRUE(files.finish().empty());
  EXPECT_EQ(foldertree::read(dir.path), (Tree{{"game.exe", "version 1.1"},
                                              {"game.exe_backup", "someone else's"},
                                              {"game.exe_backup2", "version 1.0"}}));
}

// The temporary names likewise: a name taken meanwhile is skipped.
TEST(FileReplace, TemporaryNamesNeverReplaceAnything) {
  testfiles::TempDir dir("file-replace");
  foldertree::make(dir.path, {{"a.bin", "old"}});
  fs::create_symlink(dir.path / "nowhere", dir.path / "a.bin.patch1.tmp");
  patch::FileReplace files;
  patch::ReplaceJob job;
  job.target = dir.at("a.bin");
  job.exists = true;
  files.add(job);
  write_new(files, 0, "new");
  EXPECT_EQ(files.job(0).temp, dir.at("a.bin.patch2.tmp"));
  files.all_written();
  files.place(0);
  files.finish();
  EXPECT_TRUE(fs::is_symlink(dir.path / "a.bin.patch1.tmp"));
  EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
  EXPECT_EQ(foldertree::read(dir.path), (Tree{{"a.bin", "new"}, {"a.bin.patch1.tmp", ""}}));
}

// With a work folder, the new file is written there under the target's own
// name and the original is moved there beside it, a name taken there already
// giving the next one; the finish leaves the work folder empty.
TEST(FileReplace, AWorkFolderTakesTheNewFileAndTheOriginal) {
  testfiles::TempDir dir("file-replace");
  foldertree::make(dir.path, {{"a.bin", "old"}, {"work/a.bin.old", "someone else's"}});
  patch::FileReplace files;
  patch::ReplaceJob job;
  job.target = dir.at("a.bin");
  job.exists = true;
  job.work_folder = dir.at("work");
  files.add(job);
  write_new(files, 0, "new");
  EXPECT_EQ(files.job(0).temp, dir.at("work/a.bin"));
  files.all_written();
  files.place(0);
  EXPECT_EQ(files.job(0).kept, dir.at("work/a.bin.old2"));
  EXPECT_EQ(foldertree::read(dir.path),
            (Tree{{"a.bin", "new"}, {"work/", ""}, {"work/a.bin.old", "someone else's"}, {"work/a.bin.old2", "old"}}));
  std::size_t told = 0;
  EXPECT_TRUE(files.finish([&](std::size_t deleted) { told = deleted; }).empty());
  EXPECT_EQ(told, 1u);
  EXPECT_EQ(foldertree::read(dir.path), (Tree{{"a.bin", "new"}, {"work/", ""}, {"work/a.bin.old", "someone else's"}}));
}

TEST(FileReplace, AReplacedFileKeepsItsPermissions) {
  testfiles::TempDir dir("file-replace");
  const std::string target = dir.file("game", "native program, version 1");
  ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
  patch::FileReplace files;
  patch::ReplaceJob job;
  job.target = target;
  job.exists = true;
  files.add(job);
  write_new(files, 0, "native program, version 2");
  files.all_written();
  files.place(0);
  files.finish();
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(RoomFor, TellsWhatDoesNotFit) {
  testfiles::TempDir dir("file-replace");
  const std::string file = dir.file("a.bin", "x");
  EXPECT_TRUE(patch::room_for(file, 1).fits);
  const patch::Room huge = patch::room_for(file, std::uint64_t{1} << 62);
  EXPECT_FALSE(huge.fits);
  EXPECT_EQ(huge.needed, std::uint64_t{1} << 62);
  EXPECT_GT(huge.free, 0u);
}

}  // namespace
