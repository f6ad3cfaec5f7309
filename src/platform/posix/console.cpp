#include "platform/console.hpp"

#include <cstdio>

namespace platform {

// Native builds have no program of their own that takes arguments this way.
std::vector<std::string> program_arguments() { return {}; }

void console_write(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
