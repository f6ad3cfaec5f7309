// RT_RCDATA resources of a module, read in place.
#include <windows.h>

#include "platform/resources.hpp"
#include "platform/win32/wide.hpp"

namespace platform {

RawResource find_raw_resource(const void* module, const char* name) {
  if (name == nullptr) return {nullptr, 0};
  HMODULE handle = static_cast<HMODULE>(const_cast<void*>(module));
  // Resource names are ASCII; a value below 65536 is a numeric identifier,
  // which the A function takes as it is.
  HRSRC found = FindResourceA(handle, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (found == nullptr) return {nullptr, 0};
  const DWORD size = SizeofResource(handle, found);
  HGLOBAL loaded = LoadResource(handle, found);
  if (loaded == nullptr) return {nullptr, 0};
  const void* data = LockResource(loaded);
  if (data == nullptr) return {nullptr, 0};
  return {data, static_cast<std::uint32_t>(size)};
}

// A string table is kept in blocks of 16 counted UTF-16 strings; block
// number / 16 + 1 holds string `number`.
std::optional<std::string> find_string_resource(std::uint16_t number) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(number / 16 + 1), MAKEINTRESOURCEW(6));  // RT_STRING
  if (found == nullptr) return std::nullopt;
  const DWORD size = SizeofResource(nullptr, found);
  HGLOBAL loaded = LoadResource(nullptr, found);
  const auto* units = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (units == nullptr) return std::nullopt;
  const std::size_t count = size / sizeof(WCHAR);
  std::size_t at = 0;
  for (unsigned k = 0; k < number % 16; ++k) {
    if (at >= count) return std::nullopt;
    at += 1 + units[at];
  }
  if (at >= count || units[at] == 0 || units[at] > count - at - 1) return std::nullopt;
  return win32::narrow(std::wstring_view(units + at + 1, units[at]));
}

}  // namespace platform
