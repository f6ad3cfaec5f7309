// The program's command line and the console it was started from: what a
// script that runs the patcher without its window needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments the program was started with, after its own name, UTF-8.
std::vector<std::string> program_arguments();

// Writes `utf8` to the program's standard output: the console it was started
// from (joined on first use; a window program has none of its own), or the
// file or pipe it was redirected to. Nothing happens when there is neither.
// Line breaks are written as they stand.
void console_write(std::string_view utf8);

}  // namespace platform
