// Files dropped on the window or given on the command line: one existing file
// goes through exactly the choice the open dialog makes; anything else is
// answered with a message and changes nothing.
#include "command_scene.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"

using namespace commandtest;

namespace {

class GivenFiles : public CommandScene {};

TEST_F(GivenFiles, OneFileIsAChoice) {
  patch::on_files_given(ui, state, {target});
  EXPECT_EQ(ui.events, (std::vector<std::string>{"field", "enable", "status"}));
  EXPECT_EQ(state.file_chosen, 1);
  EXPECT_EQ(ui.status, CHOSEN);
  EXPECT_EQ(ui.dialogs, 0);
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(ui.status, DONE);
}

TEST_F(GivenFiles, AnythingButOneFileChangesNothing) {
  const std::string folder = dir.folder("a folder");
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"two files", {target, program}, "Перетащите на окно только один файл!"},
      {"no file", {}, "Перетащите на окно только один файл!"},
      {"a folder", {folder}, "a folder - это папка! Выберите файл."},
      {"a missing file", {dir.at("gone.bin")}, "Файл gone.bin не найден!"},
  };
  choose();  // an earlier choice stands
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.events.clear();
    ui.messages.clear();
    patch::on_files_given(ui, state, c.paths);
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(ui.events, std::vector<std::string>{"message " + c.message});
    EXPECT_EQ(state.file_chosen, 1);
    EXPECT_EQ(ui.file_name_field, target);
  }
  patch_it();
  EXPECT_EQ(read_file(target), PATCHED);
}

// With check data, a given file is judged as a chosen one.
TEST_F(GivenFiles, ACheckedPatcherJudgesAGivenFile) {
  auto block = patch::encode_check_block({{ORIGINAL.size(), patch::crc32(0, ORIGINAL.data(), ORIGINAL.size())},
                                          {PATCHED.size(), patch::crc32(0, PATCHED.data(), PATCHED.size())}});
  write_file(program, fake_image() + PATCH + std::string(block.begin(), block.end()));
  write_file(target, PATCHED);
  patch::on_files_given(ui, state, {target});
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Файл target.bin уже пропатчен!"});
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_FALSE(ui.patch_enabled);
}

}  // namespace
