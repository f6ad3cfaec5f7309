// A patcher that carries check data: the choose-file command tells the
// original from a file already patched and from a wrong file, and the patch
// command checks what it made before it takes the file's place. Without the
// block (or with a damaged one) the commands behave as they always have.
#include <algorithm>

#include "command_scene.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"

using namespace commandtest;

namespace {

const std::string ALREADY_PATCHED_STATUS = "     Статус: уже пропатчен!";
const std::string ERROR_STATUS = "     Статус: ошибка!";
const std::string WRONG = "0123456780";  // one byte off the original, where the patch writes nothing
// Another file, off the original only where the patch writes: patched anyway,
// it becomes the modified file.
const std::string WRONG_BUT_PATCHABLE = "01ab456789";
// What the patch's records make of WRONG.
const std::string WRONG_MADE = "01XY45ZZZ0" + bytes({0, 0}) + "END";
const std::string WRONG_QUESTION_END = "\r\n\r\nФайл будет сохранён в резервной копии рядом с ним.\r\nВсё равно пропатчить?";
const std::string REFUSED = "Ошибка! Патч не подходит к файлу target.bin: результат не совпадает с ожидаемым.\r\n\r\n"
                            "Файл target.bin не изменён.";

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
                                 "\r\nОжидается: " + described(ORIGINAL) + WRONG_QUESTION_END);
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{CHOOSE_THE_FILE});
  EXPECT_EQ(ui.status, WAITING);
  patch_it();
  EXPECT_EQ(read_file(target), WRONG + "!");
}

// After "Yes" an IPS patch is applied to the file as it is, as the user
// asked; a result that is not the modified file is said, in red, with the
// backup that keeps the file's own bytes (made with the box ticked or not).
TEST_F(CheckedPatcher, AWrongFileAnsweredYesWhoseResultIsWrongIsToldAndKeptInItsBackup) {
  const std::string& made = WRONG_MADE;
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "with the box" : "without the box");
    for (const std::string& name : in_data()) fs::remove(dir.at("data/" + name));
    write_file(target, WRONG);
    ui = FakeUi{};
    ui.answer = target;
    ui.says_yes = true;
    ui.backup = backup;
    choose();
    EXPECT_EQ(state.file_chosen, 1);
    EXPECT_EQ(ui.status, CHOSEN);
    EXPECT_EQ(io_error_of([&] { patch_it(); }), 0);
    EXPECT_EQ(read_file(target), made);
    EXPECT_EQ(read_file(target_backup), WRONG);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0], "Создана резервная копия файла: target.bin_backup");
    EXPECT_EQ(ui.messages[1], "Ошибка! Файл target.bin после патча не совпадает с ожидаемым!\r\n\r\nПолучен: " +
                                  described(made) + "\r\nОжидается: " + described(PATCHED) +
                                  "\r\n\r\nРезервная копия файла: " + target_backup);
    EXPECT_EQ(ui.status, ERROR_STATUS);
    EXPECT_EQ(ui.status_rgb, patch::STATUS_RED);
    EXPECT_EQ(in_data(), (std::vector<std::string>{"target.bin", "target.bin_backup"}));
    EXPECT_FALSE(state.target_written);
  }
}

