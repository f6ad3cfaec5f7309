// A patcher that carries a folder patch: the user chooses the anchor file,
// which names the folder; the choice measures the folder's files and tells an
// original folder, a patched one and one with files missing or wrong apart;
// the patch command patches the folder all or nothing, with the originals in
// the backup folder when asked. Whatever fails, every file stays as it was.
#include "../bps/bps_builder.hpp"
#include "authoring/folder_compare.hpp"
#include "authoring/folder_payload_writer.hpp"
#include "command_scene.hpp"
#include "folder/folder_fixtures.hpp"
#include "folder/folder_tree.hpp"

using namespace commandtest;
using foldertree::Tree;

namespace {

const std::string ERROR_STATUS = "     Статус: ошибка!";
const std::string ANCHOR = "bin/game.exe";
// The end of the question about files that are not the originals.
const std::string KEPT_ANYWAY = "Файлы, которые патч заменит или удалит, будут сохранены в папке резервной копии.\r\n"
                                "Всё равно пропатчить?";

// Some kilobytes of varied bytes, so that the patches have work to do.
std::string varied(std::uint32_t seed, std::size_t size) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

const std::string GAME = varied(1, 64 * 1024);
const std::string LEVEL = varied(2, 32 * 1024);
const Tree ORIGINAL_TREE = {{"bin/game.exe", GAME},
                            {"data/level.dat", LEVEL},
                            {"data/old.txt", "obsolete"},
                            {"readme.txt", "the same in both"}};
const Tree MODIFIED_TREE = {{"bin/game.exe", GAME.substr(0, 4000) + "fixed" + GAME.substr(4000)},
                            {"data/level.dat", LEVEL.substr(100)},
                            {"data/new.pak", "a new pack"},
                            {"readme.txt", "the same in both"}};

// The originals of the files the patch replaces or removes, in the backup folder.
const Tree BACKUP = {{"fix_backup/bin/game.exe", GAME},
                     {"fix_backup/data/level.dat", LEVEL},
                     {"fix_backup/data/old.txt", "obsolete"}};

Tree with(Tree tree, const Tree& more) {
  for (const auto& [path, contents] : more) tree[path] = contents;
  return tree;
}

class FolderPatcher : public CommandScene {
 protected:
  std::string game;  // the user's folder

  void SetUp() override {
    CommandScene::SetUp();
    game = fs::canonical(dir.folder("game")).string();
    make_patcher(ORIGINAL_TREE, MODIFIED_TREE, ANCHOR);
    foldertree::make(game, ORIGINAL_TREE);
    ui.answer = game + "/" + ANCHOR;
  }

  void make_patcher(const Tree& original, const Tree& modified, const std::string& anchor) {
    fs::remove_all(dir.path / "a");
    fs::remove_all(dir.path / "b");
    foldertree::make(dir.path / "a", original);
    foldertree::make(dir.path / "b", modified);
    const std::vector<std::uint8_t> payload =
        authoring::write_folder_payload(authoring::compare_folders(dir.path / "a", dir.path / "b"), anchor);
    write_file(program, fake_image() + std::string(payload.begin(), payload.end()));
  }

  Tree on_disk() const { return foldertree::read(game); }
  static Tree as_read(const Tree& files) {
    testfiles::TempDir expected("folder-commands-expected");
    foldertree::make(expected.path, files);
    return foldertree::read(expected.path);
  }

