// The folder patch measured and applied on real folders: the round trip from
// the original folder to the modified one, each file's state, the backup
// folder, and failures at every step (injected, and one the system makes),
// after which every file is as it was.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "authoring/folder_compare.hpp"
#include "authoring/folder_payload_writer.hpp"
#include "folder_tree.hpp"
#include "patch/folder_apply.hpp"
#include "platform/files.hpp"
#include "temp_dir.hpp"

namespace {

using foldertree::Tree;
using patch::FolderApplyResult;
using patch::FolderFileState;
using patch::FolderStep;
namespace fs = std::filesystem;

const Tree ORIGINAL = {{"changed.bin", "original contents of a changed file"},
                       {"gone.txt", "remove me"},
                       {"old-folder/only.txt", "the only file of its folder"},
                       {"same.txt", "same"},
                       {"sub/deep/x.dat", "deep file, first version"},
                       {"sub/keep", "k"}};
const Tree MODIFIED = {{"a-first.txt", "first"},
                       {"changed.bin", "modified contents of the changed file"},
                       {"new/dir/n.txt", "a new file"},
                       {"new/empty", ""},
                       {"same.txt", "same"},
                       {"sub/deep/x.dat", "deep file, second version"},
                       {"sub/keep", "k"}};
// The entries in path order: 0 a-first.txt (added), 1 changed.bin, 2 gone.txt
// (removed), 3 new/dir/n.txt, 4 new/empty, 5 old-folder/only.txt (removed),
// 6 sub/deep/x.dat.
constexpr std::size_t CHANGED = 1, NEW_FILE = 3, DEEP = 6;

Tree with(Tree tree, const Tree& more) {
  for (const auto& [path, contents] : more) tree[path] = contents;
  return tree;
}

Tree without(Tree tree, const std::string& path) {
  tree.erase(path);
  return tree;
}

// Both trees as read back from disk: files and their folders.
Tree on_disk(const Tree& files) {
  testfiles::TempDir dir("folder-apply-expected");
  foldertree::make(dir.path, files);
  return foldertree::read(dir.path);
}

class FolderApply : public testing::Test {
 protected:
  void SetUp() override {
    foldertree::make(dir.path / "a", ORIGINAL);
    foldertree::make(dir.path / "b", MODIFIED);
    payload = authoring::write_folder_payload(authoring::compare_folders(dir.path / "a", dir.path / "b"), "sub/keep");
    const patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries);
    ASSERT_TRUE(outcome.ok()) << patch::folder_outcome_text(outcome, entries);
    ASSERT_EQ(entries.size(), 7u);
    fresh_work();
  }

  // The folder the patch is applied to, a copy of the original folder.
  void fresh_work(const Tree& tree = ORIGINAL) {
    fs::remove_all(work);
    foldertree::make(work, tree);
  }

  patch::FolderApplyReport apply(const patch::FolderApplyOptions& options = {}) {
    return patch::apply_folder(work.string(), payload, entries, patch::measure_folder(work.string(), entries), options);
  }

  testfiles::TempDir dir{"folder-apply"};
  fs::path work = dir.path / "work";
  std::vector<std::uint8_t> payload;
  std::vector<patch::FolderEntry> entries;
};

