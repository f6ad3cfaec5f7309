/*
 * Builds the last-chance report text, either from a given kind, module, address and message, or
 * from an I/O error with the program's file name.
 */
#include "app/last_chance.hpp"

#include <cstdint>

#include "patch/embedded_patch.hpp"

namespace app {

std::string last_chance_text(const std::string& kind, const std::string& module, const void* address,
                             const std::string& text) {
  // The address as the Windows C library prints %p: upper-case hex, all digits.
  std::string where(2 * sizeof(void*), '0');
  auto value = reinterpret_cast<std::uintptr_t>(address);
  // Fills from the right, one low nibble per digit, so 0x1A0 on 64-bit becomes "00000000000001A0".
  for (std::size_t i = where.size(); i-- > 0; value >>= 4) where[i] = "0123456789ABCDEF"[value & 15];
  // Keeps a message already ending in "." from getting a second one.
  const char* stop = !text.empty() && text.back() == '.' ? "" : ".";
  return "Exception " + kind + " in module " + module + " at " + where + ".\n" + text + stop;
}

std::string last_chance_text(const platform::IoError& error) {
  return last_chance_text(IO_ERROR_KIND, patch::program_file_name(), error.address(), error.what());
}

}  // namespace app
