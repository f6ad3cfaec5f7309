// The commands say everything through the user interface's table of texts:
// with a table whose every text names its key and the words filled into it,
// each message, status text and the dialog's filter and title show which text
// they came from and what was filled in; no text of the commands' own is left.
#include "command_scene.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"

using namespace commandtest;
using patch::Text;

namespace {

// "<key>" followed by " word=<{word}>" for each word of the Russian text.
patch::Texts key_table() {
  patch::Texts t;
  for (std::size_t k = 0; k < patch::TEXT_COUNT; ++k) {
    const Text text = static_cast<Text>(k);
    std::string s = std::string("<") + patch::text_key(text) + ">";
    for (const std::string& w : patch::placeholders_in(patch::russian_texts()[text])) s += " " + w + "={" + w + "}";
    t[text] = s;
  }
  return t;
}

std::string crc_of(const std::string& bytes) { return patch::crc_text(patch::crc32(0, bytes.data(), bytes.size())); }

class TableTexts : public CommandScene {
 protected:
  void SetUp() override {
    CommandScene::SetUp();
    ui.table = key_table();
  }
  void with_check_data() {
    auto block = patch::encode_check_block(
        {{ORIGINAL.size(), patch::crc32(0, ORIGINAL.data(), ORIGINAL.size())},
         {PATCHED.size(), patch::crc32(0, PATCHED.data(), PATCHED.size())}});
    write_file(program, fake_image() + PATCH + std::string(block.begin(), block.end()));
  }
};

TEST_F(TableTexts, ChooseAndPatchWithBackup) {
  choose();
  EXPECT_EQ(ui.filter, "<dialog.filter>");
  EXPECT_EQ(ui.title, "<dialog.title>");
  EXPECT_EQ(ui.status, "<status.chosen>");
  ui.backup = true;
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"<message.backup_made> file=target.bin", "<message.done>"}));
  EXPECT_EQ(ui.status, "<status.done>");
}

TEST_F(TableTexts, NoFileChosen) {
  patch_it();
  ui.answer.clear();
  choose();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"<message.no_file>", "<message.no_file>"}));
}

TEST_F(TableTexts, AlreadyPatched) {
  with_check_data();
  write_file(target, PATCHED);
  choose();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"<message.already_patched> file=target.bin"});
  EXPECT_EQ(ui.status, "<status.already_patched>");
}

TEST_F(TableTexts, WrongFileQuestionAndMismatchWithAndWithoutBackup) {
  const std::string wrong = "0123456780";
  const std::string wrong_patched = "01XY45ZZZ0" + bytes({0, 0}) + "END";
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    with_check_data();
    write_file(target, wrong);
    ui.messages.clear();
    ui.questions.clear();
    ui.says_yes = true;
    ui.backup = backup;
    choose();
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], "<message.not_original> file=target.bin size=10 crc=" + crc_of(wrong) +
                                   " expected_size=10 expected_crc=" + crc_of(ORIGINAL));
    patch_it();
    const std::string backup_text = backup ? "<message.result_wrong.backup> path=" + target_backup
                                           : "<message.result_wrong.no_backup>";
    EXPECT_EQ(ui.messages.back(), "<message.result_wrong> file=target.bin size=15 crc=" + crc_of(wrong_patched) +
                                      " expected_size=15 expected_crc=" + crc_of(PATCHED) + " backup=" + backup_text);
    EXPECT_EQ(ui.status, "<status.error>");
  }
}

TEST_F(TableTexts, SelfCopyNotMade) {
  fs::create_directory(self_copy);  // a folder where the copy should go
  choose();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"<message.backup_not_made> file=fix.exe"});
}

TEST_F(TableTexts, SelfCopyNotDeletedAndBackupNotMade) {
  choose();
  Unwritable locked_copy(self_copy);
  Unwritable locked_folder(dir.at("prog"));
  Unwritable locked_data(dir.at("data"));
  if (!locked_copy.ok() || !locked_folder.ok() || !locked_data.ok()) GTEST_SKIP() << "cannot make files unwritable here";
  ui.backup = true;
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"<message.backup_not_made> file=target.bin",
                                                   "<message.copy_not_deleted> file=fix.exe", "<message.done>"}));
}

}  // namespace
