// A patcher that carries check data: the choose-file command tells the
// original from a file already patched and from a wrong file, and the patch
// command checks what it made. Without the block (or with a damaged one) the
// commands behave as they always have.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>

#include "command_scene.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"

using namespace commandtest;

namespace {

const std::string ALREADY_PATCHED_STATUS = "     Статус: уже пропатчен!";
const std::string ERROR_STATUS = "     Статус: ошибка!";
const std::string WRONG = "0123456780";  // one byte off the original

patch::FileCheck check_of(const std::string& bytes) {
  return {bytes.size(), patch::crc32(0, bytes.data(), bytes.size())};
}

std::string block_for(const std::string& original, const std::string& modified) {
  auto block = patch::encode_check_block({check_of(original), check_of(modified)});
  return std::string(block.begin(), block.end());
}

// "10 байт, CRC32 1A2B3C4D"
std::string described(const std::string& bytes) {
  return std::to_string(bytes.size()) + " байт, CRC32 " + patch::crc_text(check_of(bytes).crc);
}

class CheckedPatcher : public CommandScene {
 protected:
  void SetUp() override {
    CommandScene::SetUp();
    write_file(program, fake_image() + PATCH + block_for(ORIGINAL, PATCHED));
  }
};

TEST_F(CheckedPatcher, TheOriginalIsChosenAndPatchedAsAlways) {
  choose();
  EXPECT_EQ(ui.events, (std::vector<std::string>{"dialog", "enable", "status"}));
  EXPECT_EQ(ui.status, CHOSEN);
  ui.backup = true;
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(read_file(target_backup), ORIGINAL);
  EXPECT_EQ(ui.status, DONE);
  EXPECT_EQ(ui.status_rgb, patch::STATUS_GREEN);
  EXPECT_EQ(ui.messages.back(), FINISHED);
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(CheckedPatcher, AFileAlreadyPatchedIsRefusedAndLeftAlone) {
  write_file(target, PATCHED);
  ui.backup = true;
  choose();
  expect_already_patched(ui, state);
  // The patch command, were it reached, only asks for a file.
  patch_it();
  EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_FALSE(exists(target_backup));
}

TEST_F(CheckedPatcher, AWrongFileAnsweredNoIsACancelledChoice) {
  write_file(target, WRONG + "!");
  choose();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], "Файл target.bin не совпадает с оригинальным!\r\n\r\nВыбран: " + described(WRONG + "!") +
                                 "\r\nОжидается: " + described(ORIGINAL) + "\r\n\r\nВсё равно пропатчить?");
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{CHOOSE_THE_FILE});
  EXPECT_EQ(ui.status, WAITING);
  patch_it();
  EXPECT_EQ(read_file(target), WRONG + "!");
}

TEST_F(CheckedPatcher, AWrongFileAnsweredYesIsPatchedAndTheMismatchReported) {
  struct Case {
    const char* name;
    bool backup;
    std::string backup_line;
  };
  const std::vector<Case> cases = {
      {"with a backup", true, "Резервная копия файла: " + target + "_backup"},
      {"without a backup", false, "Резервная копия файла не создавалась."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target, WRONG);
    ::unlink(target_backup.c_str());
    ui = FakeUi{};
    ui.answer = target;
    ui.says_yes = true;
    ui.backup = c.backup;
    choose();
    EXPECT_EQ(state.file_chosen, 1);
    EXPECT_EQ(ui.status, CHOSEN);
    patch_it();
    const std::string result = "01XY45ZZZ0" + bytes({0, 0}) + "END";
    EXPECT_EQ(read_file(target), result);
    EXPECT_EQ(ui.messages.back(), "Ошибка! Файл target.bin после патча не совпадает с ожидаемым!\r\n\r\nПолучен: " +
                                      described(result) + "\r\nОжидается: " + described(PATCHED) + "\r\n\r\n" +
                                      c.backup_line);
    EXPECT_EQ(ui.status, ERROR_STATUS);
    EXPECT_EQ(ui.status_rgb, patch::STATUS_RED);
    EXPECT_FALSE(ui.patch_enabled);
    EXPECT_EQ(exists(target_backup), c.backup);
    if (c.backup) {
      EXPECT_EQ(read_file(target_backup), WRONG);
    }
  }
}

