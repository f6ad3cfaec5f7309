// A patcher that carries a BPS patch: the choice tells the original, a file
// already patched and a wrong file apart by the patch's own sizes and CRC-32s;
// the patch command writes the new file beside the chosen one, checks it, and
// only then puts it in place. Whatever fails, the chosen file stays as it was
// and no new file is left behind.
#include <sys/stat.h>

#include "../bps/bps_builder.hpp"
#include "authoring/bps_create.hpp"
#include "command_scene.hpp"
#include "patch/crc32.hpp"
#include "patch/bps_payload.hpp"

using namespace commandtest;

namespace {

const std::string ERROR_STATUS = "     Статус: ошибка!";

// Half a megabyte of varied bytes: several pieces for every reader.
std::string original_bytes() {
  std::string s(512 * 1024, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The original with a piece inserted near its start and bytes changed near its end.
std::string patched_bytes(const std::string& original) {
  std::string s = original.substr(0, 1000) + "inserted by the patch" + original.substr(1000);
  for (std::size_t k = s.size() - 5000; k < s.size() - 4000; ++k) s[k] = static_cast<char>(s[k] ^ 0x5A);
  return s;
}

std::string bps_between(const std::string& from, const std::string& to) {
  auto span = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  std::vector<std::uint8_t> patch = authoring::create_bps(span(from), span(to));
  return std::string(patch.begin(), patch.end());
}

ino_t inode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class BpsPatcher : public CommandScene {
 protected:
  std::string original = original_bytes();
  std::string patched = patched_bytes(original);
  std::string patch = bps_between(original, patched);

  void SetUp() override {
    CommandScene::SetUp();
    write_file(program, fake_image() + patch);
    write_file(target, original);
  }

  // Files in the target's folder other than the target and its backup.
  std::vector<std::string> strays() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path())) {
      const std::string p = entry.path().string();
      if (p != target && p != target_backup) found.push_back(p);
    }
    return found;
  }

  void expect_unchanged_after(const std::string& message) {
    EXPECT_EQ(read_file(target), original);
    EXPECT_EQ(strays(), std::vector<std::string>{});
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back(), message);
    EXPECT_EQ(ui.status, ERROR_STATUS);
    EXPECT_EQ(ui.status_rgb, patch::STATUS_RED);
  }
};

TEST_F(BpsPatcher, TheOriginalIsPatchedAndBecomesTheBackupByARename) {
  const ino_t original_file = inode_of(target);
  choose();
  EXPECT_EQ(ui.events, (std::vector<std::string>{"dialog", "work", "enable", "status"}));
  EXPECT_EQ(ui.status, CHOSEN);
  EXPECT_EQ(ui.progress_seen, std::vector<std::string>{"     Проверка: 100%"});
  ui.backup = true;
  patch_it();
  EXPECT_EQ(read_file(target), patched);
  EXPECT_EQ(read_file(target_backup), original);
  EXPECT_EQ(inode_of(target_backup), original_file) << "the backup is the original file itself, renamed";
  EXPECT_EQ(strays(), std::vector<std::string>{});
  EXPECT_EQ(names_in(dir.at("prog")), std::vector<std::string>{"fix.exe"});
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: target.bin_backup", FINISHED}));
  EXPECT_EQ(ui.progress_seen.back(), "     Запись: 100%");
  EXPECT_EQ(ui.status, DONE);
  EXPECT_EQ(ui.status_rgb, patch::STATUS_GREEN);
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(BpsPatcher, WithoutTheBackupTheOriginalIsReplaced) {
  choose();
  patch_it();
  EXPECT_EQ(read_file(target), patched);
  EXPECT_FALSE(exists(target_backup));
  EXPECT_EQ(strays(), std::vector<std::string>{});
  EXPECT_EQ(ui.messages, std::vector<std::string>{FINISHED});
}

TEST_F(BpsPatcher, ABackupThatHoldsTheOriginalIsKept) {
  write_file(target_backup, original);
  const ino_t backup_file = inode_of(target_backup);
  ui.backup = true;
  choose();
  patch_it();
  EXPECT_EQ(read_file(target), patched);
  EXPECT_EQ(inode_of(target_backup), backup_file);
  EXPECT_EQ(read_file(target_backup), original);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{
                             "Оригинальный файл уже сохранён в резервной копии: target.bin_backup", FINISHED}));
}

