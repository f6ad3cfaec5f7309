#include "app/fault_report.hpp"

#include <cstdlib>
#include <exception>

#include "app/last_chance.hpp"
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
  platform::gui::message_box(nullptr, text, {}, platform::gui::BoxKind::last_chance);
  end_process(LAST_CHANCE_EXIT_CODE);
}

}  // namespace app
