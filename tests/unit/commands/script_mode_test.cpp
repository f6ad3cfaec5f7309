// The script mode: `fix.exe --apply FILE [--backup] [--force]` runs the same
// commands without the window, prints what they say, and tells the script
// what happened by its exit code; every code with the files' bytes after it.
#include "app/script_mode.hpp"
#include "command_scene.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"

using namespace commandtest;

namespace {

patch::FileCheck check_of(const std::string& bytes) {
  return {bytes.size(), patch::crc32(0, bytes.data(), bytes.size())};
}

class ScriptMode : public CommandScene {
 protected:
  std::string output;

  void SetUp() override {
    CommandScene::SetUp();
    auto block = patch::encode_check_block({check_of(ORIGINAL), check_of(PATCHED)});
    write_file(program, fake_image() + PATCH + std::string(block.begin(), block.end()));
  }
  int run(std::vector<std::string> args) {
    output.clear();
    return app::run_script(args, patch::russian_texts(), [&](std::string_view s) { output += s; });
  }
};

TEST_F(ScriptMode, EveryExitCodeWithTheFilesAfterIt) {
  const std::string wrong = "0123456780";          // the patch cannot make the modified file of it
  const std::string wrong_made = "01XY45ZZZ0" + bytes({0, 0}) + "END";  // what it makes of it
  const std::string patchable = "01ab456789";      // another file the patch makes the modified file of
  struct Case {
    const char* what;
    std::string before;
    std::string older_backup;  // "target.bin_backup" before the run; empty: none
    std::vector<std::string> extra;
    int code;
    std::string after;
    std::string backup;  // the backup the run makes ("_backup2"); empty: none
    std::string says;    // a line the output holds
  };
  const std::vector<Case> cases = {
      {"the original", ORIGINAL, "", {}, 0, PATCHED, "", "Операция завершена!\n"},
      {"the original, backed up", ORIGINAL, "", {"--backup"}, 0, PATCHED, "_backup",
       "Создана резервная копия файла: target.bin_backup\nОперация завершена!\n"},
      {"the original, backed up beside an older backup", ORIGINAL, "older", {"--backup"}, 0, PATCHED, "_backup2",
       "Создана резервная копия файла: target.bin_backup2\n"},
      {"already patched", PATCHED, "", {"--backup"}, 3, PATCHED, "", "Файл target.bin уже пропатчен!\n"},
      {"not the original", wrong, "", {}, 4, wrong, "",
       "Файл target.bin не пропатчен. Чтобы пропатчить его всё равно, добавьте --force.\n"},
      {"not the original, forced, its result told", wrong, "", {"--force"}, 1, wrong_made, "_backup",
       "Ошибка! Файл target.bin после патча не совпадает с ожидаемым!\n"},
      {"not the original, forced: kept without --backup", patchable, "", {"--force"}, 0, PATCHED, "_backup",
       "Создана резервная копия файла: target.bin_backup\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : in_data()) fs::remove(dir.at("data/" + name));
    write_file(target, c.before);
    if (!c.older_backup.empty()) write_file(target_backup, c.older_backup);
    std::vector<std::string> args = {"--apply", target};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(run(args), c.code);
    EXPECT_EQ(read_file(target), c.after);
    std::vector<std::string> names = {"target.bin"};
    if (!c.older_backup.empty()) names.push_back("target.bin_backup");
    if (!c.backup.empty()) {
      names.push_back("target.bin" + c.backup);
      EXPECT_EQ(read_file(target + c.backup), c.before);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(in_data(), names);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(output.find('\r'), std::string::npos);
    EXPECT_EQ(names_in(dir.at("prog")), std::vector<std::string>{"fix.exe"}) << "something was made beside the program";
  }
}

// A program with no patch after its image: it says so, and the script hears
// of a failure.
TEST_F(ScriptMode, ABareStubSaysItCarriesNoPatch) {
  write_file(program, fake_image());
  EXPECT_EQ(run({"--apply", target, "--backup"}), 1);
  EXPECT_EQ(output.rfind("Программа fix.exe не содержит патча!\n\nФайл target.bin не изменён.\n", 0), 0u) << output;
  EXPECT_EQ(read_file(target), ORIGINAL);
  EXPECT_EQ(in_data(), std::vector<std::string>{"target.bin"});
}

TEST_F(ScriptMode, UsageAndHelp) {
  const std::string usage_start = "Использование: fix.exe --apply ФАЙЛ [--backup] [--force]\n";
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(output.rfind(usage_start, 0), 0u) << output;
  EXPECT_NE(output.find("4 файл не совпадает с оригинальным"), std::string::npos);
  const std::vector<std::vector<std::string>> wrong = {
      {"--apply"}, {"--apply="}, {"--backup"}, {"--apply", target, "--apply", target}, {"--apply", target, "--quiet"},
      {"--help", "--apply", target}, {"--patch", target}};
  for (const auto& args : wrong) {
    EXPECT_EQ(run(args), 2) << args.size();
    EXPECT_EQ(output.rfind(usage_start, 0), 0u);
  }
  EXPECT_EQ(read_file(target), ORIGINAL);
  // Both spellings of the option.
  EXPECT_EQ(run({"--apply=" + target}), 0);
  EXPECT_EQ(read_file(target), PATCHED);
}

TEST_F(ScriptMode, FailuresSayTheFileIsUnchanged) {
  // No such file.
  EXPECT_EQ(run({"--apply", dir.at("gone.bin")}), 1);
  EXPECT_EQ(output, "Файл gone.bin не найден!\n");
  // A patch cut short: the check walk fails before anything is written.
  write_file(program, fake_image() + CUT_PATCH);
  EXPECT_EQ(run({"--apply", target}), 1);
  EXPECT_EQ(output, "Ошибка: End of file\nФайл target.bin не изменён.\n");
  EXPECT_EQ(read_file(target), ORIGINAL);
  EXPECT_EQ(in_data(), std::vector<std::string>{"target.bin"});
}

TEST(ScriptCommand, OnlyAnOptionFirstMeansTheScriptMode) {
  EXPECT_TRUE(app::is_script_command({"--apply", "x"}));
  EXPECT_TRUE(app::is_script_command({"--help"}));
  EXPECT_TRUE(app::is_script_command({"--anything"}));
  EXPECT_FALSE(app::is_script_command({}));
  EXPECT_FALSE(app::is_script_command({"game.bin"}));
  EXPECT_FALSE(app::is_script_command({"game.bin", "--apply"}));
}

}  // namespace
