// The patcher run by a script: `fix.exe --apply FILE [--backup] [--force]`
// patches FILE without showing the window or playing music, through the same
// commands the window runs, and says what it did on standard output in the
// patcher's language; `fix.exe --help` prints the usage. The exit code tells
// the script what happened.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/texts.hpp"

namespace app {

enum ScriptExit : int {
  SCRIPT_PATCHED = 0,
  SCRIPT_FAILED = 1,           // the file unchanged, or what failed is said
  SCRIPT_USAGE = 2,
  SCRIPT_ALREADY_PATCHED = 3,  // nothing written
  SCRIPT_NOT_ORIGINAL = 4,     // nothing written (no --force)
};

// True when the arguments ask for the script mode rather than the window:
// the first one is an option ("--apply", "--help", or any other "--...").
bool is_script_command(const std::vector<std::string>& args);

// Runs the script mode; `print` takes each line of output (UTF-8, "\n" line
// breaks). Returns the exit code.
int run_script(const std::vector<std::string>& args, const patch::Texts& texts,
               const std::function<void(std::string_view)>& print);

}  // namespace app
