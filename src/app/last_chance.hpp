// The text of the last-chance report: what the user sees when an I/O error
// reaches no handler, just before the program ends with exit code 1.
#pragma once

#include <string>

#include "platform/files.hpp"

namespace app {

// The kind of error that the file layer raises, as the report names it.
inline constexpr char IO_ERROR_KIND[] = "EInOutError";

// "Exception <kind> in module <module> at <address>.\n<text>" and a final "."
// unless the text already ends with one. The address is written as the
// Windows C library writes "%p": upper-case hex, zero-padded to the pointer's
// width.
std::string last_chance_text(const std::string& kind, const std::string& module, const void* address,
                             const std::string& text);

// The report of an I/O error: its kind, the program's file name, the code
// address that raised it and its text.
std::string last_chance_text(const platform::IoError& error);

}  // namespace app