TEST_F(CheckedPatcher, BytesBetweenTheEndMarkerAndTheBlockAreIgnored) {
  write_file(program, fake_image() + PATCH + bytes({0, 0, 12}) + block_for(ORIGINAL, PATCHED));
  write_file(target, PATCHED);
  choose();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Файл target.bin уже пропатчен!"});
}

// A patcher without the block, or with one that does not check, treats every
// file as it always has: no question, no refusal, "выполнено!".
TEST_F(CheckedPatcher, WithoutAValidBlockEveryFileIsPatchedAsBefore) {
  std::string damaged = block_for(ORIGINAL, PATCHED);
  damaged[30] ^= 1;
  std::string cut = block_for(ORIGINAL, PATCHED).substr(1);
  for (const std::string& tail : {std::string(), damaged, cut}) {
    for (const std::string& content : {ORIGINAL, PATCHED, WRONG}) {
      write_file(program, fake_image() + PATCH + tail);
      write_file(target, content);
      ui = FakeUi{};
      ui.answer = target;
      choose();
      patch_it();
      EXPECT_TRUE(ui.questions.empty());
      EXPECT_EQ(ui.status, DONE);
      EXPECT_EQ(ui.messages, std::vector<std::string>{FINISHED});
    }
  }
}

}  // namespace

