// The main window record: the one window of the program, every control in it
// and the state the commands share with start-up, reached through the global
// `main_window`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "patch/commands.hpp"
#include "patch/stub_contract.hpp"
#include "platform/gui.hpp"

namespace app {

namespace gui = platform::gui;

// The places of the controls, in pixels within their parent's client area.
// The widths of those that show a text, and the picture's size, are the
// contract's: make-patcher measures an author's texts against them.
inline constexpr int CLIENT_WIDTH = 337;
inline constexpr int CLIENT_HEIGHT = 393;
inline constexpr gui::Rect PANEL_RECT{0, 0, 337, 393};
inline constexpr gui::Rect STATUS_LABEL_RECT{194, 366, patch::STATUS_LABEL_WIDTH, 22};
inline constexpr gui::Rect INFO_MEMO_RECT{5, 237, 320, 89};
inline constexpr gui::Rect CHOOSE_BUTTON_RECT{5, 335, patch::CHOOSE_BUTTON_WIDTH, 22};
inline constexpr gui::Rect PATCH_BUTTON_RECT{110, 335, patch::PATCH_BUTTON_WIDTH, 22};
inline constexpr gui::Rect ABOUT_BUTTON_RECT{220, 335, patch::ABOUT_BUTTON_WIDTH, 22};
inline constexpr gui::Rect BACKUP_CHECK_RECT{4, 362, patch::BACKUP_CHECK_WIDTH, 22};
inline constexpr gui::Rect PICTURE_RECT{5, 5, patch::PICTURE_WIDTH, patch::PICTURE_HEIGHT};

// The font of the texts in the panel (the window, the panel and the picture
// keep the system's default).
inline const gui::Font CONTROL_FONT{"MS Sans Serif", 11};

inline constexpr unsigned FADE_INTERVAL_MS = 1;
// The files given on the command line are taken this long after start-up,
// from the running message loop.
inline constexpr unsigned GIVEN_FILES_DELAY_MS = 50;
// While long work runs, the status line shows its progress this often.
inline constexpr unsigned PROGRESS_INTERVAL_MS = 100;

// The main window record. Its fields are set once by `create_main_window` and
// stay valid until the window is destroyed; the window owns the record.
struct MainWindow : gui::Owned, patch::CommandUi {
  gui::Window* window = nullptr;
  gui::Panel* panel = nullptr;
  gui::Memo* info_memo = nullptr;
  gui::Button* choose_button = nullptr;
  gui::Button* patch_button = nullptr;
  gui::Button* about_button = nullptr;
  gui::CheckBox* backup_check = nullptr;
  gui::Label* status_label = nullptr;
  gui::OpenDialog* open_dialog = nullptr;
  gui::Picture* picture = nullptr;
  gui::Timer* fade_in_timer = nullptr;
  gui::Timer* fade_out_timer = nullptr;
  gui::Timer* given_files_timer = nullptr;  // one tick: the files given on the command line
  gui::Timer* progress_timer = nullptr;     // runs while work runs off the window's thread
  // The work running off the window's thread, if any: the commands wait for
  // it, the buttons are disabled, a close asks it to stop.
  patch::WorkProgress* work = nullptr;
  std::vector<std::string> given_files;

  // The commands' state (`file_chosen`, `start_dir`), set up by start-up.
  patch::CommandState command_state;
  // Every text the window and the commands show, read from the program's
  // string table when the window is built.
  patch::Texts program_texts;
  // What start-up learnt of the information text file.
  int info_file_found = 0;
  std::string info_text;

  // What the commands ask of the window.
  void show_message(const std::string& text) override;
  void set_status(const std::string& text, std::uint32_t rgb) override;
  void set_patch_enabled(bool enabled) override;
  bool backup_checked() override;
  bool run_open_dialog(const std::string& filter, const std::string& title) override;
  std::string dialog_file_name() override;
  void set_dialog_file_name(const std::string& path) override;
  bool ask_yes_no(const std::string& text) override;
  const patch::Texts& texts() override { return program_texts; }
  void run_work(const patch::Work& work, patch::WorkProgress& progress) override;
};

// The global reference to the main window record.
extern MainWindow* main_window;

// Builds the window and its record, sets `main_window` and ends with
// `init_main_window`. The caller owns the window and destroys it (with the
// record, the timers, the dialog and every control) after the loop.
// `given_files`: the paths the program was started with (dropped on its icon),
// taken as a choice once the window runs; none for a plain start.
std::unique_ptr<gui::Window> create_main_window(std::vector<std::string> given_files = {});
// Start-up: the window's creation handler, run once before the loop.
void init_main_window();

// The program's one way of telling the user something.
void show_message(const std::string& text);

// Fading and closing.
void on_fade_in_timer();
void on_fade_out_timer();
void on_close_query(bool& accept);

void on_about_click();

}  // namespace app