// A file that is not the original, patched anyway, is the user's own: it is
// kept under a free backup name whether or not the box is ticked.
TEST_F(CheckedPatcher, AWrongFilePatchedAnywayIsAlwaysKept) {
  struct Case {
    const char* what;
    bool box;
    bool older_backup;   // a "_backup" of another file stands already
    std::string backup;  // the suffix the wrong file is kept under
  };
  const Case cases[] = {
      {"box ticked", true, false, "_backup"},
      {"box not ticked", false, false, "_backup"},
      {"box not ticked, an older backup there", false, true, "_backup2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : in_data()) fs::remove(dir.at("data/" + name));
    write_file(target, WRONG_BUT_PATCHABLE);
    if (c.older_backup) write_file(target_backup, "older");
    ui = FakeUi{};
    ui.answer = target;
    ui.says_yes = true;
    ui.backup = c.box;
    choose();
    ASSERT_EQ(ui.questions.size(), 1u);
    patch_it();
    EXPECT_EQ(read_file(target), PATCHED);
    EXPECT_EQ(read_file(target + c.backup), WRONG_BUT_PATCHABLE);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: target.bin" + c.backup, FINISHED}));
    EXPECT_EQ(ui.status, DONE);
    if (c.older_backup) {
      EXPECT_EQ(read_file(target_backup), "older");
    }
    EXPECT_EQ(in_data().size(), c.older_backup ? 3u : 2u);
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

// A backup that already holds the very file about to be replaced is the
// user's way back: patching again with the box ticked makes no second copy of
// it, keeps it, and names it. Any other file in the sequence stays as it is
// and the backup takes the next free name.
TEST_F(CheckedPatcher, AnEarlierBackupOfTheSameFileIsKeptAndNamed) {
  struct Case {
    const char* what;
    std::vector<std::string> earlier;  // "_backup", "_backup2", ...
    std::string message;
    std::size_t files_after;  // in the target's folder
  };
  const std::vector<Case> cases = {
      {"the original in _backup", {ORIGINAL}, KEPT, 2},
      {"another file of the original's size", {WRONG}, "Создана резервная копия файла: target.bin_backup2", 3},
      {"a shorter file", {"01234"}, "Создана резервная копия файла: target.bin_backup2", 3},
      {"the original in _backup2", {"01234", ORIGINAL}, KEPT + "2", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : in_data()) fs::remove(dir.at("data/" + name));
    write_file(target, ORIGINAL);
    for (std::size_t k = 0; k < c.earlier.size(); ++k) {
      write_file(target_backup + (k == 0 ? "" : std::to_string(k + 1)), c.earlier[k]);
    }
    ui = FakeUi{};
    ui.answer = target;
    ui.backup = true;
    choose();
    patch_it();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{c.message, FINISHED}));
    EXPECT_EQ(read_file(target), PATCHED);
    for (std::size_t k = 0; k < c.earlier.size(); ++k) {
      EXPECT_EQ(read_file(target_backup + (k == 0 ? "" : std::to_string(k + 1))), c.earlier[k]);
    }
    if (c.message != KEPT && c.message != KEPT + "2") {
      EXPECT_EQ(read_file(target_backup + "2"), ORIGINAL);
    }
    EXPECT_EQ(in_data().size(), c.files_after);
  }
}

// The trial that once lost a backup: patch with a backup, change a byte of
// the patched file, choose it again (Yes), patch with a backup. The original
// stays in the first backup; the changed file goes to the second.
TEST_F(CheckedPatcher, TheSecondTrialKeepsTheOriginalInTheBackup) {
  ui.backup = true;
  choose();
  patch_it();
  ASSERT_EQ(read_file(target_backup), ORIGINAL);
  std::string changed = PATCHED;
  changed[2] = '#';  // where the patch writes again
  write_file(target, changed);
  ui.says_yes = true;
  ui.messages.clear();
  choose();
  ASSERT_EQ(ui.questions.size(), 1u);
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(read_file(target_backup), ORIGINAL);
  EXPECT_EQ(read_file(target_backup + "2"), changed);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: target.bin_backup2", FINISHED}));
}

// Two fixes in a row, each with the box ticked: fix 1.0 made for the
// original, fix 1.1 made for what 1.0 leaves. The first backup is the
// untouched original, the second the 1.0 file.
TEST_F(CheckedPatcher, TwoFixesInARowKeepEachFileReplaced) {
  const std::string game = dir.at("data/game.exe");
  const std::string v11 = "AB" + PATCHED.substr(2);
  const std::string fix11 = "PATCH" + bytes({0, 0, 0, 0, 2}) + "AB" + "EOF";
  write_file(game, ORIGINAL);
  ui.answer = game;
  ui.backup = true;
  choose();  // fix 1.0
  patch_it();
  ASSERT_EQ(read_file(game), PATCHED);
  write_file(program, fake_image() + fix11 + block_for(PATCHED, v11));
  patch::override_program_path(program);  // the 1.1 program, started afresh
  ui.messages.clear();
  choose();
  EXPECT_TRUE(ui.questions.empty());
  patch_it();
  EXPECT_EQ(read_file(game), v11);
  EXPECT_EQ(read_file(game + "_backup"), ORIGINAL);
  EXPECT_EQ(read_file(game + "_backup2"), PATCHED);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: game.exe_backup2", FINISHED}));
  EXPECT_EQ(in_data(), (std::vector<std::string>{"game.exe", "game.exe_backup", "game.exe_backup2", "target.bin"}));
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
  const std::vector<Case> cases = {
      {"patched meanwhile", ORIGINAL, PATCHED, false, PATCHED, 0, ALREADY_PATCHED_STATUS},
      {"changed, No", ORIGINAL, WRONG, false, WRONG, 1, WAITING},
      {"changed, Yes: its result is told", ORIGINAL, WRONG, true, WRONG_MADE, 1, ERROR_STATUS},
      {"changed, Yes, and patched anyway", ORIGINAL, WRONG_BUT_PATCHABLE, true, PATCHED, 1, DONE},
      {"a wrong file that became the original", WRONG, ORIGINAL, true, PATCHED, 1, DONE},
      {"unchanged wrong file: asked once", WRONG, WRONG, true, WRONG_MADE, 1, ERROR_STATUS},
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

// A backup that cannot be made (every backup name taken): the user is asked
// whether to go on without one (No, the default, writes nothing and keeps
// the choice).
TEST_F(CheckedPatcher, WithoutTheBackupAskedForTheUserDecides) {
  fs::create_directory(target_backup);
  for (int n = 2; n <= 999; ++n) write_file(target_backup + std::to_string(n), "taken");
  ui.backup = true;
  choose();
  patch_it();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            "Резервная копия файла target.bin_backup не создана!\r\n\r\nПатчить файл без резервной копии?");
  EXPECT_EQ(read_file(target), ORIGINAL);
  EXPECT_EQ(ui.status, CHOSEN);
  EXPECT_EQ(state.file_chosen, 1);
  EXPECT_EQ(in_data().size(), 1000u) << "a new file left behind";
  ui.says_yes = true;
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.status, DONE);
  EXPECT_EQ(in_data().size(), 1000u);
}

// Swapping the program file after the choice changes nothing: the patch
// applied is the one that was checked.
TEST_F(CheckedPatcher, ThePatchCheckedIsThePatchAppliedWithCheckData) {
  choose();
  fs::remove(program);
  write_file(program, fake_image() + OTHER_PATCH);
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.status, DONE);
}