namespace {

const std::string KEPT = "Оригинальный файл уже сохранён в резервной копии: target.bin_backup";

// A backup that holds the original is the user's way back: patching again with
// the box ticked never replaces it, and says that the original is kept there.
// Any other backup is replaced by the file about to be patched.
TEST_F(CheckedPatcher, ABackupThatHoldsTheOriginalIsNeverReplaced) {
  struct Case {
    const char* name;
    std::string earlier_backup;
    std::string expected_message;
    std::string backup_after;
  };
  const std::vector<Case> cases = {
      {"the original", ORIGINAL, KEPT, ORIGINAL},
      {"another file of the original's size", WRONG, "Создана резервная копия файла: target.bin_backup", WRONG + "!"},
      {"a shorter file", "01234", "Создана резервная копия файла: target.bin_backup", WRONG + "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target_backup, c.earlier_backup);
    write_file(target, WRONG + "!");
    ui = FakeUi{};
    ui.answer = target;
    ui.says_yes = true;
    ui.backup = true;
    choose();
    patch_it();
    EXPECT_EQ(read_file(target_backup), c.backup_after);
    ASSERT_GE(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0], c.expected_message);
    // The mismatch report names the backup as the way back.
    EXPECT_NE(ui.messages.back().find("Резервная копия файла: " + target_backup), std::string::npos);
  }
}

// The trial that lost a backup: patch with a backup, change a byte of the
// patched file, choose it again (Yes), patch with a backup.
TEST_F(CheckedPatcher, TheSecondTrialKeepsTheOriginalInTheBackup) {
  ui.backup = true;
  choose();
  patch_it();
  ASSERT_EQ(read_file(target_backup), ORIGINAL);
  std::string changed = PATCHED;
  changed[0] = '#';
  write_file(target, changed);
  ui.says_yes = true;
  choose();
  ASSERT_EQ(ui.questions.size(), 1u);
  patch_it();
  EXPECT_EQ(read_file(target_backup), ORIGINAL);
  EXPECT_NE(std::find(ui.messages.begin(), ui.messages.end(), KEPT), ui.messages.end());
}

// After a cancelled or refused choice the status line is the one of a program
// that has chosen nothing, whatever an earlier file made it show.
TEST_F(CheckedPatcher, ARefusedOrCancelledChoiceShowsTheWaitingStatus) {
  write_file(target, PATCHED);
  choose();
  ASSERT_EQ(ui.status, ALREADY_PATCHED_STATUS);
  write_file(target, WRONG);
  choose();  // No to the warning
  EXPECT_EQ(ui.status, WAITING);
  EXPECT_EQ(ui.status_rgb, patch::STATUS_PLAIN);

  write_file(target, PATCHED);
  choose();
  ASSERT_EQ(ui.status, ALREADY_PATCHED_STATUS);
  ui.answer.clear();
  choose();  // the dialog cancelled
  EXPECT_EQ(ui.status, WAITING);
  EXPECT_EQ(ui.status_rgb, patch::STATUS_PLAIN);
  EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
}

// The file is measured again just before anything is written; a file that
// changed since the choice is judged again as the choice judges it.
TEST_F(CheckedPatcher, AFileChangedSinceTheChoiceIsJudgedAgain) {
  struct Case {
    const char* name;
    std::string chosen;       // the file when chosen (a wrong one is taken with Yes)
    std::string before_patch; // the file when Patch is pressed
    bool says_yes;
    std::string expected_file;
    std::size_t questions;
    std::string status;
  };
  const std::string wrong_patched = "01XY45ZZZ0" + bytes({0, 0}) + "END";
  const std::vector<Case> cases = {
      {"patched meanwhile", ORIGINAL, PATCHED, false, PATCHED, 0, ALREADY_PATCHED_STATUS},
      {"changed, No", ORIGINAL, WRONG, false, WRONG, 1, WAITING},
      {"changed, Yes", ORIGINAL, WRONG, true, wrong_patched, 1, ERROR_STATUS},
      {"a wrong file that became the original", WRONG, ORIGINAL, true, PATCHED, 1, DONE},
      {"unchanged wrong file: asked once", WRONG, WRONG, true, wrong_patched, 1, ERROR_STATUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target, c.chosen);
    ui = FakeUi{};
    ui.answer = target;
    ui.says_yes = c.says_yes;
    choose();
    write_file(target, c.before_patch);
    patch_it();
    EXPECT_EQ(read_file(target), c.expected_file);
    EXPECT_EQ(ui.questions.size(), c.questions);
    EXPECT_EQ(ui.status, c.status);
  }
}

// A backup that cannot be made: the user is asked whether to go on without
// one (No, the default, writes nothing and keeps the choice).
TEST_F(CheckedPatcher, WithoutTheBackupAskedForTheUserDecides) {
  fs::create_directory(target_backup);  // a folder where the backup should go
  ui.backup = true;
  choose();
  patch_it();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            "Резервная копия файла target.bin_backup не создана!\r\n\r\nПатчить файл без резервной копии?");
  EXPECT_EQ(read_file(target), ORIGINAL);
  EXPECT_EQ(ui.status, CHOSEN);
  EXPECT_EQ(state.file_chosen, 1);
  ui.says_yes = true;
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.status, DONE);
}

// Swapping the self copy or the program file after the choice changes
// nothing: the patch applied is the one that was checked.
TEST_F(CheckedPatcher, ThePatchCheckedIsThePatchAppliedWithCheckData) {
  choose();
  for (const std::string& path : {self_copy, program}) {
    fs::remove(path);
    write_file(path, fake_image() + OTHER_PATCH);
  }
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.status, DONE);
}

// A write that fails part-way: the user is told that the file is damaged and
// where the original is before the error goes on to the last-chance report.
TEST_F(CheckedPatcher, AFailedWriteSaysTheFileIsDamagedAndWhereTheBackupIs) {
  // The backup from an earlier run holds the original (a copy would meet the
  // size limit below as well).
  write_file(target_backup, ORIGINAL);
  ui.backup = true;
  choose();
  pid_t child = fork();
  if (child == 0) {
    // The target may not grow: "END" past its end fails.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{ORIGINAL.size(), ORIGINAL.size()};
    setrlimit(RLIMIT_FSIZE, &limit);
    int error = io_error_of([&] { patch_it(); });
    const std::string expected = "Ошибка записи! Файл target.bin пропатчен не до конца и повреждён!\r\n\r\n"
                                 "Резервная копия файла: " + target_backup;
    _exit(error != 0 && ui.messages.back() == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no damaged-file message before the error";
  EXPECT_EQ(read_file(target_backup), ORIGINAL);
}

}  // namespace