// The anchor the writer takes: a file both folders hold, changed or the same.
TEST_F(FolderApply, WriterTakesOnlyAnAnchorBothFoldersHold) {
  const authoring::FolderComparison comparison = authoring::compare_folders(dir.path / "a", dir.path / "b");
  for (const char* good : {"changed.bin", "SUB/keep", "same.txt"}) {
    std::vector<patch::FolderEntry> read;
    std::string anchor;
    EXPECT_TRUE(patch::read_folder_payload(authoring::write_folder_payload(comparison, good), read, &anchor).ok());
    EXPECT_EQ(anchor, good);
  }
  for (const char* bad : {"gone.txt", "a-first.txt", "nothing.exe", "sub", "../a/same.txt", "C:/same.txt"}) {
    try {
      authoring::write_folder_payload(comparison, bad);
      ADD_FAILURE() << bad << " taken";
    } catch (const authoring::FolderCompareError& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

TEST_F(FolderApply, RoundTripMakesTheModifiedFolderByteForByte) {
  const patch::FolderMeasure measure = patch::measure_folder(work.string(), entries);
  EXPECT_TRUE(measure.can_apply());
  EXPECT_EQ(measure.first(FolderFileState::original), 0u);
  const patch::FolderApplyReport report = patch::apply_folder(work.string(), payload, entries, measure);
  ASSERT_EQ(report.result, FolderApplyResult::done) << report.reason;
  EXPECT_TRUE(report.left_behind.empty());
  // New folders made, the folder emptied by the removal gone, no temporary file left.
  EXPECT_EQ(foldertree::read(work), foldertree::read(dir.path / "b"));
  EXPECT_EQ(apply().result, FolderApplyResult::already_patched);
  EXPECT_EQ(foldertree::read(work), foldertree::read(dir.path / "b"));
}

TEST_F(FolderApply, MeasureTellsEachFileAndApplyRefusesAnyOtherFolder) {
  struct Case {
    const char* what;
    Tree folder;
    std::size_t entry;
    FolderFileState state;
    bool can_apply;
  };
  const std::vector<Case> cases = {
      {"a changed file is another file", with(ORIGINAL, {{"changed.bin", "edited by the user"}}), CHANGED,
       FolderFileState::wrong, false},
      {"an added file is there, another file", with(ORIGINAL, {{"new/dir/n.txt", "mine"}}), NEW_FILE,
       FolderFileState::wrong, false},
      {"an added file is there already", with(ORIGINAL, {{"new/dir/n.txt", "a new file"}}), NEW_FILE,
       FolderFileState::patched, true},
      {"a changed file already patched", with(ORIGINAL, {{"sub/deep/x.dat", "deep file, second version"}}), DEEP,
       FolderFileState::patched, true},
      {"a file where the added file's folder should be", with(ORIGINAL, {{"new/dir", "a file"}}), NEW_FILE,
       FolderFileState::refused, false},
      {"a folder where the changed file should be", with(without(ORIGINAL, "changed.bin"), {{"changed.bin/", ""}}), CHANGED,
       FolderFileState::refused, false},
  };
  for (const Case& c : cases) {
    fresh_work(c.folder);
    const Tree before = foldertree::read(work);
    const patch::FolderMeasure measure = patch::measure_folder(work.string(), entries);
    EXPECT_EQ(measure.files[c.entry].state, c.state) << c.what;
    EXPECT_EQ(measure.can_apply(), c.can_apply) << c.what;
    const patch::FolderApplyReport report = patch::apply_folder(work.string(), payload, entries, measure);
    if (!c.can_apply) {
      EXPECT_EQ(report.result, FolderApplyResult::refused) << c.what;
      EXPECT_EQ(report.entry, c.entry) << c.what;
      EXPECT_EQ(foldertree::read(work), before) << c.what;
    } else {
      EXPECT_EQ(report.result, FolderApplyResult::done) << c.what;
      EXPECT_EQ(foldertree::read(work), foldertree::read(dir.path / "b")) << c.what;
    }
  }
}

// Files measured wrong, patched when the user says so: a changed file's patch
// meets another file and the apply puts every file back; a file where an
// added one goes, or a removed file that is another file, is moved aside
// (into the backup folder). Missing and refused files are still refused.
TEST_F(FolderApply, WrongFilesTooPatchesWhatItCanAndOtherwiseLeavesEverything) {
  struct Case {
    const char* what;
    Tree folder;
    FolderApplyResult result;
    std::size_t entry;
    Tree after;  // for done: the backup folder's files besides the modified folder
  };
  const Tree backup = {{"fix_backup/changed.bin", "original contents of a changed file"},
                       {"fix_backup/gone.txt", "remove me"},
                       {"fix_backup/old-folder/only.txt", "the only file of its folder"},
                       {"fix_backup/sub/deep/x.dat", "deep file, first version"}};
  const std::vector<Case> cases = {
      {"a changed file is another file", with(ORIGINAL, {{"changed.bin", "edited by the user"}}),
       FolderApplyResult::failed, CHANGED, {}},
      {"an added file is there, another file", with(ORIGINAL, {{"new/dir/n.txt", "mine"}}), FolderApplyResult::done, 0,
       with(backup, {{"fix_backup/new/dir/n.txt", "mine"}})},
      {"a removed file is another file", with(ORIGINAL, {{"gone.txt", "not the one"}}), FolderApplyResult::done, 0,
       with(backup, {{"fix_backup/gone.txt", "not the one"}})},
      {"a changed file is missing", without(ORIGINAL, "changed.bin"), FolderApplyResult::refused, CHANGED, {}},
  };
  for (const Case& c : cases) {
    fresh_work(c.folder);
    const Tree before = foldertree::read(work);
    patch::FolderApplyOptions options;
    options.wrong_files_too = true;
    options.backup_folder = "fix_backup";
    options.back_up = true;
    const patch::FolderApplyReport report = apply(options);
    EXPECT_EQ(report.result, c.result) << c.what << ": " << report.reason;
    if (c.result == FolderApplyResult::done) {
      EXPECT_EQ(foldertree::read(work), on_disk(with(MODIFIED, c.after))) << c.what;
    } else {
      EXPECT_EQ(report.entry, c.entry) << c.what;
      EXPECT_EQ(foldertree::read(work), before) << c.what;
    }
  }
  // Without the backup box the user's own files are kept all the same; the
  // originals the patch expects are not.
  fresh_work(with(ORIGINAL, {{"new/dir/n.txt", "mine"}, {"gone.txt", "not the one"}}));
  patch::FolderApplyOptions no_box;
  no_box.wrong_files_too = true;
  no_box.backup_folder = "fix_backup";
  ASSERT_EQ(apply(no_box).result, FolderApplyResult::done);
  EXPECT_EQ(foldertree::read(work),
            on_disk(with(MODIFIED, {{"fix_backup/new/dir/n.txt", "mine"}, {"fix_backup/gone.txt", "not the one"}})));
  // Without it, a wrong file refuses the apply.
  fresh_work(with(ORIGINAL, {{"gone.txt", "not the one"}}));
  EXPECT_EQ(apply().result, FolderApplyResult::refused);
}

TEST_F(FolderApply, MissingAndRemovedFilesAndTheWholeModifiedFolder) {
  fresh_work(without(ORIGINAL, "changed.bin"));
  patch::FolderMeasure measure = patch::measure_folder(work.string(), entries);
  EXPECT_EQ(measure.files[CHANGED].state, FolderFileState::missing);
  EXPECT_EQ(measure.first(FolderFileState::missing), CHANGED);
  EXPECT_FALSE(measure.can_apply());

  fresh_work(MODIFIED);
  measure = patch::measure_folder(work.string(), entries);
  EXPECT_TRUE(measure.all_patched());
  EXPECT_FALSE(measure.can_apply());
  EXPECT_EQ(patch::apply_folder(work.string(), payload, entries, measure).result, FolderApplyResult::already_patched);
}

// The author renamed "Ґрунт.dat" to "ґрунт.dat" and changed it: Windows takes
// both names for one file, so the patch carries one changed file under the
// modified folder's name and nothing removed, and the apply leaves the file
// with its new contents. Before, the rename was a removed file and an added
// one, and on Windows the removal took the file the user had.
TEST(FolderApplyCase, ANameWhoseCaseAloneChangedIsPatchedNeverDeleted) {
  const std::string upper = "\xD2\x90\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat";  // Ґрунт.dat
  const std::string lower = "\xD2\x91\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat";  // ґрунт.dat
  const Tree original = {{"game.exe", "g"}, {upper, "soil, first version"}, {"\xC4\x80.txt", "same"}};
  const Tree modified = {{"game.exe", "g"}, {lower, "soil, second version"}, {"\xC4\x81.txt", "same"}};  // Ā ā
  testfiles::TempDir dir("folder-apply-case");
  foldertree::make(dir.path / "a", original);
  foldertree::make(dir.path / "b", modified);
  const std::vector<std::uint8_t> payload =
      authoring::write_folder_payload(authoring::compare_folders(dir.path / "a", dir.path / "b"), "game.exe");
  std::vector<patch::FolderEntry> entries;
  const patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries);
  ASSERT_TRUE(outcome.ok()) << patch::folder_outcome_text(outcome, entries);
  // "Ā.txt" and "ā.txt" hold the same bytes: one file, not carried.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, patch::FolderAction::change);
  EXPECT_EQ(entries[0].path, lower);

  // The user's file as Windows finds it under the entry's name: patched, there
  // after the apply with the modified contents, every other file as it was.
  const fs::path work = dir.path / "work";
  foldertree::make(work, {{"game.exe", "g"}, {lower, "soil, first version"}, {"\xC4\x80.txt", "same"}});
  const patch::FolderMeasure measure = patch::measure_folder(work.string(), entries);
  EXPECT_EQ(measure.files[0].state, FolderFileState::original);
  const patch::FolderApplyReport report = patch::apply_folder(work.string(), payload, entries, measure);
  ASSERT_EQ(report.result, FolderApplyResult::done) << report.reason;
  EXPECT_EQ(foldertree::read(work), on_disk({{"game.exe", "g"}, {lower, "soil, second version"}, {"\xC4\x80.txt", "same"}}));

  // A file system that tells case apart (Linux, where these tests run) does
  // not find the file under the other spelling: the apply is refused and the
  // file stays.
  fs::remove_all(work);
  foldertree::make(work, original);
  const patch::FolderMeasure exact = patch::measure_folder(work.string(), entries);
  EXPECT_EQ(exact.files[0].state, FolderFileState::missing);
  EXPECT_EQ(patch::apply_folder(work.string(), payload, entries, exact).result, FolderApplyResult::refused);
  EXPECT_EQ(foldertree::read(work), on_disk(original));
}

TEST_F(FolderApply, ALinkOnTheWayIsRefusedAndNothingOutsideIsTouched) {
  fresh_work();
  foldertree::make(dir.path / "outside", {{"deep/x.dat", "deep file, first version"}, {"keep", "k"}});
  fs::remove_all(work / "sub");
  fs::create_directory_symlink(dir.path / "outside", work / "sub");
  const Tree outside = foldertree::read(dir.path / "outside");
  const patch::FolderMeasure measure = patch::measure_folder(work.string(), entries);
  EXPECT_EQ(measure.files[DEEP].state, FolderFileState::refused);
  const patch::FolderApplyReport report = patch::apply_folder(work.string(), payload, entries, measure);
  EXPECT_EQ(report.result, FolderApplyResult::refused);
  EXPECT_EQ(foldertree::read(dir.path / "outside"), outside);
  EXPECT_TRUE(fs::is_symlink(work / "sub"));
}

TEST_F(FolderApply, HostilePathsThatBypassTheReaderAreNeverWritten) {
  // The reader refuses these; entries that reach the apply another way are
  // refused too, and nothing in or around the folder changes.
  foldertree::make(dir.path, {{"x", "outside"}});
  const Tree around = foldertree::read(dir.path);
  for (const std::string path : {"../x", "..\\x", "/abs", "C:x", "a/../../x", "file:stream", "CON", "a/./b"}) {
    std::vector<patch::FolderEntry> hostile = entries;
    hostile[0].path = path;  // an added file, "a-first.txt" until now
    patch::FolderMeasure measure = patch::measure_folder(work.string(), hostile);
    EXPECT_EQ(measure.files[0].state, FolderFileState::refused) << path;
    // Even a measure that says otherwise does not get it written.
    measure.files[0].state = FolderFileState::original;
    const patch::FolderApplyReport report = patch::apply_folder(work.string(), payload, hostile, measure);
    EXPECT_EQ(report.result, FolderApplyResult::refused) << path;
    EXPECT_EQ(report.entry, 0u);
    EXPECT_EQ(foldertree::read(dir.path), around) << path;
  }
}

// The measure's work: one for each entry and each byte the patch says its
// file holds, known from the first call on.
TEST_F(FolderApply, MeasureReportsProgressOverEveryFileAndCanBeStopped) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  const patch::FolderMeasure measure = patch::measure_folder(work.string(), entries, [&](std::uint64_t d, std::uint64_t t) {
    calls.emplace_back(d, t);
    return true;
  });
  const std::uint64_t total = entries.size() + ORIGINAL.at("changed.bin").size() + ORIGINAL.at("gone.txt").size() +
                              ORIGINAL.at("old-folder/only.txt").size() + ORIGINAL.at("sub/deep/x.dat").size();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, total));
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].first, calls[i - 1].first);
    EXPECT_EQ(calls[i].second, total);
  }
  EXPECT_EQ(calls.back(), std::make_pair(total, total));
  EXPECT_EQ(measure.files[CHANGED].found.size, ORIGINAL.at("changed.bin").size());

  const patch::FolderMeasure stopped = patch::measure_folder(work.string(), entries, [](auto, auto) { return false; });
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_FALSE(stopped.can_apply());
}

