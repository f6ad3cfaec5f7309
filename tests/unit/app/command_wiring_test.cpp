// The buttons of the main window run the commands through the window: the
// dialog, the message boxes titled with the program name, the status line,
// the patch button, and the last-chance report when a file error escapes.
#include "app/info_panel.hpp"
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

class Commands : public ShellTest {
 protected:
  std::string target;
  void SetUp() override {
    ShellTest::SetUp();
    target = (root / "data" / "game.bin").string();
    fs::create_directories(root / "data");
    write_file(target, TARGET);
    start();
  }
  void expect_box(std::size_t index, const std::string& text) {
    ASSERT_GT(boxes().size(), index);
    const headless::ShownBox& b = boxes()[index];
    EXPECT_EQ(b.text, text);
    EXPECT_EQ(b.title, "fix");
    EXPECT_EQ(b.kind, gui::BoxKind::message);
    EXPECT_TRUE(b.owned);
  }
};

// A file dropped on the window is chosen as in the dialog; two are refused.
TEST_F(Commands, FilesDroppedOnTheWindow) {
  ASSERT_TRUE(headless::drop_files(*window, {target, target + "2"}));
  ASSERT_EQ(boxes().size(), 1u);
  expect_box(0, "Перетащите на окно только один файл!");
  EXPECT_EQ(mw().status_label->text(), "     Статус: ожидание...");
  ASSERT_TRUE(headless::drop_files(*window, {target}));
  EXPECT_EQ(mw().status_label->text(), "     Статус: файл выбран!");
  EXPECT_EQ(mw().open_dialog->file_name(), target);
  EXPECT_TRUE(headless::dialogs_shown().empty());
  headless::click(*mw().patch_button);
  EXPECT_EQ(read_file(target), PATCHED);
}

// Files given on the command line (dropped on the program's icon) are taken
// once the window runs: on the first tick of their timer, not before.
TEST_F(Commands, AFileGivenOnTheCommandLine) {
  window.reset();
  window = app::create_main_window({target});
  EXPECT_EQ(mw().status_label->text(), "     Статус: ожидание...");
  ASSERT_TRUE(mw().given_files_timer->running());
  mw().given_files_timer->tick();
  EXPECT_FALSE(mw().given_files_timer->running());
  EXPECT_EQ(mw().status_label->text(), "     Статус: файл выбран!");
  headless::click(*mw().patch_button);
  EXPECT_EQ(read_file(target), PATCHED);
  // Started without files, the timer never runs.
  window.reset();
  window = app::create_main_window();
  EXPECT_FALSE(mw().given_files_timer->running());
}

TEST_F(Commands, PatchBeforeChoosing) {
  EXPECT_TRUE(headless::click(*mw().patch_button));
  ASSERT_EQ(boxes().size(), 1u);
  expect_box(0, "Выберите оригинальный файл!");
  EXPECT_EQ(mw().status_label->text(), "     Статус: ожидание...");
}

TEST_F(Commands, ChoiceCancelled) {
  headless::answer_open_dialog(std::nullopt);
  headless::click(*mw().choose_button);
  ASSERT_EQ(headless::dialogs_shown().size(), 1u);
  EXPECT_EQ(headless::dialogs_shown()[0].filter, "Any file (*.*)|*.*");
  EXPECT_EQ(headless::dialogs_shown()[0].title, " Пожалуйста, откройте оригинальный файл...");
  ASSERT_EQ(boxes().size(), 1u);
  expect_box(0, "Выберите оригинальный файл!");
  EXPECT_TRUE(mw().patch_button->enabled());
  EXPECT_EQ(mw().status_label->text_color(), gui::SYSTEM_TEXT_COLOR);
}

TEST_F(Commands, ChooseThenPatchWithBackup) {
  // The dialog moves the process elsewhere; the commands come back.
  headless::answer_open_dialog(target, [&] { fs::current_path(root / "data"); });
  headless::click(*mw().choose_button);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(mw().status_label->text(), "     Статус: файл выбран!");
  EXPECT_EQ(mw().status_label->text_color(), 0x0000FFu);
  EXPECT_TRUE(mw().patch_button->enabled());
  EXPECT_EQ(in_prog_dir(), std::vector<std::string>{"fix.exe"});
  EXPECT_EQ(fs::current_path(), run_dir);
  EXPECT_EQ(read_file(target), TARGET);

  headless::toggle(*mw().backup_check);
  headless::click(*mw().patch_button);
  ASSERT_EQ(boxes().size(), 2u);
  expect_box(0, "Создана резервная копия файла: game.bin_backup");
  expect_box(1, "Операция завершена!");
  EXPECT_EQ(mw().status_label->text(), "     Статус: выполнено!");
  EXPECT_EQ(mw().status_label->text_color(), 0x008000u);
  EXPECT_FALSE(mw().patch_button->enabled());
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_EQ(read_file(target + "_backup"), TARGET);
  EXPECT_EQ(in_prog_dir(), std::vector<std::string>{"fix.exe"});
  // A disabled button cannot be pressed again.
  EXPECT_FALSE(headless::click(*mw().patch_button));
  EXPECT_TRUE(exits.empty());
}

