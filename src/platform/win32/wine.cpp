// Wine's own exports, looked up at run time: Windows has none of them.
#include "platform/win32/wine.hpp"

#include <windows.h>

#include <vector>

namespace platform::win32 {
namespace {

// Wine's code page for Unix names (CP_UNIXCP): the one it converts a Unix
// program's UTF-16 arguments back into.
constexpr UINT UNIX_CODE_PAGE = 65010;

using UnixFileName = char*(CDECL*)(LPCWSTR);
using DosFileName = WCHAR*(CDECL*)(LPCSTR);

template <class Function>
Function kernel32_export(const char* name) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

}  // namespace

bool under_wine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

std::optional<std::wstring> unix_file_name(std::wstring_view path) {
  static const auto to_unix = kernel32_export<UnixFileName>("wine_get_unix_file_name");
  if (to_unix == nullptr) return std::nullopt;
  const std::wstring terminated(path);
  char* name = to_unix(terminated.c_str());  // from the process heap
  if (name == nullptr) return std::nullopt;
  std::optional<std::wstring> wide;
  const int units = MultiByteToWideChar(UNIX_CODE_PAGE, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (units > 0) {
    std::vector<wchar_t> buf(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(UNIX_CODE_PAGE, MB_ERR_INVALID_CHARS, name, -1, buf.data(), units) == units) {
      wide.emplace(buf.data(), static_cast<std::size_t>(units - 1));
    }
  }
  HeapFree(GetProcessHeap(), 0, name);
  return wide;
}

std::optional<std::wstring> dos_file_name(const char* unix_path) {
  static const auto to_dos = kernel32_export<DosFileName>("wine_get_dos_file_name");
  if (to_dos == nullptr) return std::nullopt;
  WCHAR* name = to_dos(unix_path);  // from the process heap
  if (name == nullptr) return std::nullopt;
  std::wstring wide(name);
  HeapFree(GetProcessHeap(), 0, name);
  return wide;
}

}  // namespace platform::win32
