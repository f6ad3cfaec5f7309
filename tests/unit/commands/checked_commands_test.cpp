// A patcher that carries check data: the choose-file command tells the
// original from a file already patched and from a wrong file, and the patch
// command checks what it made. Without the block (or with a damaged one) the
// commands behave as they always have.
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
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Файл target.bin уже пропатчен!"});
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.status, ALREADY_PATCHED_STATUS);
  EXPECT_EQ(ui.status_rgb, patch::STATUS_GREEN);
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
