#include "app/fault_report.hpp"

#include <cstdlib>
#include <exception>

#include "app/last_chance.hpp"
#include "app/main_window.hpp"
#include "patch/embedded_patch.hpp"
#include "platform/files.hpp"
#include "platform/gui.hpp"

namespace app {
namespace {

// Ends at once: no destructors, no closing of the window, no deletion of the
// self copy.
[[noreturn]] void end_now(int exit_code) { std::_Exit(exit_code); }

}  // namespace

void (*end_process)(int exit_code) = end_now;

void report_last_chance(std::exception_ptr error) {
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const platform::IoError& e) {
    text = last_chance_text(e);
  } catch (const std::exception& e) {
    text = last_chance_text("Exception", patch::program_file_name(), nullptr, e.what());
  } catch (...) {
    text = last_chance_text("Exception", patch::program_file_name(), nullptr, "Unknown error");
  }
  // While the report is up the window takes no clicks and does not fade or
  // close: nothing of the program runs again before it ends.
  // (A fault during start-up may come before every field is set.)
  if (MainWindow* mw = main_window) {
    if (mw->fade_in_timer) mw->fade_in_timer->stop();
    if (mw->fade_out_timer) mw->fade_out_timer->stop();
    if (mw->window) mw->window->set_enabled(false);
  }
  platform::gui::message_box(nullptr, text, {}, platform::gui::BoxKind::last_chance);
  end_process(LAST_CHANCE_EXIT_CODE);
}

}  // namespace app