TEST_F(BpsPatcher, AnOlderBackupOfAnotherFileStaysAndTheOriginalTakesTheNextName) {
  write_file(target_backup, "older");
  ui.backup = true;
  choose();
  patch_it();
  EXPECT_EQ(read_file(target), patched);
  EXPECT_EQ(read_file(target_backup), "older");
  EXPECT_EQ(read_file(target_backup + "2"), original);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: target.bin_backup2", FINISHED}));
  EXPECT_EQ(strays(), std::vector<std::string>{target_backup + "2"});
}

// A patch whose target is 2^62 bytes (a few bytes of actions can say so):
// the free space is measured first, and nothing is written.
TEST_F(BpsPatcher, NoRoomForTheResultIsSaidBeforeAnythingIsWritten) {
  const std::uint64_t huge = std::uint64_t{1} << 62;
  bpstest::PatchPlan plan;
  plan.source_size = original.size();
  plan.source_crc = patch::crc32(0, original.data(), original.size());
  plan.target_size = huge;
  plan.actions = {bpstest::target_read("x"), bpstest::target_copy(huge - 1, bpstest::fwd(0))};
  plan.target_crc = 0x12345678;
  const bpstest::Bytes huge_patch = bpstest::encode(plan).bytes;
  write_file(program, fake_image() + std::string(huge_patch.begin(), huge_patch.end()));
  ui.backup = true;
  choose();
  ASSERT_EQ(state.file_chosen, 1) << (ui.messages.empty() ? "" : ui.messages.back());
  EXPECT_EQ(io_error_of([&] { patch_it(); }), 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& m = ui.messages[0];
  EXPECT_EQ(m.rfind("Недостаточно места на диске: нужно 4611686018427387904 байт, свободно ", 0), 0u) << m;
  EXPECT_TRUE(m.ends_with(" байт.\r\n\r\nФайл target.bin не изменён.")) << m;
  EXPECT_EQ(ui.status, ERROR_STATUS);
  EXPECT_EQ(ui.status_rgb, patch::STATUS_RED);
  EXPECT_EQ(read_file(target), original);
  EXPECT_FALSE(exists(target_backup));
  EXPECT_EQ(strays(), std::vector<std::string>{});
}

TEST_F(BpsPatcher, AFileAlreadyPatchedIsRefusedAndLeftAlone) {
  write_file(target, patched);
  ui.backup = true;
  choose();
  expect_already_patched(ui, state);
  patch_it();
  EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
  EXPECT_EQ(read_file(target), patched);
  EXPECT_FALSE(exists(target_backup));
}

TEST_F(BpsPatcher, AWrongFileAnsweredNoIsACancelledChoice) {
  std::string wrong = original;
  wrong[7] ^= 1;
  write_file(target, wrong);
  choose();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].substr(0, ui.questions[0].find("\r\n")), "Файл target.bin не совпадает с оригинальным!");
  EXPECT_NE(ui.questions[0].find("Ожидается: " + std::to_string(original.size()) + " байт"), std::string::npos);
  EXPECT_EQ(state.file_chosen, 0);
  patch_it();
  EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
  EXPECT_EQ(read_file(target), wrong);
}

// After "Yes" the patch is applied, but a result that is not the patch's
// target never takes the file's place: a file of the original's size with
// other bytes, and a file of another size, which the patch cannot read.
TEST_F(BpsPatcher, AWrongFileAnsweredYesKeepsItsBytesWhenTheResultIsWrong) {
  const std::string same_size = std::string(original).replace(100, 3, "abc");
  const std::string shorter = original.substr(0, original.size() - 1);
  for (const std::string& wrong : {same_size, shorter}) {
    SCOPED_TRACE(wrong.size());
    original = wrong;  // what must stay
    write_file(target, wrong);
    ui.says_yes = true;
    ui.backup = true;
    choose();
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_TRUE(ui.patch_enabled);
    patch_it();
    expect_unchanged_after(
        "Ошибка! Патч не подходит к файлу target.bin: результат не совпадает с ожидаемым.\r\n\r\n"
        "Файл target.bin не изменён.");
    EXPECT_FALSE(exists(target_backup));
    ui.questions.clear();
  }
}