  // One file of the folder made another, then chosen with the backup box
  // ticked and Yes to the question about it.
  void choose_saying_yes_with(const std::string& path, const std::string& contents) {
    write_file(game + "/" + path, contents);
    ui.says_yes = true;
    ui.backup = true;
    choose();
    EXPECT_EQ(ui.questions.size(), 1u);
  }
};

TEST_F(FolderPatcher, TheOriginalFolderIsPatchedWithItsOriginalsInTheBackupFolder) {
  choose();
  EXPECT_EQ(ui.events, (std::vector<std::string>{"dialog", "work", "enable", "status"}));
  EXPECT_EQ(ui.status, CHOSEN);
  EXPECT_EQ(ui.status_rgb, patch::STATUS_BLUE);
  EXPECT_EQ(ui.progress_seen, std::vector<std::string>{"     Проверка: 100%"});
  EXPECT_TRUE(ui.questions.empty());
  ui.backup = true;
  patch_it();
  EXPECT_EQ(on_disk(), as_read(with(MODIFIED_TREE, BACKUP)));
  EXPECT_EQ(ui.messages,
            (std::vector<std::string>{"Оригинальные файлы сохранены в папке: " + game + "/fix_backup", FINISHED}));
  EXPECT_EQ(ui.progress_seen.back(), "     Запись: 100%");
  EXPECT_EQ(ui.status, DONE);
  EXPECT_EQ(ui.status_rgb, patch::STATUS_GREEN);
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(names_in(dir.at("prog")), std::vector<std::string>{"fix.exe"});
  // Done: the patch button asks for a choice again.
  patch_it();
  EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
}

TEST_F(FolderPatcher, WithoutTheBackupTheFolderBecomesTheModifiedOne) {
  choose();
  patch_it();
  EXPECT_EQ(on_disk(), as_read(MODIFIED_TREE));
  EXPECT_EQ(ui.messages, std::vector<std::string>{FINISHED});
}

TEST_F(FolderPatcher, APatchedFolderIsSaidAndNothingIsWritten) {
  fs::remove_all(game);
  foldertree::make(game, MODIFIED_TREE);
  ui.backup = true;
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Файлы в папке " + game + " уже пропатчены!"});
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.status, "     Статус: уже пропатчен!");
  EXPECT_EQ(ui.status_rgb, patch::STATUS_GREEN);
  patch_it();
  EXPECT_EQ(ui.messages.back(), CHOOSE_THE_FILE);
  EXPECT_EQ(on_disk(), as_read(MODIFIED_TREE));
}

TEST_F(FolderPatcher, AWrongFileIsListedAndNoLeavesEverything) {
  write_file(game + "/data/level.dat", "another level");
  choose();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], "Файлы в папке " + game + " не совпадают с оригинальными!\r\n\r\n"
                             "data/level.dat - не совпадает с оригинальным\r\n\r\n" + KEPT_ANYWAY);
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.status, WAITING);
  EXPECT_EQ(ui.messages, std::vector<std::string>{CHOOSE_THE_FILE});
  patch_it();
  EXPECT_EQ(on_disk(), as_read(with(ORIGINAL_TREE, {{"data/level.dat", "another level"}})));
}

// After Yes the folder is patched, but the wrong file's patch does not make
// its file after: the apply stops and puts back every file, and says which.
TEST_F(FolderPatcher, AWrongFileAnsweredYesIsNamedAndEveryFileStaysAsItWas) {
  choose_saying_yes_with("data/level.dat", "another level");
  EXPECT_TRUE(ui.patch_enabled);
  EXPECT_EQ(ui.status, CHOSEN);
  patch_it();
  EXPECT_EQ(on_disk(), as_read(with(ORIGINAL_TREE, {{"data/level.dat", "another level"}})));
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back(), "Ошибка! Патч не подходит к файлу data/level.dat: результат не совпадает с ожидаемым."
                                "\r\n\r\nФайлы в папке " + game + " не изменены.");
  EXPECT_EQ(ui.status, ERROR_STATUS);
}

// A wrong file where an added one goes is replaced after Yes, and kept in
// the backup folder: it is the user's own, so with the box ticked or not.
TEST_F(FolderPatcher, AFileWhereANewOneGoesIsKeptInTheBackupAfterYes) {
  const Tree users_own = {{"fix_backup/data/new.pak", "the user's own"}};
  struct Case {
    const char* what;
    bool box;
    Tree after;
  };
  const Case cases[] = {
      {"box ticked", true, with(with(MODIFIED_TREE, BACKUP), users_own)},
      {"box not ticked", false, with(MODIFIED_TREE, users_own)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game);
    foldertree::make(game, ORIGINAL_TREE);
    ui = FakeUi{};
    ui.answer = game + "/" + ANCHOR;
    choose_saying_yes_with("data/new.pak", "the user's own");
    ui.backup = c.box;
    patch_it();
    EXPECT_EQ(on_disk(), as_read(c.after));
    EXPECT_EQ(ui.messages,
              (std::vector<std::string>{"Оригинальные файлы сохранены в папке: " + game + "/fix_backup", FINISHED}));
  }
}

