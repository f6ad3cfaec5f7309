#include "app/last_chance.hpp"

#include <cstdint>
#include <cstdio>

#include "patch/embedded_patch.hpp"

namespace app {

std::string last_chance_text(const std::string& kind, const std::string& module, const void* address,
                             const std::string& text) {
  char where[2 * sizeof(void*) + 1];
  std::snprintf(where, sizeof where, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  const char* stop = !text.empty() && text.back() == '.' ? "" : ".";
  return "Exception " + kind + " in module " + module + " at " + where + ".\n" + text + stop;
}

std::string last_chance_text(const platform::IoError& error) {
  return last_chance_text(IO_ERROR_KIND, patch::program_file_name(), error.address(), error.what());
}

}  // namespace app
