// Starts a branded patcher and reports what it shows: the information
// panel's text (written as UTF-8 to a file), where the picture's client area
// and the caption bar with the window's icon lie on the screen (for a
// screenshot taken meanwhile). Then it lets the program run
// with its music, closes the window as a user would, and waits for the end.
//
//   branding-driver <program.exe> <milliseconds> <panel-text-file>
//
// With PATCHER_SHOT_MARKER set, it writes that file once the window is fully
// faded in and waits (up to 20 s) for "<marker>.done" before going on.
// Exit code: the program's own, or 90 when its window never appeared, 91
// when it did not end within 30 s of the close request.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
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

HWND find_child(HWND parent, const wchar_t* cls) {
  struct Search {
    const wchar_t* cls;
    HWND found;
  } s{cls, nullptr};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t name[64] = {};
        GetClassNameW(h, name, 64);
        if (std::wcscmp(name, s->cls) != 0) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring wide(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  return w;
}

std::wstring text_of(HWND h) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return L"<hung>";
  std::wstring w(len + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(w.data()), SMTO_ABORTIFHUNG, 2000, &got);
  w.resize(got);
  return w;
}

int alpha_of(HWND h) {
  BYTE a = 255;
  DWORD flags = 0;
  if ((GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED) && !GetLayeredWindowAttributes(h, nullptr, &a, &flags)) return -1;
  return a;
}

// The window's caption bar on the screen, where the system draws the
// window's small icon: Wine gives no other process the icon's handle
// (WM_GETICON and the class icon both come back empty), so the screenshot is
// where the icon is looked at.
void report_caption(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  POINT client{0, 0};
  ClientToScreen(window, &client);
  std::printf("caption: %ld %ld %ld %ld\n", outer.left, outer.top, outer.right - outer.left, client.y - outer.top);
}

void wait_for_screenshot() {
  const char* marker = std::getenv("PATCHER_SHOT_MARKER");
  if (!marker || !*marker) return;
  std::wstring m = wide(marker);
  HANDLE f = CreateFileW(m.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  std::wstring done = m + L".done";
  DWORD start = GetTickCount();
  while (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 20000) Sleep(50);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: branding-driver <program.exe> <milliseconds> <panel-text-file>\n");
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
  while (alpha_of(window) != 255 && GetTickCount() - started < 20000) Sleep(20);
  Sleep(300);  // the first paint after the fade

  HWND memo = find_child(window, L"Edit");
  std::string text = memo ? utf8(text_of(memo)) : "<no panel>";
  if (FILE* f = _wfopen(argv[3], L"wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  if (HWND picture = find_child(window, L"PatcherPicture")) {
    RECT r{};
    GetClientRect(picture, &r);
    POINT origin{0, 0};
    ClientToScreen(picture, &origin);
    std::printf("picture: %ld %ld %ld %ld\n", origin.x, origin.y, r.right, r.bottom);
  } else {
    std::printf("picture: none\n");
  }
  report_caption(window);
  std::fflush(stdout);
  wait_for_screenshot();

  Sleep(run_ms);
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
