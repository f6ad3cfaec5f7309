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
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"<message.backup_made> backup=target.bin_backup", "<message.done>"}));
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

TEST_F(TableTexts, WrongFileQuestionAndWrongResult) {
  const std::string wrong = "0123456780";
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
    // The file is kept whether or not the box is ticked (the second run
    // finds the first run's backup of the same file and keeps it), and the
    // result is told with it.
    const std::string kept = "target.bin_backup";
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0], std::string(backup ? "<message.backup_kept>" : "<message.backup_made>") + " backup=" + kept);
    EXPECT_EQ(ui.messages[1].rfind("<message.result_wrong> file=target.bin", 0), 0u) << ui.messages[1];
    EXPECT_NE(ui.messages[1].find("path=" + dir.at("data/" + kept)), std::string::npos) << ui.messages[1];
    EXPECT_EQ(ui.status, "<status.error>");
  }
}

TEST_F(TableTexts, BackupKeptAndBackupNotMade) {
  with_check_data();
  write_file(target_backup, ORIGINAL);
  ui.backup = true;
  choose();
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"<message.backup_kept> backup=target.bin_backup", "<message.done>"}));
  // A stub alone with every backup name taken.
  write_file(program, fake_image() + PATCH);
  write_file(target, ORIGINAL);
  for (int n = 2; n <= 999; ++n) write_file(target_backup + std::to_string(n), "taken");
  ui.messages.clear();
  choose();
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"<message.backup_not_made> file=target.bin", "<message.done>"}));
}

TEST_F(TableTexts, NoPatch) {
  write_file(program, fake_image());
  choose();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"<message.no_patch> program=fix.exe file=target.bin"});
  EXPECT_EQ(ui.status, "<status.error>");
}

TEST_F(TableTexts, NoRoom) {
  const std::uint64_t size = fs::space(dir.at("data")).available + (std::uint64_t{1} << 20);
  std::error_code ec;
  fs::resize_file(target, size, ec);
  if (ec) GTEST_SKIP() << "cannot make a sparse file of " << size << " bytes here";
  choose();
  patch_it();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("<message.no_room> needed=" + std::to_string(size) + " free=", 0), 0u) << ui.messages[0];
  EXPECT_TRUE(ui.messages[0].ends_with(" file=target.bin")) << ui.messages[0];
}

// An author's text written when a backup had one name ("{file}_backup")
// names the backup the program really made.
TEST_F(TableTexts, AnAuthorsOldBackupTextNamesTheRealBackup) {
  ui.table[Text::backup_made] = "Saved as {file}_backup.";
  ui.table[Text::backup_kept] = "Kept in {file}_backup.";
  write_file(target_backup, "older");
  ui.backup = true;
  choose();
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Saved as target.bin_backup2.", "<message.done>"}));
  with_check_data();
  write_file(target, ORIGINAL);
  ui.messages.clear();
  choose();
  patch_it();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Kept in target.bin_backup2.", "<message.done>"}));
}

}  // namespace
