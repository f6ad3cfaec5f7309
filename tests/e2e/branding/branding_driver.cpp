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

#include "../driver_support.hpp"

namespace {

using e2e::text_of;
using e2e::utf8;
using e2e::wait_for_screenshot;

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: branding-driver <program.exe> <milliseconds> <panel-text-file>\n");
    return 2;
  }
  const DWORD run_ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  e2e::Started program;
  if (int failed = e2e::start_program(argv[1], program)) return failed;
  HWND window = program.window;
  const DWORD started = program.started_at;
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
  return e2e::close_and_wait(program);
}
