// Start-up: what the window shows before it is first shown, for the program
// names and companion files that matter, and the state the commands start in.
#include <unistd.h>

#include "app/info_panel.hpp"
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

using StartUp = ShellTest;

// The caption drops the extension. The memo shows the generated lines, whose size line holds the
// whole program file's size (image, four zero bytes and patch), and it ends with the patch name.
// The status starts at the waiting text in the system colour, with no companion file found.
TEST_F(StartUp, FixExeWithoutCompanionFiles) {
  start();
  EXPECT_EQ(mw().window->text(), "fix");
  std::string panel = mw().info_memo->text();
  EXPECT_EQ(panel, app::generated_info_lines(program));
  EXPECT_EQ(panel.rfind(" Патч создан программой Brackmoor Tarnwell!\r\n\r\n Параметры:\r\n", 0), 0u);
  std::string size_line = " Размер патча: " + std::to_string(fs::file_size(program)) + " байт\r\n";
  EXPECT_NE(panel.find(size_line), std::string::npos) << panel;
  EXPECT_TRUE(panel.ends_with(" Имя патча: fix.exe")) << panel;
  EXPECT_EQ(mw().status_label->text(), "     Статус: ожидание...");
  EXPECT_EQ(mw().status_label->text_color(), gui::SYSTEM_TEXT_COLOR);
  EXPECT_EQ(mw().info_file_found, 0);
}

TEST_F(StartUp, StateBeforeTheLoop) {
  start();
  // init_main_window must reset this flag whatever value it holds.
  mw().command_state.file_chosen = 1;  // left from somewhere else: start-up clears it
  app::init_main_window();
  EXPECT_EQ(mw().command_state.file_chosen, 0);
  // The start directory is the current directory (run/), not the program's folder.
  EXPECT_EQ(mw().command_state.start_dir, run_dir.string());
  // The window starts transparent with only the fade-in running, both timers at 1 ms. It is not
  // yet shown but is centred, cannot be resized, and has a client area matching the panel. Nothing
  // is reported, and nothing is created beside the program.
  EXPECT_EQ(mw().window->alpha(), 0);
  EXPECT_TRUE(mw().fade_in_timer->running());
  EXPECT_FALSE(mw().fade_out_timer->running());
  EXPECT_EQ(mw().fade_in_timer->interval_ms(), 1u);
  EXPECT_EQ(mw().fade_out_timer->interval_ms(), 1u);
  EXPECT_TRUE(mw().patch_button->enabled());
  EXPECT_FALSE(mw().backup_check->checked());
  headless::WindowState ws = headless::window_state(*mw().window);
  EXPECT_FALSE(ws.shown);
  EXPECT_TRUE(ws.centred);
  EXPECT_TRUE(ws.resizing_blocked);
  EXPECT_EQ(ws.icon, "MAINICON");
  EXPECT_EQ(ws.client_width, 337);
  EXPECT_EQ(ws.client_height, 393);
  EXPECT_TRUE(headless::message_boxes().empty());
  EXPECT_EQ(in_prog_dir(), std::vector<std::string>{"fix.exe"});
}

// A program file name, the caption expected for it, and the memo's expected last line.
struct NameCase {
  const char* file;
  const char* caption;
  const char* last_line;
};

class ProgramNames : public ShellTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProgramNames, CaptionAndPatchName) {
  make_program(GetParam().file, PATCH_IPS);
  start();
  EXPECT_EQ(mw().window->text(), GetParam().caption);
  EXPECT_TRUE(mw().info_memo->text().ends_with(GetParam().last_line)) << mw().info_memo->text();
}

