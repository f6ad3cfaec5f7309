// Starts the real patcher program, lets it run with its music for a while,
// asks its window to close as a user would, and reports how it ended.
//
//   music-driver <program.exe> <milliseconds>
//
// Exit code: the program's own exit code, or 90 when its window never
// appeared, 91 when it did not end within 30 s of the close request.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND main_window_of(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } s{pid, nullptr};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner_pid = 0;
        GetWindowThreadProcessId(h, &owner_pid);
        if (owner_pid != s->pid || !IsWindowVisible(h) || GetWindow(h, GW_OWNER) != nullptr) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: music-driver <program.exe> <milliseconds>\n");
    return 2;
  }
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  const DWORD run_ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 92;
  }
  HWND window = nullptr;
  const DWORD started = GetTickCount();
  while ((window = main_window_of(process.dwProcessId)) == nullptr && GetTickCount() - started < 20000) {
    if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  DWORD code = 0;
  if (window == nullptr) {
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("no window (process exit code %lu)\n", code);
    TerminateProcess(process.hProcess, 1);
    return 90;
  }
  std::printf("window after %lu ms\n", GetTickCount() - started);
  Sleep(run_ms);
  // The first close request starts the fade-out; the window closes itself
  // once faded.
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    std::printf("still running 30 s after the close request\n");
    TerminateProcess(process.hProcess, 1);
    return 91;
  }
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit code %lu\n", code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
