// Every path of the choose-file and patch commands, with their messages,
// status texts, colours and button state, against real files.
#include <sys/stat.h>

#include <optional>

#include "command_scene.hpp"

using namespace commandtest;

namespace {

using ChooseFileCommand = CommandScene;
using PatchCommand = CommandScene;

bool owner_can_write(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

// ---- choose-file ----

TEST_F(ChooseFileCommand, AsksForTheFileWithItsFilterAndTitle) {
  choose();
  EXPECT_EQ(ui.dialogs, 1);
  EXPECT_EQ(ui.filter, "Any file (*.*)|*.*");
  EXPECT_EQ(ui.title, " Пожалуйста, откройте оригинальный файл...");
}

TEST_F(ChooseFileCommand, ChecksThePatchAndTheTargetWithoutWriting) {
  choose();
  EXPECT_EQ(state.file_chosen, 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.events, (std::vector<std::string>{"dialog", "enable", "status"}));
  EXPECT_TRUE(ui.patch_enabled);
  EXPECT_EQ(ui.status, CHOSEN);
  EXPECT_EQ(ui.status_rgb, 0x0000FFu);  // blue
  EXPECT_EQ(read_file(target), ORIGINAL);
  EXPECT_EQ(read_file(self_copy), read_file(program));
  // The dialog moved the process; the command brought it back.
  EXPECT_EQ(platform::current_directory(), start);
}

TEST_F(ChooseFileCommand, CancelledDialogAsksForTheFileAndChangesNothingElse) {
  ui.answer.clear();
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{CHOOSE_THE_FILE});
  EXPECT_EQ(ui.status, WAITING);
  EXPECT_EQ(ui.status_rgb, DEFAULT_COLOUR);
  EXPECT_TRUE(ui.patch_enabled);
  EXPECT_FALSE(exists(self_copy));
}

TEST_F(ChooseFileCommand, CancelAfterAChoiceClearsIt) {
  choose();
  ui.answer.clear();
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{CHOOSE_THE_FILE});
  // The status line and the button keep what the first choice gave them.
  EXPECT_EQ(ui.status, CHOSEN);
  EXPECT_TRUE(ui.patch_enabled);
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{CHOOSE_THE_FILE, CHOOSE_THE_FILE}));
  EXPECT_EQ(read_file(target), ORIGINAL);
}

// When no fresh self copy can be made, whatever stands at its path is not
// walked: the choice is void and a later patch command refuses.
TEST_F(ChooseFileCommand, SelfCopyThatCannotBeMadeVoidsTheChoice) {
  fs::create_directory(self_copy);  // a folder where the copy should go
  ui.patch_enabled = false;
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Резервная копия файла fix.exe_backup не создана!"});
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.status, WAITING);
  patch_it();
  EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
  EXPECT_EQ(read_file(target), ORIGINAL);
}

TEST_F(ChooseFileCommand, StaleSelfCopyOfAnotherPatcherIsNeverApplied) {
  write_file(self_copy, fake_image() + OTHER_PATCH);
  Unwritable locked(self_copy);
  if (!locked.ok()) GTEST_SKIP() << "cannot make a file unreplaceable here";
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Резервная копия файла fix.exe_backup не создана!"});
  patch_it();
  EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
  EXPECT_EQ(read_file(target), ORIGINAL);
}