// The caption drops only the last extension. The patch name always ends in ".exe": fix.bin shows
// fix.exe, fixer shows fixer.exe, and my.patch.exe is kept as it is.
INSTANTIATE_TEST_SUITE_P(Shell, ProgramNames,
                         ::testing::Values(NameCase{"fix.exe", "fix", " Имя патча: fix.exe"},
                                           NameCase{"fix.bin", "fix", " Имя патча: fix.exe"},
                                           NameCase{"my.patch.exe", "my.patch", " Имя патча: my.patch.exe"},
                                           NameCase{"fixer", "fixer", " Имя патча: fixer.exe"}));

TEST_F(StartUp, CompanionTextOfTheProgramNameIsShown) {
  make_program("my.patch.exe", PATCH_IPS);
  // The companion is the program name plus ".txt" in the current directory: my.patch.txt is shown,
  // while my.txt, named after the first dot, is ignored. The raw text is kept in info_text and
  // info_file_found becomes 1.
  write_file(run_dir / "my.patch.txt", "Readme of the patch\r\nline two");
  write_file(run_dir / "my.txt", "wrong file");
  start();
  EXPECT_EQ(mw().info_memo->text(), "Readme of the patch\r\nline two");
  EXPECT_EQ(mw().info_file_found, 1);
  EXPECT_EQ(mw().info_text, "Readme of the patch\r\nline two");
}

// A name (also the test's suffix), whether fix.txt is made a folder, its bytes, and then either
// the generated lines or the exact panel text expected.
struct CompanionCase {
  const char* name;
  bool directory;
  std::string bytes;
  bool generated;     // the five generated lines
  std::string panel;  // otherwise the panel's text
};

class CompanionText : public ShellTest, public ::testing::WithParamInterface<CompanionCase> {};

TEST_P(CompanionText, Panel) {
  const CompanionCase& c = GetParam();
  if (c.directory)
    fs::create_directory(run_dir / "fix.txt");
  else
    write_file(run_dir / "fix.txt", c.bytes);
  start();
  if (c.generated)
    EXPECT_EQ(mw().info_memo->text(), app::generated_info_lines(program));
  else
    EXPECT_EQ(mw().info_memo->text(), c.panel);
}

// An empty file gives an empty panel, not the generated lines. Text stops at the first NUL. A
// folder counts as missing. The utf8 and windows1251 bytes must both show the same text.
INSTANTIATE_TEST_SUITE_P(
    Shell, CompanionText,
    ::testing::Values(CompanionCase{"zero_bytes", false, "", false, ""},
                      CompanionCase{"nul_byte", false, std::string("before\0after", 12), false, "before"},
                      CompanionCase{"directory", true, "", true, ""},
                      CompanionCase{"utf8", false, "Привет", false, "Привет"},
                      CompanionCase{"windows1251", false, "\xcf\xf0\xe8\xe2\xe5\xf2", false, "Привет"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the current directory is searched, so a companion in the program's folder is ignored.
TEST_F(StartUp, CompanionBesideTheProgramIsNotLookedFor) {
  write_file(prog_dir / "fix.txt", "beside the program");
  start();
  EXPECT_EQ(mw().info_memo->text(), app::generated_info_lines(program));
}

TEST_F(StartUp, StartDirectoryLongerThanMaxPathIsKeptWhole) {
  fs::path deep = run_dir;
  while (deep.string().size() <= 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  fs::current_path(deep);
  start();
  EXPECT_EQ(mw().command_state.start_dir, deep.string());
  EXPECT_GT(mw().command_state.start_dir.size(), 260u);
}

TEST_F(StartUp, TheLoopShowsTheWindowAndFadesItIn) {
  start();
  // The loop shows the window and ticks the fade-in until it stops itself at full opacity. With no
  // other work left, it returns 0 and the window stays open.
  EXPECT_EQ(gui::run_application(*window), 0);
  // Nothing left to do once the fade-in has stopped itself.
  EXPECT_TRUE(headless::window_state(*window).shown);
  EXPECT_EQ(window->alpha(), 255);
  EXPECT_FALSE(mw().fade_in_timer->running());
  EXPECT_FALSE(window->closed());
}

}  // namespace
}  // namespace shell_test