TEST_F(FolderPatcher, ManyFilesMissingAreListedFirstFewThenCounted) {
  Tree original = {{"a.exe", "anchor"}}, modified = {{"a.exe", "anchor"}};
  for (char c = '1'; c <= '8'; ++c) {
    original[std::string("f") + c] = std::string("old ") + c;
    modified[std::string("f") + c] = std::string("new ") + c;
  }
  make_patcher(original, modified, "a.exe");
  fs::remove_all(game);
  foldertree::make(game, {{"a.exe", "anchor"}, {"f2", "old 2"}, {"f4", "something else"}});
  ui.answer = game + "/a.exe";
  choose();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], "Файлы в папке " + game + " не совпадают с оригинальными!\r\n\r\n"
                             "f1 - не найден\r\nf3 - не найден\r\nf4 - не совпадает с оригинальным\r\n"
                             "f5 - не найден\r\nf6 - не найден\r\n...и ещё файлов: 2\r\n\r\n" + KEPT_ANYWAY);
  // Yes with files missing: the apply refuses before anything is written.
  ui.says_yes = true;
  choose();
  patch_it();
  EXPECT_EQ(foldertree::read(game), as_read({{"a.exe", "anchor"}, {"f2", "old 2"}, {"f4", "something else"}}));
  EXPECT_EQ(ui.status, ERROR_STATUS);
  EXPECT_NE(ui.messages.back().find("\r\n\r\nФайл: f1\r\n\r\nФайлы в папке " + game + " не изменены."),
            std::string::npos)
      << ui.messages.back();
}

// The chosen file must be the anchor, in the anchor's folders.
TEST_F(FolderPatcher, AnotherFileIsTheWrongChoice) {
  write_file(game + "/game.exe", "at the top");
  for (const std::string& chosen : {game + "/readme.txt", game + "/game.exe", std::string("game.exe")}) {
    SCOPED_TRACE(chosen);
    ui.messages.clear();
    ui.answer = chosen;
    choose();
    EXPECT_EQ(state.file_chosen, 0);
    const std::string name = chosen.substr(chosen.find_last_of('/') + 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Файл " + name + " не подходит! Выберите файл bin/game.exe."});
    EXPECT_EQ(ui.status, WAITING);
    patch_it();
  }
  fs::remove(game + "/game.exe");
  EXPECT_EQ(on_disk(), as_read(ORIGINAL_TREE));
}

// A signed patcher: the signing tool's padding and certificate table follow
// the payload, which carries its own size.
TEST_F(FolderPatcher, BytesAfterThePayloadAreNotItsOwn) {
  write_file(program, read_file(program) + std::string(5, '\0') + "a certificate table");
  choose();
  EXPECT_EQ(ui.status, CHOSEN);
  patch_it();
  EXPECT_EQ(on_disk(), as_read(MODIFIED_TREE));
}

TEST_F(FolderPatcher, ADamagedPayloadIsRefusedAtTheChoice) {
  std::string program_bytes = read_file(program);
  program_bytes[program_bytes.size() - 100] ^= 0x40;
  write_file(program, program_bytes);
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.status, ERROR_STATUS);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Патч повреждён и не может быть применён!\r\n\r\n"
                                                  "Файл game.exe не изменён."});
  EXPECT_EQ(on_disk(), as_read(ORIGINAL_TREE));
}

// A payload whose paths climb out of the folder or name a drive, laid out
// past the writer's checks: refused whole, nothing written anywhere.
TEST_F(FolderPatcher, AHostilePayloadIsRefusedWithNothingWritten) {
  using namespace folderfix;
  const fs::path above = dir.path.parent_path() / "x";  // where "../../x" from the folder leads
  const bool above_before = fs::exists(above);
  for (const char* hostile : {"../../x", "..\\..\\x", "C:/x", "C:\\x"}) {
    SCOPED_TRACE(hostile);
    const Bytes payload = authoring::encode_folder_payload({added("bin/new.dll", "fine"), added(hostile, "evil")},
                                                           ANCHOR);
    write_file(program, fake_image() + std::string(payload.begin(), payload.end()));
    Tree before = foldertree::read(dir.path);
    ui.messages.clear();
    choose();
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Патч повреждён и не может быть применён!\r\n\r\n"
                                                    "Файл game.exe не изменён."});
    EXPECT_EQ(on_disk(), as_read(ORIGINAL_TREE));
    EXPECT_EQ(foldertree::read(dir.path), before);
    EXPECT_EQ(fs::exists(above), above_before);
  }
}

