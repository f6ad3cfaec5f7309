// Every path of the choose-file and patch commands, with their messages,
// status texts, colours and button state, against real files.
#include <sys/stat.h>

#include <optional>

#include "command_scene.hpp"

using namespace commandtest;

namespace {

using ChooseFileCommand = CommandScene;
using PatchCommand = CommandScene;

ino_t inode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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
  EXPECT_EQ(in_data(), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(names_in(dir.at("prog")), std::vector<std::string>{"fix.exe"});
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
  EXPECT_EQ(names_in(dir.at("prog")), std::vector<std::string>{"fix.exe"});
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

// A program that carries nothing after its image (the stub before make-patcher
// appended a patch, or a broken appending): the choice says so, disables the
// patch button and ends there, with no exception and nothing written.
TEST_F(ChooseFileCommand, ABareStubSaysItCarriesNoPatch) {
  const std::string tails[] = {"", "PATCX", "BPS"};
  for (const std::string& tail : tails) {
    SCOPED_TRACE("tail \"" + tail + "\"");
    write_file(program, fake_image() + tail);
    ui = FakeUi{};
    ui.answer = target;
    EXPECT_EQ(io_error_of([&] { choose(); }), 0);
    EXPECT_EQ(state.file_chosen, 0);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Программа fix.exe не содержит патча!\r\n\r\nФайл target.bin не изменён."});
    EXPECT_FALSE(ui.patch_enabled);
    EXPECT_EQ(ui.status, "     Статус: ошибка!");
    EXPECT_EQ(ui.status_rgb, patch::STATUS_RED);
    patch_it();
    EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
    EXPECT_EQ(read_file(target), ORIGINAL);
    EXPECT_EQ(in_data(), std::vector<std::string>{"target.bin"});
    EXPECT_EQ(names_in(dir.at("prog")), std::vector<std::string>{"fix.exe"});
  }
}

// The program reads its patch from its own file and makes nothing beside
// itself: whatever stands at "fix.exe_backup" (the user's file, another
// patcher's program, a folder, a link) is never read, written, replaced or
// deleted, through the choice, the patch and the close.
TEST_F(ChooseFileCommand, AFileNamedFixExeBackupBesideTheProgramIsLeftAlone) {
  const std::string elsewhere_file = dir.at("elsewhere/linked.bin");
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"the user's own file", [&] { write_file(beside_program, "the user's notes, not a program"); }},
      {"another patcher's program, read-only",
       [&] {
         write_file(beside_program, fake_image() + OTHER_PATCH);
         ::chmod(beside_program.c_str(), 0444);
       }},
      {"a folder", [&] { fs::create_directory(beside_program); }},
      {"a link to a file elsewhere",
       [&] {
         write_file(elsewhere_file, "linked bytes");
         fs::create_symlink(elsewhere_file, beside_program);
       }},
      {"a dangling link", [&] { fs::create_symlink(dir.at("elsewhere/none"), beside_program); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(beside_program);
    fs::remove(target_backup);
    write_file(target, ORIGINAL);
    c.arrange();
    const fs::file_status before = fs::symlink_status(beside_program);
    const std::string bytes_before = fs::is_regular_file(beside_program) ? read_file(beside_program) : "";
    ui = FakeUi{};
    ui.answer = target;
    ui.backup = true;
    choose();
    ASSERT_EQ(state.file_chosen, 1);
    patch_it();
    patch::release_patch_file(state);
    EXPECT_EQ(read_file(target), PATCHED);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: target.bin_backup", FINISHED}));
    const fs::file_status after = fs::symlink_status(beside_program);
    EXPECT_EQ(after.type(), before.type());
    EXPECT_EQ(after.permissions(), before.permissions());
    if (fs::is_regular_file(beside_program)) {
      EXPECT_EQ(read_file(beside_program), bytes_before);
    }
    if (fs::is_symlink(before)) {
      EXPECT_FALSE(exists(dir.at("elsewhere/none")));
      if (exists(elsewhere_file)) {
        EXPECT_EQ(read_file(elsewhere_file), "linked bytes");
      }
    }
    EXPECT_EQ(names_in(dir.at("prog")), (std::vector<std::string>{"fix.exe", "fix.exe_backup"}));
    fs::remove(elsewhere_file);
  }
}

// A program run from a disc, a share or a folder the user may not write to:
// it reads its own file and writes only beside the chosen one.
TEST_F(ChooseFileCommand, AProgramInAReadOnlyFolderPatches) {
  ::chmod(program.c_str(), 0444);
  Unwritable locked(dir.at("prog"));
  if (!locked.ok() || ::access(dir.at("prog").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "the program's folder stays writable here (root without the immutable attribute)";
  }
  ui.backup = true;
  choose();
  EXPECT_EQ(state.file_chosen, 1);
  EXPECT_TRUE(ui.messages.empty());
  patch_it();
  EXPECT_EQ(ui.messages,
            (std::vector<std::string>{"Создана резервная копия файла: target.bin_backup", FINISHED}));
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(read_file(target_backup), ORIGINAL);
  EXPECT_EQ(names_in(dir.at("prog")), std::vector<std::string>{"fix.exe"});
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

// The backup is the original file itself, moved aside by a rename once the
// patched file is written and read back; its name is said after the writing.
TEST_F(PatchCommand, WithBackupTheOriginalIsRenamedAndNamed) {
  const ino_t original_file = inode_of(target);
  choose();
  ui.events.clear();
  ui.backup = true;
  fs::current_path(elsewhere);
  patch_it();
  EXPECT_EQ(ui.events, (std::vector<std::string>{"work", "message Создана резервная копия файла: target.bin_backup",
                                                 "disable", "status", "message " + FINISHED}));
  EXPECT_EQ(read_file(target_backup), ORIGINAL);
  EXPECT_EQ(inode_of(target_backup), original_file);
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(in_data(), (std::vector<std::string>{"target.bin", "target.bin_backup"}));
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.status, DONE);
  EXPECT_EQ(ui.status_rgb, 0x008000u);  // green
  EXPECT_EQ(state.file_chosen, 1);
  EXPECT_EQ(platform::current_directory(), start);
}

// A backup never replaces anything: the first free name of "_backup",
// "_backup2", "_backup3"... is taken, whatever stands at the others, and the
// message names it.
TEST_F(PatchCommand, TheBackupTakesTheFirstFreeNameAndSaysIt) {
  struct Taken {
    std::string suffix;
    enum { file, folder, dangling_link } kind;
  };
  struct Case {
    const char* what;
    std::vector<Taken> taken;
    std::string backup;  // the suffix the backup gets
  };
  const std::vector<Case> cases = {
      {"nothing there", {}, "_backup"},
      {"an older backup", {{"_backup", Taken::file}}, "_backup2"},
      {"two older backups", {{"_backup", Taken::file}, {"_backup2", Taken::file}}, "_backup3"},
      {"a gap", {{"_backup", Taken::file}, {"_backup3", Taken::file}}, "_backup2"},
      {"a folder", {{"_backup", Taken::folder}}, "_backup2"},
      {"a dangling link", {{"_backup", Taken::dangling_link}}, "_backup2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : in_data()) fs::remove_all(dir.at("data/" + name));
    write_file(target, ORIGINAL);
    for (const Taken& t : c.taken) {
      const std::string path = target + t.suffix;
      if (t.kind == Taken::file) write_file(path, "an older backup " + t.suffix + ", longer than the target");
      if (t.kind == Taken::folder) fs::create_directory(path);
      if (t.kind == Taken::dangling_link) fs::create_symlink(dir.at("data/nowhere"), path);
    }
    ui = FakeUi{};
    ui.answer = target;
    ui.backup = true;
    choose();
    patch_it();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: target.bin" + c.backup, FINISHED}));
    EXPECT_EQ(read_file(target + c.backup), ORIGINAL);
    EXPECT_EQ(read_file(target), PATCHED);
    for (const Taken& t : c.taken) {
      const std::string path = target + t.suffix;
      if (t.kind == Taken::file) {
        EXPECT_EQ(read_file(path), "an older backup " + t.suffix + ", longer than the target");
      }
      if (t.kind == Taken::folder) {
        EXPECT_TRUE(fs::is_directory(path));
      }
      if (t.kind == Taken::dangling_link) {
        EXPECT_TRUE(fs::is_symlink(path));
      }
    }
    EXPECT_FALSE(exists(dir.at("data/nowhere")));
    EXPECT_EQ(in_data().size(), 2 + c.taken.size());
  }
}

// Every backup name taken: a stub alone says the backup was not made and
// patches as it always has.
TEST_F(PatchCommand, BackupThatCannotBeMadeIsReportedAndThePatchGoesOn) {
  write_file(target_backup, "taken");
  for (int n = 2; n <= 999; ++n) write_file(target_backup + std::to_string(n), "taken");
  choose();
  ui.backup = true;
  patch_it();
  EXPECT_EQ(ui.messages,
            (std::vector<std::string>{"Резервная копия файла target.bin_backup не создана!", FINISHED}));
  EXPECT_EQ(read_file(target_backup), "taken");
  EXPECT_EQ(read_file(target_backup + "999"), "taken");
  EXPECT_FALSE(exists(target_backup + "1000"));
  EXPECT_EQ(in_data().size(), 1000u);
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.status, DONE);
}

TEST_F(PatchCommand, WithoutBackupMakesNone) {
  choose();
  patch_it();
  EXPECT_EQ(ui.messages, std::vector<std::string>{FINISHED});
  EXPECT_EQ(in_data(), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(read_file(target), PATCHED);
}

// Nothing is written when the patched file would not fit on the disk beside
// the chosen one: a sparse target larger than the free space.
TEST_F(PatchCommand, NoRoomForThePatchedFileWritesNothing) {
  const std::uintmax_t free = fs::space(dir.at("data")).available;
  const std::uint64_t size = free + (std::uint64_t{1} << 20);
  {
    std::error_code ec;
    fs::resize_file(target, size, ec);
    if (ec) GTEST_SKIP() << "cannot make a sparse file of " << size << " bytes here";
  }
  choose();
  ASSERT_EQ(state.file_chosen, 1);
  ui.backup = true;
  EXPECT_EQ(io_error_of([&] { patch_it(); }), 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& m = ui.messages[0];
  EXPECT_EQ(m.rfind("Недостаточно места на диске: нужно " + std::to_string(size) + " байт, свободно ", 0), 0u) << m;
  EXPECT_TRUE(m.ends_with(" байт.\r\n\r\nФайл target.bin не изменён.")) << m;
  EXPECT_EQ(ui.status, "     Статус: ошибка!");
  EXPECT_EQ(ui.status_rgb, patch::STATUS_RED);
  EXPECT_EQ(fs::file_size(target), size);
  EXPECT_EQ(in_data(), std::vector<std::string>{"target.bin"});
}

// A folder the new file cannot be written in: a stub alone ends in the I/O
// error (the last-chance report), the file as it was and nothing beside it.
TEST_F(PatchCommand, AFolderThatCannotBeWrittenEndsInTheIoErrorWithTheFileAsItWas) {
  choose();
  Unwritable locked(dir.at("data"));
  if (!locked.ok()) GTEST_SKIP() << "cannot make a folder unwritable here";
  ui.backup = true;
  EXPECT_EQ(io_error_of([&] { patch_it(); }), platform::IO_ACCESS_DENIED);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(read_file(target), ORIGINAL);
  EXPECT_EQ(in_data(), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(ui.status, CHOSEN);
  EXPECT_TRUE(ui.patch_enabled);
}

// Messages name files without their folder, whatever letters the names hold.
TEST_F(PatchCommand, MessagesNameFilesWithoutFoldersInAnyLetters) {
  std::string folder = dir.folder("Мои файлы");
  std::string program_ru = folder + "/фикс 1.0.exe";
  std::string target_ru = folder + "/данные.bin";
  write_file(program_ru, fake_image() + PATCH);
  write_file(target_ru, ORIGINAL);
  write_file(target_ru + "_backup", "older");
  patch::override_program_path(program_ru);
  ui.answer = target_ru;
  choose();
  ASSERT_EQ(state.file_chosen, 1);
  ui.backup = true;
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Создана резервная копия файла: данные.bin_backup2", FINISHED}));
  EXPECT_EQ(read_file(target_ru + "_backup2"), ORIGINAL);
  EXPECT_EQ(read_file(target_ru), PATCHED);
  EXPECT_FALSE(exists(program_ru + "_backup"));
  // The bare program's message names the program file the same way.
  write_file(program_ru, fake_image());
  ui.messages.clear();
  choose();
  EXPECT_EQ(ui.messages,
            std::vector<std::string>{"Программа фикс 1.0.exe не содержит патча!\r\n\r\nФайл данные.bin не изменён."});
}

// The program's file is held from the choice to the patch: replaced on disk
// meanwhile (another program swapping in another patch), the patch applied is
// still the one the choice checked.
TEST_F(PatchCommand, ThePatchCheckedIsThePatchApplied) {
  choose();
  fs::remove(program);
  write_file(program, fake_image() + OTHER_PATCH);
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.messages, std::vector<std::string>{FINISHED});
}

// A stub alone lets an I/O failure go on to the last-chance report, as it
// always has; but the patched file is written beside the target, so the
// target keeps every byte and no new file is left behind.
TEST_F(PatchCommand, FailuresEndWithTheIoErrorAndKeepTheWindowState) {
  struct Case {
    const char* what;
    int code;
    std::function<void()> arrange;
    std::vector<std::string> data_after;  // the names in the target's folder
  };
  const Case cases[] = {
      // The held program file read short part-way through the records (the
      // file cut in place: the same file the choice opened).
      {"the program's patch cut short after the choice", 100,
       [this] { write_file(program, fake_image() + CUT_PATCH); }, {"target.bin"}},
      {"target gone", 2, [this] { fs::remove(target); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(program, fake_image() + PATCH);
    write_file(target, ORIGINAL);
    ui = FakeUi{};
    ui.answer = target;
    choose();
    ASSERT_EQ(ui.status, CHOSEN);
    c.arrange();
    ui.backup = true;
    EXPECT_EQ(io_error_of([&] { patch_it(); }), c.code);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.patch_enabled);
    EXPECT_EQ(ui.status, CHOSEN);
    EXPECT_FALSE(state.target_written);
    EXPECT_EQ(in_data(), c.data_after);
    if (exists(target)) {
      EXPECT_EQ(read_file(target), ORIGINAL);
    }
  }
}

}  // namespace
