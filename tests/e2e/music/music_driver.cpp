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
  std::printf("window after %lu ms\n", GetTickCount() - program.started_at);
  Sleep(run_ms);
  return e2e::close_and_wait(program);
}