TEST_F(ChooseFileCommand, ReplacesAReadOnlySelfCopyLeftOver) {
  write_file(self_copy, fake_image() + OTHER_PATCH);
  ::chmod(self_copy.c_str(), 0444);
  choose();
  EXPECT_EQ(state.file_chosen, 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(read_file(self_copy), read_file(program));
}

// A program file from a CD or an archive is read-only, and the system's copy
// keeps the attribute; the self copy is made writable again so it can be
// replaced and deleted later.
TEST_F(ChooseFileCommand, ReadOnlyProgramFilePatchesNormally) {
  ::chmod(program.c_str(), 0444);
  choose();
  EXPECT_EQ(state.file_chosen, 1);
  EXPECT_TRUE(owner_can_write(self_copy));
  patch_it();
  EXPECT_EQ(ui.messages, std::vector<std::string>{FINISHED});
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_FALSE(exists(self_copy));
}

// I/O errors leave the command at the failing step; nothing is caught, the
// target keeps its bytes and the window keeps its state.
TEST_F(ChooseFileCommand, FailuresEndWithTheIoErrorAndLeaveTheTargetAlone) {
  struct Case {
    const char* what;
    int code;
    std::function<void()> arrange;
  };
  std::optional<Unwritable> locked;
  const Case cases[] = {
      {"patch cut short", 100, [&] { write_file(program, fake_image() + CUT_PATCH); }},
      {"no patch signature", 100, [&] { write_file(program, fake_image() + "PATCX"); }},
      {"target missing", 2, [&] { ui.answer = dir.at("data/gone.bin"); }},
      {"target is a folder", 5, [&] { ui.answer = dir.folder("data/folder.bin"); }},
      {"read-only target", 5, [&] { locked.emplace(target); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(program, fake_image() + PATCH);
    ui = FakeUi{};
    ui.answer = target;
    ui.patch_enabled = false;
    c.arrange();
    if (locked && !locked->ok()) continue;  // nothing can make the target read-only here
    EXPECT_EQ(io_error_of([&] { choose(); }), c.code);
    EXPECT_EQ(state.file_chosen, 1);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(ui.patch_enabled);
    EXPECT_EQ(ui.status, WAITING);
    EXPECT_EQ(read_file(target), ORIGINAL);
  }
}

// ---- patch ----

TEST_F(PatchCommand, RefusesBeforeAnyChoice) {
  patch_it();
  EXPECT_EQ(ui.events, std::vector<std::string>{"message " + CHOOSE_THE_FILE});
  EXPECT_EQ(read_file(target), ORIGINAL);
  EXPECT_EQ(ui.status, WAITING);
}

TEST_F(PatchCommand, WithBackupCopiesTheTargetFirstThenApplies) {
  choose();
  ui.events.clear();
  ui.backup = true;
  fs::current_path(elsewhere);
  patch_it();
  EXPECT_EQ(ui.events, (std::vector<std::string>{"message Создана резервная копия файла: target.bin_backup",
                                                 "disable", "status", "message " + FINISHED}));
  EXPECT_EQ(read_file(target_backup), ORIGINAL);
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_FALSE(exists(self_copy));
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.status, DONE);
  EXPECT_EQ(ui.status_rgb, 0x008000u);  // green
  EXPECT_EQ(state.file_chosen, 1);
  EXPECT_EQ(platform::current_directory(), start);
}

TEST_F(PatchCommand, BackupReplacesAnOlderOne) {
  write_file(target_backup, "an older backup, longer than the target");
  choose();
  ui.backup = true;
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: target.bin_backup", FINISHED}));
  EXPECT_EQ(read_file(target_backup), ORIGINAL);
}

TEST_F(PatchCommand, BackupThatCannotBeMadeIsReportedAndThePatchGoesOn) {
  choose();
  Unwritable locked(dir.at("data"));
  if (!locked.ok()) GTEST_SKIP() << "cannot make a folder unwritable here";
  ui.backup = true;
  patch_it();
  EXPECT_EQ(ui.messages,
            (std::vector<std::string>{"Резервная копия файла target.bin_backup не создана!", FINISHED}));
  EXPECT_FALSE(exists(target_backup));
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.status, DONE);
}

TEST_F(PatchCommand, WithoutBackupMakesNone) {
  choose();
  patch_it();
  EXPECT_EQ(ui.messages, std::vector<std::string>{FINISHED});
  EXPECT_FALSE(exists(target_backup));
  EXPECT_EQ(read_file(target), PATCHED);
}

// The self copy is only read: it patches even when it cannot be written, and
// when it cannot be deleted the user is told so.
TEST_F(PatchCommand, SelfCopyThatCannotBeDeletedIsReported) {
  choose();
  Unwritable locked_copy(self_copy);
  Unwritable locked_folder(dir.at("prog"));
  if (!locked_copy.ok() || !locked_folder.ok()) GTEST_SKIP() << "cannot make the self copy undeletable here";
  patch_it();
  EXPECT_EQ(ui.messages,
            (std::vector<std::string>{"Резервная копия файла fix.exe_backup не удалена!", FINISHED}));
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.status, DONE);
}

// Messages name files without their folder, whatever letters the names hold.
TEST_F(PatchCommand, MessagesNameFilesWithoutFoldersInAnyLetters) {
  std::string folder = dir.folder("Мои файлы");
  std::string program_ru = folder + "/фикс 1.0.exe";
  std::string target_ru = folder + "/данные.bin";
  write_file(program_ru, fake_image() + PATCH);
  write_file(target_ru, ORIGINAL);
  patch::override_program_path(program_ru);
  ui.answer = target_ru;
  choose();
  ASSERT_EQ(state.file_chosen, 1);
  ui.backup = true;
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: данные.bin_backup", FINISHED}));
  EXPECT_EQ(read_file(target_ru + "_backup"), ORIGINAL);
  EXPECT_EQ(read_file(target_ru), PATCHED);
  EXPECT_FALSE(exists(program_ru + "_backup"));
  // The self copy's message names the program file the same way.
  fs::create_directory(program_ru + "_backup");
  ui.messages.clear();
  choose();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Резервная копия файла фикс 1.0.exe_backup не создана!"});
}

// The self copy is held from the choice to the patch: replaced or removed on
// disk meanwhile (another program swapping in another patch), the patch
// applied is still the one the choice checked.
TEST_F(PatchCommand, ThePatchCheckedIsThePatchApplied) {
  choose();
  fs::remove(self_copy);
  write_file(self_copy, fake_image() + OTHER_PATCH);
  fs::remove(program);
  write_file(program, fake_image() + OTHER_PATCH);
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.messages, std::vector<std::string>{FINISHED});
}

TEST_F(PatchCommand, FailuresEndWithTheIoErrorAndKeepTheWindowState) {
  struct Case {
    const char* what;
    int code;
    std::function<void()> arrange;
    std::string target_after;  // bytes already written stay
  };
  const std::string cut_written = "01XY45ab89";
  const Case cases[] = {
      {"self copy cut short", 100, [this] { write_file(self_copy, fake_image() + CUT_PATCH); },
       cut_written},
      {"target gone", 2, [this] { fs::remove(target); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(target, ORIGINAL);
    ui = FakeUi{};
    ui.answer = target;
    choose();
    ASSERT_EQ(ui.status, CHOSEN);
    c.arrange();
    ui.backup = false;
    EXPECT_EQ(io_error_of([&] { patch_it(); }), c.code);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.patch_enabled);
    EXPECT_EQ(ui.status, CHOSEN);
    if (!c.target_after.empty()) {
      EXPECT_EQ(read_file(target), c.target_after);
    }
  }
}

}  // namespace
