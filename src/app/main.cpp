// Program entry: build the main window, run the loop until the window accepts
// a close, free the window and everything it owns, end with exit code 0. An
// error that no handler catches ends the program through the last-chance
// report instead.
#include <cstdlib>
#include <new>

#include "app/fault_report.hpp"
#include "app/main_window.hpp"
#include "platform/gui.hpp"

int main() {
  platform::gui::set_fault_handler(app::report_last_chance);
  std::unique_ptr<platform::gui::Window> window;
  platform::gui::dispatch([&] { window = app::create_main_window(); });
  if (!window) return app::LAST_CHANCE_EXIT_CODE;
  int exit_code = platform::gui::run_application(*window);
  window.reset();
  return exit_code;
}

// The stub travels with every patch, so it stays small: the C++ run-time's
// default terminate handler prints the exception's demangled type name and
// brings in the whole demangler (some 45 KiB). Nothing reaches terminate here
// (every event runs through the last-chance report), so a plain abort does.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// For the same reason the library's error raisers for impossible sizes and
// indices are our own: the library's versions build std::logic_error texts
// through a second string implementation (another 35 KiB). Running out of
// memory still raises std::bad_alloc, which the last-chance report shows.
namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
}  // namespace std