TEST_F(FolderApply, AFailureAtAnyStepLeavesEveryFileAsItWas) {
  for (const bool backup : {false, true}) {
    std::vector<std::pair<FolderStep, std::size_t>> steps;
    patch::FolderApplyOptions options;
    options.backup_folder = "fix_backup";
    options.back_up = backup;
    options.step_hook = [&](FolderStep s, std::size_t e) { steps.emplace_back(s, e); };
    fresh_work();
    ASSERT_EQ(apply(options).result, FolderApplyResult::done);
    // Four new files written, seven entries placed, one finish.
    ASSERT_EQ(steps.size(), 5u + 7u + 1u);
    for (std::size_t k = 0; k < steps.size(); ++k) {
      fresh_work();
      std::size_t seen = 0;
      options.step_hook = [&](FolderStep, std::size_t) {
        if (seen++ == k) throw platform::IoError(platform::IO_ACCESS_DENIED);
      };
      const patch::FolderApplyReport report = apply(options);
      EXPECT_EQ(report.result, FolderApplyResult::failed) << "step " << k << " backup " << backup;
      EXPECT_EQ(report.io_error, platform::IO_ACCESS_DENIED);
      EXPECT_EQ(report.step, steps[k].first);
      EXPECT_EQ(report.entry, steps[k].second);
      EXPECT_TRUE(report.not_restored.empty());
      EXPECT_EQ(foldertree::read(work), on_disk(ORIGINAL)) << "step " << k << " backup " << backup;
    }
  }
}