// A write that fails part-way (a full disk: the file size limit of a forked
// child stops the new file at the original's size). The chosen file and the
// earlier backup keep every byte and no new file is left. A checked patcher
// says so and ends normally; a stub alone lets the error go on to the
// last-chance report.
TEST_F(CheckedPatcher, AFailedWriteLeavesTheFileAndTheBackupAsTheyWere) {
  struct Case {
    const char* what;
    std::string tail;  // after the patch
    bool told;         // a message rather than the I/O error
  };
  const Case cases[] = {
      {"checked", block_for(ORIGINAL, PATCHED), true},
      {"a stub alone", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(program, fake_image() + PATCH + c.tail);
    write_file(target, ORIGINAL);
    write_file(target_backup, ORIGINAL);
    ui = FakeUi{};
    ui.answer = target;
    ui.backup = true;
    choose();
    ASSERT_EQ(state.file_chosen, 1);
    const bool as_expected = in_child_with_file_limit(ORIGINAL.size(), [&] {
      const int error = io_error_of([&] { patch_it(); });
      if (!c.told) return error != 0 && ui.messages.empty() && ui.status == CHOSEN && !state.target_written;
      const std::string last = ui.messages.empty() ? std::string() : ui.messages.back();
      return error == 0 && ui.messages.size() == 1 && last.rfind("Ошибка: ", 0) == 0 &&
             last.ends_with("\r\n\r\nФайл target.bin не пропатчен и не изменён.") && ui.status == ERROR_STATUS &&
             !state.target_written;
    });
    EXPECT_TRUE(as_expected) << "the failure was not told as it should be";
    EXPECT_EQ(read_file(target), ORIGINAL);
    EXPECT_EQ(read_file(target_backup), ORIGINAL);
    EXPECT_EQ(in_data(), (std::vector<std::string>{"target.bin", "target.bin_backup"}));
  }
}

}  // namespace
