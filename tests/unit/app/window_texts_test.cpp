// The window and the commands show the texts of the program's string table:
// a table that holds other texts changes every one of them, and the program's
// own Russian texts fill whatever it lacks.
#include "app/info_panel.hpp"
#include "patch/texts.hpp"
#include "platform/resources.hpp"
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

using patch::Text;

class WindowTexts : public ShellTest {
 protected:
  void TearDown() override {
    platform::forget_string_resources();
    ShellTest::TearDown();
  }
  static void put(Text t, const std::string& text) { platform::register_string_resource(patch::text_number(t), text); }
};

TEST_F(WindowTexts, EveryControlAndMessageFromTheTable) {
  put(Text::choose_button, "Choose File...");
  put(Text::patch_button, "Apply Patch");
  put(Text::about_button, "About");
  put(Text::backup_check, "Back up the file first");
  put(Text::status_waiting, "     Status: ready");
  put(Text::no_file_chosen, "Please choose a file.");
  put(Text::dialog_filter, "All files (*.*)|*.*");
  put(Text::dialog_title, "Select the file to patch");
  put(Text::info_parameters, " Details:\r\n");
  put(Text::about_text, "Site {site}");
  start();
  EXPECT_EQ(mw().choose_button->text(), "Choose File...");
  EXPECT_EQ(mw().patch_button->text(), "Apply Patch");
  EXPECT_EQ(mw().about_button->text(), "About");
  EXPECT_EQ(mw().backup_check->text(), "Back up the file first");
  EXPECT_EQ(mw().status_label->text(), "     Status: ready");
  // The generated lines mix the table's text with the defaults it lacks.
  EXPECT_NE(mw().info_memo->text().find(" Патч создан программой Brackmoor Tarnwell!\r\n\r\n Details:\r\n"),
            std::string::npos);

  headless::click(*mw().patch_button);
  headless::answer_open_dialog(std::nullopt);
  headless::click(*mw().choose_button);
  headless::click(*mw().about_button);
  ASSERT_EQ(boxes().size(), 3u);
  EXPECT_EQ(boxes()[0].text, "Please choose a file.");
  EXPECT_EQ(boxes()[1].text, "Please choose a file.");
  EXPECT_EQ(boxes()[2].text, "Site https://tarnwell.example.org");
  ASSERT_EQ(headless::dialogs_shown().size(), 1u);
  EXPECT_EQ(headless::dialogs_shown()[0].filter, "All files (*.*)|*.*");
  EXPECT_EQ(headless::dialogs_shown()[0].title, "Select the file to patch");
}

TEST_F(WindowTexts, AnEmptyTableLeavesTheRussianTexts) {
  start();
  EXPECT_EQ(mw().program_texts, patch::russian_texts());
  EXPECT_EQ(mw().choose_button->text(), "Выбрать файл");
  EXPECT_EQ(mw().backup_check->text(), "Создать резервную копию файла");
}

}  // namespace
}  // namespace shell_test