// Enough files for several batches of flushes: the apply makes them all,
// and a failure while writing a file of a later batch (the files of the
// earlier ones already written and flushed) leaves every file as it was.
TEST(FolderApplyMany, FilesAcrossBatchesAreAllOrNothing) {
  testfiles::TempDir dir{"folder-many"};
  Tree original, modified;
  for (int k = 0; k < 600; ++k) {
    const std::string name = "d" + std::to_string(k % 7) + "/f" + std::to_string(k);
    original[name] = "before " + std::to_string(k);
    modified[name] = k % 3 == 0 ? original[name] : "after, longer: " + std::to_string(k * 31);
    if (k % 5 == 0) modified["new/n" + std::to_string(k)] = std::string(k % 40, 'x') + "!";
  }
  original["game.exe"] = modified["game.exe"] = "the anchor";
  foldertree::make(dir.path / "a", original);
  foldertree::make(dir.path / "b", modified);
  const std::vector<std::uint8_t> payload =
      authoring::write_folder_payload(authoring::compare_folders(dir.path / "a", dir.path / "b"), "game.exe");
  std::vector<patch::FolderEntry> entries;
  ASSERT_TRUE(patch::read_folder_payload(payload, entries).ok());
  ASSERT_GT(entries.size(), 512u);  // 400 changed and 120 added: three batches of 256
  const fs::path work = dir.path / "work";
  for (const std::size_t fail_at : {std::size_t{400}, entries.size() + 1}) {
    SCOPED_TRACE(fail_at);
    fs::remove_all(work);
    foldertree::make(work, original);
    patch::FolderApplyOptions options;
    std::size_t writes = 0;
    options.step_hook = [&](FolderStep step, std::size_t) {
      if (step == FolderStep::write && ++writes == fail_at) throw platform::IoError(platform::IO_ACCESS_DENIED);
    };
    const patch::FolderApplyReport report =
        patch::apply_folder(work.string(), payload, entries, patch::measure_folder(work.string(), entries), options);
    if (fail_at > entries.size()) {
      ASSERT_EQ(report.result, FolderApplyResult::done) << report.reason;
      EXPECT_EQ(foldertree::read(work), foldertree::read(dir.path / "b"));
    } else {
      EXPECT_EQ(report.result, FolderApplyResult::failed);
      EXPECT_EQ(foldertree::read(work), foldertree::read(dir.path / "a"));
    }
  }
}