TEST_F(BpsPatcher, ADamagedPatchIsRefusedAtTheChoice) {
  std::string damaged = patch;
  damaged[damaged.size() / 2] ^= 0x40;
  write_file(program, fake_image() + damaged);
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Патч повреждён и не может быть применён!\r\n\r\n"
                                                  "Файл target.bin не изменён."});
  EXPECT_EQ(read_file(target), original);
}

TEST_F(BpsPatcher, AFolderThatCannotBeWrittenLeavesTheFileAsItWas) {
  choose();
  Unwritable folder(fs::path(target).parent_path().string());
  if (!folder.ok()) GTEST_SKIP() << "cannot make the folder unwritable here";
  ui.backup = true;
  patch_it();
  expect_unchanged_after("Ошибка: File access denied\r\n\r\nФайл target.bin не пропатчен и не изменён.");
}

TEST_F(BpsPatcher, AReadOnlyFileIsRefusedBeforeAnyWork) {
  choose();
  Unwritable file(target);
  if (!file.ok()) GTEST_SKIP() << "cannot make the file unwritable here";
  ui.events.clear();
  patch_it();
  expect_unchanged_after("Ошибка: File access denied\r\n\r\nФайл target.bin не пропатчен и не изменён.");
  EXPECT_EQ(std::count(ui.events.begin(), ui.events.end(), "work"), 0);
}

// A full disk while the new file is written: the file size limit of a
// forked child stops the write part-way.
TEST_F(BpsPatcher, AFullDiskLeavesTheFileAsItWasAndRemovesTheNewOne) {
  choose();
  const bool told_in_child = in_child_with_file_limit(patched.size() / 2, [&] {
    ui.backup = true;
    int error = io_error_of([&] { patch_it(); });
    const std::string& last = ui.messages.empty() ? std::string() : ui.messages.back();
    const bool told = last.rfind("Ошибка: ", 0) == 0 &&
                      last.find("\r\n\r\nФайл target.bin не пропатчен и не изменён.") != std::string::npos;
    return error == 0 && told && ui.status == ERROR_STATUS;
  });
  EXPECT_TRUE(told_in_child) << "the failure was not told, or escaped the command";
  EXPECT_EQ(read_file(target), original);
  EXPECT_FALSE(exists(target_backup));
  EXPECT_EQ(strays(), std::vector<std::string>{});
}

TEST_F(BpsPatcher, WorkCancelledByAClosingWindowChangesNothing) {
  choose();
  ui.cancel_work = true;
  ui.backup = true;
  const std::size_t messages = ui.messages.size();
  patch_it();
  EXPECT_EQ(read_file(target), original);
  EXPECT_FALSE(exists(target_backup));
  EXPECT_EQ(strays(), std::vector<std::string>{});
  EXPECT_EQ(ui.messages.size(), messages) << "a closing window shows nothing more";
  // The measuring of a new choice stops as well: no verdict, nothing chosen.
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_TRUE(ui.questions.empty());
}

// An IPS patcher writes through the same work: off the window's thread, with
// its progress, and nothing left beside the file.
TEST_F(BpsPatcher, AnIpsPatcherWritesThroughTheSameWork) {
  write_file(program, fake_image() + PATCH);
  write_file(target, ORIGINAL);
  choose();
  EXPECT_EQ(std::count(ui.events.begin(), ui.events.end(), "work"), 0) << "its choice has nothing long to do";
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(std::count(ui.events.begin(), ui.events.end(), "work"), 1);
  EXPECT_EQ(ui.progress_seen, std::vector<std::string>{"     Запись: 100%"});
  EXPECT_EQ(strays(), std::vector<std::string>{});
}

TEST(WorkProgressText, ShowsTheWholePercentDone) {
  struct Case {
    std::uint64_t done, total;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "     Запись: 0%"},
      {0, 1000, "     Запись: 0%"},
      {999, 1000, "     Запись: 99%"},
      {1000, 1000, "     Запись: 100%"},
      {std::uint64_t{1} << 62, std::uint64_t{1} << 63, "     Запись: 50%"},  // no overflow
      {UINT64_MAX, UINT64_MAX, "     Запись: 100%"},
  };
  for (const Case& c : cases) {
    patch::WorkProgress p;
    p.status = patch::Text::status_writing;
    p.report(c.done, c.total);
    EXPECT_EQ(patch::progress_status(patch::russian_texts(), p), c.expected) << c.done << "/" << c.total;
  }
}

}  // namespace