TEST_F(Commands, PatchWithoutBackup) {
  headless::answer_open_dialog(target);
  headless::click(*mw().choose_button);
  headless::click(*mw().patch_button);
  ASSERT_EQ(boxes().size(), 1u);
  expect_box(0, "Операция завершена!");
  EXPECT_EQ(read_file(target), PATCHED);
  EXPECT_FALSE(fs::exists(target + "_backup"));
}

TEST_F(Commands, About) {
  headless::click(*mw().about_button);
  ASSERT_EQ(boxes().size(), 1u);
  expect_box(0, app::about_text());
}

TEST_F(Commands, MessageBoxTitleFollowsTheCaption) {
  mw().window->set_text("renamed");
  app::show_message("hello");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "renamed");
  EXPECT_EQ(boxes()[0].text, "hello");
}

struct FaultCase {
  const char* name;
  std::string ips;
  const char* error;
};

class Faults : public Commands, public ::testing::WithParamInterface<FaultCase> {};

// A file error escaping the choose-file command: the report, exit code 1, the
// target untouched, and none of the closing steps.
TEST_P(Faults, ChooseEndsInTheLastChanceReport) {
  make_program("fix.exe", GetParam().ips);
  headless::answer_open_dialog(target);
  headless::click(*mw().choose_button);
  ASSERT_EQ(boxes().size(), 1u);
  const headless::ShownBox& b = boxes()[0];
  EXPECT_EQ(b.kind, gui::BoxKind::last_chance);
  EXPECT_FALSE(b.owned);
  EXPECT_EQ(b.title, "");
  EXPECT_EQ(b.text.rfind("Exception EInOutError in module fix.exe at ", 0), 0u) << b.text;
  EXPECT_TRUE(b.text.ends_with(std::string(".\n") + GetParam().error + ".")) << b.text;
  EXPECT_EQ(exits, std::vector<int>{1});
  EXPECT_EQ(read_file(target), TARGET);
  EXPECT_EQ(mw().status_label->text(), "     Статус: ожидание...");
  // Nothing of the program runs while the report is up.
  EXPECT_FALSE(mw().window->enabled());
  EXPECT_FALSE(mw().fade_in_timer->running());
  EXPECT_FALSE(mw().fade_out_timer->running());
}

INSTANTIATE_TEST_SUITE_P(
    Shell, Faults,
    ::testing::Values(FaultCase{"cut_patch", PATCH_IPS.substr(0, PATCH_IPS.size() - 4), "End of file"},
                      FaultCase{"record_cut_short", PATCH_IPS.substr(0, 12), "End of file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program alone, with no patch after its image: a message box of its own,
// not the last-chance report; the program goes on.
TEST_F(Commands, ABareProgramSaysItCarriesNoPatch) {
  make_program("fix.exe", "");
  headless::answer_open_dialog(target);
  headless::click(*mw().choose_button);
  ASSERT_EQ(boxes().size(), 1u);
  expect_box(0, "Программа fix.exe не содержит патча!\r\n\r\nФайл game.bin не изменён.");
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(mw().status_label->text(), "     Статус: ошибка!");
  EXPECT_FALSE(mw().patch_button->enabled());
  EXPECT_TRUE(mw().window->enabled());
  EXPECT_EQ(read_file(target), TARGET);
  EXPECT_EQ(in_prog_dir(), std::vector<std::string>{"fix.exe"});
}

TEST_F(Commands, MissingTargetIsFileNotFound) {
  headless::answer_open_dialog((root / "data" / "gone.bin").string());
  headless::click(*mw().choose_button);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_TRUE(boxes()[0].text.ends_with("\nFile not found.")) << boxes()[0].text;
  EXPECT_EQ(exits, std::vector<int>{1});
}

// Without a recorder the report really ends the process, with exit code 1.
TEST_F(Commands, ReportEndsTheProcessWithExitCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  make_program("fix.exe", PATCH_IPS.substr(0, PATCH_IPS.size() - 4));
  headless::answer_open_dialog(target);
  EXPECT_EXIT(
      {
        app::end_process = [](int code) { std::_Exit(code); };
        headless::click(*mw().choose_button);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace shell_test