TEST_F(FolderApply, AFileThatAppearsMidwayFailsThePlacingAndEverythingGoesBack) {
  // While the new files are written, a file of the user's appears where the
  // patch adds one: the move into its place is refused by the system.
  patch::FolderApplyOptions options;
  options.progress = [&](std::uint64_t, std::uint64_t) {
    if (!fs::exists(work / "new/dir/n.txt")) foldertree::make(work, {{"new/dir/n.txt", "the user's"}});
    return true;
  };
  const patch::FolderApplyReport report = apply(options);
  EXPECT_EQ(report.result, FolderApplyResult::failed);
  EXPECT_EQ(report.step, FolderStep::place);
  EXPECT_EQ(report.entry, NEW_FILE);
  EXPECT_NE(report.reason.find("n.txt"), std::string::npos) << report.reason;
  EXPECT_EQ(foldertree::read(work), on_disk(with(ORIGINAL, {{"new/dir/n.txt", "the user's"}})));
}

// Each new file is read back before anything takes its place: one that is
// not the file its entry names (here the entry says other bytes than the
// patch makes, for an added file and for a changed one) fails the writing,
// named, and every file stays as it was.
TEST_F(FolderApply, ANewFileReadBackWrongFailsTheWritingAndEverythingGoesBack) {
  for (const std::size_t wrong : {NEW_FILE, CHANGED}) {
    fresh_work();
    std::vector<patch::FolderEntry> told = entries;
    told[wrong].after.crc ^= 1;
    const patch::FolderApplyReport report =
        patch::apply_folder(work.string(), payload, told, patch::measure_folder(work.string(), told), {});
    EXPECT_EQ(report.result, FolderApplyResult::failed) << wrong;
    EXPECT_EQ(report.step, FolderStep::write);
    EXPECT_EQ(report.entry, wrong);
    EXPECT_EQ(report.bps_error, patch::BpsError::target_crc);
    EXPECT_NE(report.reason.find(entries[wrong].path), std::string::npos) << report.reason;
    EXPECT_EQ(foldertree::read(work), on_disk(ORIGINAL)) << wrong;
  }
}

