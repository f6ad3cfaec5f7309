// The folder patch's progress and its stop: the work counted in files and
// bytes (a folder of empty files moves the percentage too), a stop heard in
// the measure and in every step before a file is placed, after which every
// file is as it was, and the placing, which runs to its end whatever it is
// told. Also the work folders the new files are written in: made where no
// entry and no file of the user's stands, and gone afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "authoring/folder_compare.hpp"
#include "authoring/folder_payload_writer.hpp"
#include "folder_tree.hpp"
#include "patch/folder_apply.hpp"
#include "temp_dir.hpp"

namespace {

using foldertree::Tree;
using patch::FolderApplyResult;
using patch::FolderStep;
namespace fs = std::filesystem;
using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// A patch made from two trees, and a folder to apply it to.
struct Fixture {
  Fixture(const Tree& original, const Tree& modified) : original(original), modified(modified) {
    foldertree::make(dir.path / "a", original);
    foldertree::make(dir.path / "b", modified);
    payload = authoring::write_folder_payload(authoring::compare_folders(dir.path / "a", dir.path / "b"), "game.exe");
    const patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries);
    EXPECT_TRUE(outcome.ok()) << patch::folder_outcome_text(outcome, entries);
    fresh_work();
  }
  void fresh_work() {
    fs::remove_all(work);
    foldertree::make(work, original);
  }
  patch::FolderMeasure measure(const patch::FolderProgress& progress = {}) {
    return patch::measure_folder(work.string(), entries, progress);
  }
  patch::FolderApplyReport apply(const patch::FolderApplyOptions& options) {
    return patch::apply_folder(work.string(), payload, entries, measure(), options);
  }

  Tree original, modified;
  testfiles::TempDir dir{"folder-progress"};
  fs::path work = dir.path / "work";
  std::vector<std::uint8_t> payload;
  std::vector<patch::FolderEntry> entries;
};

// The calls go forward against one total, and end at it.
void expect_steady(const Calls& calls, const char* what) {
  ASSERT_FALSE(calls.empty()) << what;
  const std::uint64_t total = calls.front().second;
  EXPECT_GT(total, 0u) << what;
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].first, calls[i - 1].first) << what << ", call " << i;
    EXPECT_EQ(calls[i].second, total) << what << ", call " << i;
  }
  EXPECT_EQ(calls.back().first, total) << what;
}

// How many different figures the calls showed.
std::size_t distinct(const Calls& calls) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) n += i == 0 || calls[i].first != calls[i - 1].first;
  return n;
}

Tree empty_files(int count, const std::string& folder) {
  Tree tree;
  for (int k = 0; k < count; ++k) tree[folder + "/empty" + std::to_string(k)] = "";
  return tree;
}

Tree with(Tree tree, const Tree& more) {
  for (const auto& [path, contents] : more) tree[path] = contents;
  return tree;
}

// Forty empty files removed and forty added: no byte to read or write, and
// the progress still moves file by file through the measure and the apply.
TEST(FolderProgress, EmptyFilesMoveIt) {
  const Tree anchor = {{"game.exe", "the anchor"}};
  Fixture f(with(anchor, empty_files(40, "old")), with(anchor, empty_files(40, "new")));
  ASSERT_EQ(f.entries.size(), 80u);

  Calls measured;
  const patch::FolderMeasure measure = f.measure([&](std::uint64_t d, std::uint64_t t) {
    measured.emplace_back(d, t);
    return true;
  });
  ASSERT_TRUE(measure.can_apply());
  expect_steady(measured, "measure");
  EXPECT_EQ(measured.front().second, 80u);
  EXPECT_GE(distinct(measured), 80u);

  Calls applied;
  patch::FolderApplyOptions options;
  options.progress = [&](std::uint64_t d, std::uint64_t t) {
    applied.emplace_back(d, t);
    return true;
  };
  const patch::FolderApplyReport report = patch::apply_folder(f.work.string(), f.payload, f.entries, measure, options);
  ASSERT_EQ(report.result, FolderApplyResult::done) << report.reason;
  EXPECT_EQ(foldertree::read(f.work), foldertree::read(f.dir.path / "b"));
  expect_steady(applied, "apply");
  // Each entry looked at again, each new file written, each file placed.
  EXPECT_GE(distinct(applied), 80u + 40u + 80u);
}

// A tree with enough new files in one folder for several work-folder parts
// and flush batches, changed files beside them, and removed ones.
Fixture many_files() {
  Tree original = {{"game.exe", "the anchor"}}, modified = original;
  for (int k = 0; k < 300; ++k) modified["data/n" + std::to_string(k)] = std::string(static_cast<std::size_t>(k % 50), 'n');
  for (int k = 0; k < 60; ++k) {
    original["data/c" + std::to_string(k)] = "before " + std::to_string(k);
    modified["data/c" + std::to_string(k)] = "after, a little longer " + std::to_string(k);
    original["gone/r" + std::to_string(k)] = "removed " + std::to_string(k);
  }
  return Fixture(original, modified);
}

