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

#include "../driver_support.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: music-driver <program.exe> <milliseconds>\n");
    return 2;
  }
  const DWORD run_ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  e2e::Started program;
  if (int failed = e2e::start_program(argv[1], program)) return failed;
  PROCESS_INFORMATION& process = program.process;
  HWND window = program.window;
  const DWORD started = program.started_at;
  DWORD code = 0;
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
