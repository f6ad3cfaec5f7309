// What the Win32 drivers of the end-to-end tests share: text between UTF-8
// and UTF-16, reading another process's control texts, starting the program
// and finding its main window, and the handshake with the script that takes
// a screenshot.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace e2e {

inline std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

inline std::wstring wide(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return w;
}

// A control's text in another process (GetWindowText does not reach edit
// controls there); "<hung>" when the process does not answer.
inline std::wstring text_of(HWND h) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return L"<hung>";
  std::wstring w(len + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(w.data()), SMTO_ABORTIFHUNG, 2000, &got);
  w.resize(got);
  return w;
}

// The process's visible top-level window that has no owner, or null.
inline HWND main_window_of(DWORD pid) {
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

struct Started {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
  DWORD started_at = 0;  // GetTickCount() when it was started
};

// CreateProcessW for a test driver. Wine's CreateProcess now and then fails
// with ERROR_INTERNAL_ERROR (1359) under load, before any of the started
// program's code has run (seen once in some hundreds of starts on a busy
// machine): that start is tried again, up to three times in all, each failure
// printed. False, with the last error printed, when it did not start.
inline bool create_process(const wchar_t* application, std::wstring command, PROCESS_INFORMATION& process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(application, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      return true;
    }
    const DWORD error = GetLastError();
    std::printf("cannot start %ls (error %lu)\n", command.c_str(), error);
    if (error != ERROR_INTERNAL_ERROR || attempt == 3) return false;
    Sleep(1000);
  }
}

// Starts `program` and waits up to 20 s for its main window. On failure it
// prints why and gives the driver's exit code: 92 the program did not start,
// 90 its window never appeared (the program is ended then); 0 otherwise.
inline int start_program(const std::wstring& program, Started& out) {
  if (!create_process(nullptr, L"\"" + program + L"\"", out.process)) return 92;
  out.started_at = GetTickCount();
  while ((out.window = main_window_of(out.process.dwProcessId)) == nullptr &&
         GetTickCount() - out.started_at < 20000) {
    if (WaitForSingleObject(out.process.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  if (out.window == nullptr) {
    DWORD code = 0;
    GetExitCodeProcess(out.process.hProcess, &code);
    std::printf("no window (process exit code %lu)\n", code);
    TerminateProcess(out.process.hProcess, 1);
    return 90;
  }
  return 0;
}

// Asks the program's window to close as a user would (the first request
// starts the fade-out; the window closes itself once faded) and waits up to
// 30 s. The driver's exit code: the program's own, or 91 when it did not end
// (it is ended then).
inline int close_and_wait(Started& program) {
  PostMessageW(program.window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(program.process.hProcess, 30000) != WAIT_OBJECT_0) {
    std::printf("still running 30 s after the close request\n");
    TerminateProcess(program.process.hProcess, 1);
    return 91;
  }
  DWORD code = 0;
  GetExitCodeProcess(program.process.hProcess, &code);
  std::printf("exit code %lu\n", code);
  CloseHandle(program.process.hThread);
  CloseHandle(program.process.hProcess);
  return static_cast<int>(code);
}

// With PATCHER_SHOT_MARKER set: makes the marker file, then waits (up to
// 20 s) for the script to make "<marker>.done" once it has its screenshot.
inline void wait_for_screenshot() {
  const char* marker = std::getenv("PATCHER_SHOT_MARKER");
  if (!marker || !*marker) return;
  std::wstring m = wide(marker);
  HANDLE f = CreateFileW(m.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  std::wstring done = m + L".done";
  DWORD start = GetTickCount();
  while (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 20000) Sleep(50);
}

}  // namespace e2e
