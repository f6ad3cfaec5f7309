// Program entry. Started without arguments, or with files (dropped on its
// icon): build the main window, run the loop until the window accepts a
// close, free the window and everything it owns, end with exit code 0.
// Started with an option ("--apply FILE", "--help"): the script mode, without
// the window. An error that no handler catches ends the program through the
// last-chance report instead.
#include "app/fault_report.hpp"
#include "app/main_window.hpp"
#include "app/script_mode.hpp"
#include "platform/console.hpp"
#include "platform/gui.hpp"
#include "platform/library_search.hpp"
#include "platform/resources.hpp"

int main() {
  // First of all: no DLL from the program's folder, whoever put it there.
  platform::limit_library_search();
  std::vector<std::string> args = platform::program_arguments();
  if (app::is_script_command(args)) {
    return app::run_script(args, patch::texts_from(platform::find_string_resource), platform::console_write);
  }
  platform::gui::set_fault_handler(app::report_last_chance);
  std::unique_ptr<platform::gui::Window> window;
  platform::gui::dispatch([&] { window = app::create_main_window(std::move(args)); });
  if (!window) return app::LAST_CHANCE_EXIT_CODE;
  int exit_code = platform::gui::run_application(*window);
  window.reset();
  return exit_code;
}