TEST_F(FolderApply, StoppedWhileWritingLeavesEveryFileAsItWas) {
  patch::FolderApplyOptions options;
  int calls = 0;
  options.progress = [&](std::uint64_t, std::uint64_t) { return ++calls < 3; };
  EXPECT_EQ(apply(options).result, FolderApplyResult::cancelled);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(foldertree::read(work), on_disk(ORIGINAL));
}

TEST_F(FolderApply, BackupFolderReceivesTheOriginals) {
  patch::FolderApplyOptions options;
  options.backup_folder = "fix_backup";
  options.back_up = true;
  const patch::FolderApplyReport report = apply(options);
  ASSERT_EQ(report.result, FolderApplyResult::done);
  EXPECT_EQ(report.backup_folder, (work / "fix_backup").string());
  const Tree originals = {{"fix_backup/changed.bin", ORIGINAL.at("changed.bin")},
                          {"fix_backup/gone.txt", ORIGINAL.at("gone.txt")},
                          {"fix_backup/old-folder/only.txt", ORIGINAL.at("old-folder/only.txt")},
                          {"fix_backup/sub/deep/x.dat", ORIGINAL.at("sub/deep/x.dat")}};
  EXPECT_EQ(foldertree::read(work), on_disk(with(MODIFIED, originals)));
}

