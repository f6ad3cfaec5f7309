// RT_RCDATA resources of a module, read in place.
#include <windows.h>

#include "platform/resources.hpp"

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

}  // namespace platform
