#include "platform/console.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.hpp"

namespace platform {

std::vector<std::string> program_arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win32::narrow(argv[i]));
  LocalFree(argv);
  return args;
}

void console_write(std::string_view utf8) {
  static HANDLE out = [] {
    // A window program started from a console has standard handles only when
    // they were redirected; otherwise it joins its parent's console.
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
      if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
      }
    }
    return h;
  }();
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(out, &mode)) {
    // A console shows UTF-16 in any code page.
    const std::wstring wide = win32::widen(utf8);
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }
}

}  // namespace platform