// The backup folder takes a free name: whatever stands at "fix_backup" (a
// file, or a folder of the user's or of an earlier run) is left as it is and
// never added to.
TEST_F(FolderPatcher, TheBackupFolderTakesTheFirstFreeName) {
  struct Case {
    const char* what;
    Tree in_the_way;
    std::string backup_folder;
  };
  const Case cases[] = {
      {"a file named fix_backup", {{"fix_backup", "a file of the user's"}}, "fix_backup2"},
      {"an earlier backup folder", {{"fix_backup/bin/game.exe", "an earlier run's"}}, "fix_backup2"},
      {"two of them",
       {{"fix_backup/readme.txt", "first"}, {"fix_backup2/readme.txt", "second"}},
       "fix_backup3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game);
    foldertree::make(game, with(ORIGINAL_TREE, c.in_the_way));
    ui = FakeUi{};
    ui.answer = game + "/" + ANCHOR;
    choose();
    ui.backup = true;
    patch_it();
    Tree backup;
    for (const auto& [path, contents] : BACKUP) backup[c.backup_folder + path.substr(std::string("fix_backup").size())] = contents;
    EXPECT_EQ(on_disk(), as_read(with(with(MODIFIED_TREE, backup), c.in_the_way)));
    EXPECT_EQ(ui.messages, (std::vector<std::string>{
                               "Оригинальные файлы сохранены в папке: " + game + "/" + c.backup_folder, FINISHED}));
    EXPECT_EQ(ui.status, DONE);
  }
}

// New files that cannot fit on the disk: said before anything is written. A
// changed file whose patch makes 2^62 bytes (a few bytes of actions say so).
TEST_F(FolderPatcher, NewFilesThatDoNotFitAreSaidAndNothingIsWritten) {
  const std::uint64_t huge = std::uint64_t{1} << 62;
  authoring::FolderPayloadEntry game_exe = folderfix::changed(ANCHOR, GAME, "x");
  bpstest::PatchPlan plan;
  plan.source_size = GAME.size();
  plan.source_crc = patch::crc32(0, GAME.data(), GAME.size());
  plan.target_size = huge;
  plan.actions = {bpstest::target_read("x"), bpstest::target_copy(huge - 1, bpstest::fwd(0))};
  plan.target_crc = 0x12345678;
  game_exe.data = bpstest::encode(plan).bytes;
  game_exe.entry.after = {huge, plan.target_crc};
  const folderfix::Bytes payload =
      authoring::encode_folder_payload({game_exe, folderfix::added("data/new.pak", "a new pack")}, ANCHOR);
  write_file(program, fake_image() + std::string(payload.begin(), payload.end()));
  choose();
  ASSERT_EQ(ui.status, CHOSEN) << (ui.messages.empty() ? "" : ui.messages.back());
  ui.backup = true;
  patch_it();
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& m = ui.messages[0];
  EXPECT_EQ(m.rfind("Недостаточно места на диске: нужно ", 0), 0u) << m;
  EXPECT_TRUE(m.ends_with(" байт.\r\n\r\nФайлы в папке " + game + " не изменены.")) << m;
  const std::string needed = m.substr(m.find("нужно ") + std::string("нужно ").size());
  EXPECT_GE(std::stoull(needed.substr(0, needed.find(' '))), huge) << m;
  EXPECT_EQ(ui.status, ERROR_STATUS);
  EXPECT_EQ(on_disk(), as_read(ORIGINAL_TREE));
}

TEST_F(FolderPatcher, WorkCancelledByAClosingWindowChangesNothing) {
  choose();
  ui.cancel_work = true;
  ui.backup = true;
  const std::size_t messages = ui.messages.size();
  patch_it();
  EXPECT_EQ(on_disk(), as_read(ORIGINAL_TREE));
  EXPECT_EQ(ui.messages.size(), messages) << "a closing window shows nothing more";
  choose();
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_TRUE(ui.questions.empty());
}

// A full disk while the new files are written: the file size limit of a
// forked child stops a write part-way; every file stays as it was.
TEST_F(FolderPatcher, AFullDiskLeavesEveryFileAsItWas) {
  choose();
  const bool told_in_child = in_child_with_file_limit(GAME.size() / 2, [&] {
    ui.backup = true;
    const int error = io_error_of([&] { patch_it(); });
    const std::string& last = ui.messages.empty() ? std::string() : ui.messages.back();
    const bool told = last.rfind("Ошибка: ", 0) == 0 &&
                      last.find("\r\n\r\nФайл: bin/game.exe\r\n\r\nФайлы в папке " + game + " не изменены.") !=
                          std::string::npos;
    return error == 0 && told && ui.status == ERROR_STATUS;
  });
  EXPECT_TRUE(told_in_child) << "the failure was not told, or escaped the command";
  EXPECT_EQ(on_disk(), as_read(ORIGINAL_TREE));
}

}  // namespace
