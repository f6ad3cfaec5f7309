#include "platform/library_search.hpp"

#include <windows.h>

namespace platform {

void limit_library_search() {
  // Looked up at run time: older systems without the update that brought it
  // lack the function, and the import would stop the program from starting.
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  using SetDefault = BOOL(WINAPI*)(DWORD);
  auto set_default = kernel32 == nullptr ? nullptr
                                         : reinterpret_cast<SetDefault>(reinterpret_cast<void*>(
                                               GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryW(L"");
}

}  // namespace platform