// A stop at any call of the measure: no verdict, and the folder as it was.
TEST(FolderProgress, AStopInTheMeasureLeavesNoVerdictAndEveryFile) {
  Fixture f = many_files();
  Calls all;
  f.measure([&](std::uint64_t d, std::uint64_t t) {
    all.emplace_back(d, t);
    return true;
  });
  const Tree before = foldertree::read(f.work);
  for (const std::size_t stop_at : {std::size_t{0}, std::size_t{1}, all.size() / 2, all.size() - 1}) {
    std::size_t calls = 0;
    const patch::FolderMeasure stopped = f.measure([&](std::uint64_t, std::uint64_t) { return calls++ < stop_at; });
    EXPECT_TRUE(stopped.cancelled) << stop_at;
    EXPECT_EQ(calls, stop_at + 1) << "told once more after the stop";
    EXPECT_FALSE(stopped.can_apply());
    EXPECT_FALSE(stopped.can_apply_anyway());
    EXPECT_FALSE(stopped.all_patched());
    EXPECT_EQ(foldertree::read(f.work), before);
  }
}

// A stop in the apply: heard while the entries are looked at again and while
// the new files are written (in the first batch or a later one, the earlier
// ones flushed), and even once every file is written: the apply is cancelled
// and every file is as it was, no new file and no work folder left. Once the
// placing has begun a stop is not heard: the apply runs to its end.
TEST(FolderProgress, AStopBeforeThePlacingLeavesEveryFileAsItWas) {
  Fixture f = many_files();
  // The calls of a whole apply, and where the placing begins among them.
  std::size_t calls = 0, first_placing_call = 0;
  patch::FolderApplyOptions counting;
  counting.progress = [&](std::uint64_t, std::uint64_t) { return ++calls, true; };
  counting.step_hook = [&](FolderStep step, std::size_t) {
    if (step == FolderStep::place && first_placing_call == 0) first_placing_call = calls;
  };
  ASSERT_EQ(f.apply(counting).result, FolderApplyResult::done);
  ASSERT_GT(first_placing_call, 500u);
  const std::size_t entries = f.entries.size();

  for (const std::size_t stop_at : {std::size_t{1}, entries / 2, entries + 5, entries + 300, first_placing_call - 1,
                                     first_placing_call}) {
    SCOPED_TRACE(stop_at);
    f.fresh_work();
    std::size_t seen = 0;
    patch::FolderApplyOptions options;
    options.progress = [&](std::uint64_t, std::uint64_t) { return ++seen < stop_at; };
    const patch::FolderApplyReport report = f.apply(options);
    EXPECT_EQ(report.result, FolderApplyResult::cancelled) << report.reason;
    EXPECT_EQ(seen, stop_at) << "the apply went on after the stop";
    EXPECT_EQ(foldertree::read(f.work), foldertree::read(f.dir.path / "a"));
  }

  f.fresh_work();
  bool placing = false;
  patch::FolderApplyOptions late;
  late.step_hook = [&](FolderStep step, std::size_t) { placing = placing || step == FolderStep::place; };
  late.progress = [&](std::uint64_t, std::uint64_t) { return !placing; };
  const patch::FolderApplyReport report = f.apply(late);
  EXPECT_EQ(report.result, FolderApplyResult::done) << report.reason;
  EXPECT_EQ(foldertree::read(f.work), foldertree::read(f.dir.path / "b"));
}

// The work folder in a folder takes a name no entry and no file of the
// user's has: here the user's own "patch1.tmp" folder (not carried, being the
// same in both folders) and an added file "patch2.tmp" stand in the way.
// Both are as the modified folder has them afterwards, and no work folder is
// left, after success and after a failure in the placing.
TEST(FolderProgress, WorkFoldersTakeFreeNamesAndAreGoneAfterwards) {
  Tree original = {{"game.exe", "the anchor"}, {"data/patch1.tmp/mine.txt", "the user's"}, {"data/c", "before"}};
  Tree modified = original;
  modified["data/c"] = "after";
  modified["data/patch2.tmp"] = "an added file of that name";
  for (int k = 0; k < 600; ++k) modified["data/n" + std::to_string(k)] = "new " + std::to_string(k);
  Fixture f(original, modified);

  std::vector<std::string> work_folders;
  std::size_t parts = 0;
  patch::FolderApplyOptions options;
  options.step_hook = [&](FolderStep step, std::size_t) {
    if (step != FolderStep::finish) return;
    for (const auto& entry : fs::directory_iterator(f.work / "data")) {
      if (entry.is_directory()) work_folders.push_back(entry.path().filename().string());
    }
    for (const auto& part : fs::directory_iterator(f.work / "data" / "patch3.tmp")) parts += part.is_directory();
  };
  const patch::FolderApplyReport report = f.apply(options);
  ASSERT_EQ(report.result, FolderApplyResult::done) << report.reason;
  EXPECT_EQ(foldertree::read(f.work), foldertree::read(f.dir.path / "b"));
  // Before the finish: the user's folder and the work folder, with three
  // parts for 602 names (600 new files, the changed file and its original).
  std::sort(work_folders.begin(), work_folders.end());
  EXPECT_EQ(work_folders, (std::vector<std::string>{"patch1.tmp", "patch3.tmp"}));
  EXPECT_EQ(parts, 3u);

  f.fresh_work();
  std::size_t placed = 0;
  options.step_hook = [&](FolderStep step, std::size_t) {
    if (step == FolderStep::place && ++placed == 400) throw platform::IoError(platform::IO_ACCESS_DENIED);
  };
  EXPECT_EQ(f.apply(options).result, FolderApplyResult::failed);
  EXPECT_EQ(foldertree::read(f.work), foldertree::read(f.dir.path / "a"));
}

}  // namespace