// A backup folder already there (an earlier fix's, or anything of the
// user's) is never added to: this run's originals go to the next free name.
TEST_F(FolderApply, AnExistingBackupFolderIsLeftAsItIsAndTheNextFreeNameTaken) {
  patch::FolderApplyOptions options;
  options.backup_folder = "fix_backup";
  options.back_up = true;
  const Tree originals2 = {{"fix_backup2/changed.bin", ORIGINAL.at("changed.bin")},
                           {"fix_backup2/gone.txt", ORIGINAL.at("gone.txt")},
                           {"fix_backup2/old-folder/only.txt", ORIGINAL.at("old-folder/only.txt")},
                           {"fix_backup2/sub/deep/x.dat", ORIGINAL.at("sub/deep/x.dat")}};
  for (const Tree& earlier : std::vector<Tree>{{{"fix_backup/changed.bin", ORIGINAL.at("changed.bin")}},
                                               {{"fix_backup/changed.bin", "something else"}},
                                               {{"fix_backup", "a file of that name"}}}) {
    fresh_work(with(ORIGINAL, earlier));
    const patch::FolderApplyReport report = apply(options);
    ASSERT_EQ(report.result, FolderApplyResult::done) << report.reason;
    EXPECT_EQ(report.backup_folder, (work / "fix_backup2").string());
    EXPECT_EQ(foldertree::read(work), on_disk(with(with(MODIFIED, earlier), originals2)));
  }
  // A name the folder cannot hold refuses before anything is written.
  for (const std::string backup : {"a/b", "con", ""}) {
    fresh_work();
    options.backup_folder = backup;
    EXPECT_EQ(apply(options).result, FolderApplyResult::refused) << backup;
    EXPECT_EQ(foldertree::read(work), on_disk(ORIGINAL)) << backup;
  }
}

TEST_F(FolderApply, NewFilesThatDoNotFitOnTheDiskRefuseBeforeAnythingIsWritten) {
  // An added file that claims more bytes than any disk has.
  std::vector<patch::FolderEntry> huge = entries;
  huge[0].after.size = std::uint64_t{1} << 62;
  const patch::FolderMeasure measure = patch::measure_folder(work.string(), huge);
  const patch::FolderApplyReport report = patch::apply_folder(work.string(), payload, huge, measure);
  EXPECT_EQ(report.result, FolderApplyResult::no_room);
  EXPECT_GE(report.room.needed, std::uint64_t{1} << 62);
  EXPECT_LT(report.room.free, report.room.needed);
  EXPECT_EQ(foldertree::read(work), on_disk(ORIGINAL));
}

TEST(FolderBackupName, IsTheProgramsNameWithoutItsExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fix.exe", "fix_backup"}, {"fix", "fix_backup"}, {"a.b.exe", "a.b_backup"}, {".exe", ".exe_backup"}};
  for (const auto& [program, backup] : cases) EXPECT_EQ(patch::folder_backup_name(program), backup);
}

}  // namespace
