// Drives the real patcher program through its window, as a user would, and
// checks what it shows. A console program run under Wine next to it.
//
//   window-driver main  <program.exe> <target>   the whole main path
//   window-driver demo  <program.exe> <target>   choose, back up, patch, close
//   window-driver close-fading-in <program.exe>  close while the window fades in
//   window-driver fault <program.exe> <target> <error text> [lock]
//       choosing <target> must end in the last-chance report with <error text>
//       and exit code 1; "lock" holds the target open without sharing first.
//   window-driver steps <program.exe> <step>...
//       a scenario of single steps, run in order (paths relative to the
//       driver's current folder, which the program inherits):
//         choose=<path>   press the choose button and pick <path> (cancel the
//                         dialog when <path> is empty)
//         backup          tick the backup box
//         patch           press the patch button
//         message=<text>  a message box of the window with <text> (program
//                         name as title, OK, no icon); pressed OK
//         status=<text>   the status line reads <text>
//         progress=<text> while the work started by the step before runs,
//                         the status line reads <text> with {percent}
//                         standing for a number, at least once strictly
//                         between 0 and 100 (the percentages seen are printed)
//         caption=<text>  the window's caption reads <text>
//         info=<text>     the information panel reads <text>
//         (in message=, ask-yes=, ask-no=, info= and about=, "\n" stands for a
//         line break, CR LF)
//         delete=<path>   delete a file now (between two commands)
//         drop=<path>[|<path>...]  drop these files on the window
//         try-copy=<from>><to>    copy <from> over <to> now, as another
//                         program might; whether the system lets it is
//                         printed, not checked (the script checks the outcome)
//         try-rename=<from>><to>  rename <from> to <to> now, the same way
//         texts=<choose>|<patch>|<about>|<backup>
//                         the three buttons and the check box read so
//         dialog-title=<text>  the open-file dialog of later choose= steps
//                         carries this title (the program's own by default)
//         dialog-filter=<text> ... and shows this file type (the filter's
//                         first description)
//         about=<text>    press About; a message box with <text>, pressed OK
//         shot            write $PATCHER_SHOT_MARKER and wait for a
//                         screenshot (as the main path does)
//         report=<error>  the last-chance report with <error>; exit code 1
//         close           close the window; it fades out, exit code 0
//
// With PATCHER_SHOT_MARKER set, the main path and the demo write that file
// when the window shows its final state and wait (up to 20 s) for
// "<marker>.done", so a script can take a screenshot.
//
// Exit code 0 when every check holds; each failed check is printed.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "../driver_support.hpp"

namespace {

using e2e::text_of;
using e2e::utf8;
using e2e::wait_for_screenshot;
using e2e::wide;

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::printf("FAIL: %s\n", what.c_str());
  } else {
    std::printf("ok: %s\n", what.c_str());
  }
  std::fflush(stdout);
}

void check_eq(const std::wstring& got, const std::wstring& want, const std::string& what) {
  bool ok = got == want;
  check(ok, what + (ok ? "" : " (got \"" + utf8(got) + "\", want \"" + utf8(want) + "\")"));
}

std::wstring class_of(HWND h) {
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  return name;
}

// Waits up to `ms` for `found` to give a window.
template <class F>
HWND wait_for(F found, DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND h = found()) return h;
    if (GetTickCount() - start > ms) return nullptr;
    Sleep(5);
  }
}

struct Program {
  PROCESS_INFORMATION pi{};
  HWND window = nullptr;
};

HWND find_top(DWORD pid, const wchar_t* cls, HWND owner, bool any_owner) {
  struct Search {
    DWORD pid;
    const wchar_t* cls;
    HWND owner;
    bool any_owner;
    HWND found;
  } s{pid, cls, owner, any_owner, nullptr};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD wpid = 0;
        GetWindowThreadProcessId(h, &wpid);
        if (wpid != s->pid || class_of(h) != s->cls) return TRUE;
        if (!s->any_owner && GetWindow(h, GW_OWNER) != s->owner) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND find_child(HWND parent, const wchar_t* cls, int id) {
  struct Search {
    const wchar_t* cls;
    int id;
    HWND found;
  } s{cls, id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (class_of(h) == s->cls && (s->id < 0 || GetDlgCtrlID(h) == s->id)) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND find_child_by_text(HWND parent, const wchar_t* cls, const std::wstring& text) {
  struct Search {
    const wchar_t* cls;
    const std::wstring* text;
    HWND found;
  } s{cls, &text, nullptr};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (class_of(h) == s->cls && (s->text->empty() || text_of(h) == *s->text)) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Arguments the steps mode starts the program with (window-driver steps
// <program> --arg <argument>...).
std::vector<std::wstring> program_args;

bool start(Program& p, const std::wstring& exe) {
  std::wstring cmd = L"\"" + exe + L"\"";
  for (const std::wstring& a : program_args) cmd += L" \"" + a + L"\"";
  if (!e2e::create_process(exe.c_str(), cmd, p.pi)) {
    check(false, "start the program");
    return false;
  }
  p.window = wait_for([&] { return find_top(p.pi.dwProcessId, L"PatcherWindow", nullptr, true); }, 10000);
  check(p.window != nullptr, "the main window appears");
  return p.window != nullptr;
}

DWORD wait_exit(Program& p, DWORD ms) {
  if (WaitForSingleObject(p.pi.hProcess, ms) != WAIT_OBJECT_0) return 0xFFFFFFFF;
  DWORD code = 0;
  GetExitCodeProcess(p.pi.hProcess, &code);
  return code;
}

void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

// The next message box the program shows, owned by `owner`.
HWND wait_box(Program& p, HWND owner, bool any_owner = false, DWORD ms = 10000) {
  return wait_for([&] {
    HWND h = find_top(p.pi.dwProcessId, L"#32770", owner, any_owner);
    return h && IsWindowVisible(h) && find_child(h, L"Static", 0xFFFF) ? h : nullptr;
  }, ms);
}

std::wstring box_text(HWND box) { return text_of(find_child(box, L"Static", 0xFFFF)); }

void close_box(HWND box) {
  click(find_child(box, L"Button", IDOK));
  wait_for([&] { return IsWindow(box) ? nullptr : box; }, 5000);
}

// Expects a message box with `text`, titled with the program name, OK and no icon.
void expect_message(Program& p, const std::wstring& title, const std::wstring& text, const std::string& what) {
  HWND box = wait_box(p, p.window);
  check(box != nullptr, what + ": a message box owned by the window");
  if (!box) return;
  check_eq(box_text(box), text, what + ": text");
  check_eq(text_of(box), title, what + ": title");
  HWND icon = find_child(box, L"Static", 0x440);
  DWORD_PTR hicon = 1;
  if (icon) SendMessageTimeoutW(icon, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &hicon);
  check(hicon == 0, what + ": no icon");
  HWND ok = find_child(box, L"Button", IDOK);
  check(ok && !find_child(box, L"Button", IDCANCEL), what + ": one OK button");
  close_box(box);
}

// Expects a question box with `text`, titled with the program name, Yes and No
// with No the default, and a warning icon; answers it.
void answer_question(Program& p, const std::wstring& title, const std::wstring& text, bool yes) {
  HWND box = wait_box(p, p.window);
  check(box != nullptr, "question: a message box owned by the window");
  if (!box) return;
  check_eq(box_text(box), text, "question: text");
  check_eq(text_of(box), title, "question: title");
  HWND yes_button = find_child(box, L"Button", IDYES);
  HWND no_button = find_child(box, L"Button", IDNO);
  check(yes_button && no_button && !find_child(box, L"Button", IDOK), "question: Yes and No buttons");
  auto is_default = [](HWND b) { return b && (GetWindowLongW(b, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON; };
  check(is_default(no_button) && !is_default(yes_button), "question: No is the default");
  HWND icon = find_child(box, L"Static", 0x440);
  DWORD_PTR hicon = 0;
  if (icon) SendMessageTimeoutW(icon, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &hicon);
  check(hicon != 0, "question: an icon");
  click(yes ? yes_button : no_button);
  wait_for([&] { return IsWindow(box) ? nullptr : box; }, 5000);
}

// A step's text as the program shows it: "\n" in the argument stands for a
// line break ("\r\n").
std::wstring with_line_breaks(const std::wstring& arg) {
  std::wstring out;
  for (std::size_t k = 0; k < arg.size(); ++k) {
    if (arg[k] == L'\\' && k + 1 < arg.size() && arg[k + 1] == L'n') {
      out += L"\r\n";
      ++k;
    } else {
      out += arg[k];
    }
  }
  return out;
}

// The open-file dialog: choose `path`, or cancel when it is empty.
// What the open-file dialog shows: its title, and (when not empty) the
// description of its file type.
std::wstring dialog_title = L" Пожалуйста, откройте оригинальный файл...";
std::wstring dialog_filter;

void answer_dialog(Program& p, const std::wstring& path) {
  HWND dlg = wait_for([&] {
    HWND h = find_top(p.pi.dwProcessId, L"#32770", p.window, false);
    return h && IsWindowVisible(h) && find_child(h, L"ComboBoxEx32", -1) ? h : nullptr;
  }, 10000);
  check(dlg != nullptr, "the open-file dialog appears");
  if (!dlg) return;
  check_eq(text_of(dlg), dialog_title, "dialog title");
  if (!dialog_filter.empty()) {
    // The file-type box (cmb1) shows the selected filter's description.
    HWND types = find_child(dlg, L"ComboBox", 0x470);
    check(types != nullptr, "the dialog's file-type box");
    if (types) check_eq(text_of(types), dialog_filter, "dialog file type");
  }
  if (path.empty()) {
    click(find_child(dlg, L"Button", IDCANCEL));
  } else {
    HWND combo = find_child(dlg, L"ComboBoxEx32", -1);
    HWND edit = combo ? find_child(combo, L"Edit", -1) : nullptr;
    check(edit != nullptr, "dialog file-name field");
    if (edit) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    click(find_child(dlg, L"Button", IDOK));
  }
  wait_for([&] { return IsWindow(dlg) ? nullptr : dlg; }, 5000);
}

struct Expected {
  const wchar_t* cls;
  const wchar_t* text;  // nullptr: any
  RECT rect;            // left, top, width, height
};

RECT place_of(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string rect_text(RECT r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "x" +
         std::to_string(r.bottom);
}

void check_layout(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  check(client.right == 337 && client.bottom == 393, "client area 337 x 393 (" + rect_text(client) + ")");

  // Centred on the (only) monitor.
  RECT wr;
  GetWindowRect(window, &wr);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  int cx = (wr.left + wr.right) / 2, cy = (wr.top + wr.bottom) / 2;
  check(std::abs(cx - sw / 2) <= 1 && std::abs(cy - sh / 2) <= 1, "window centred on the screen");

  // The sizing border answers as a plain border.
  DWORD_PTR hit = 0;
  SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(wr.right - 2, cy), SMTO_ABORTIFHUNG, 2000, &hit);
  check(hit != HTRIGHT && hit != HTBOTTOMRIGHT, "no sizing at the right border");

  HWND panel = find_child(window, L"PatcherPanel", -1);
  check(panel && GetParent(panel) == window, "panel on the window");
  if (!panel) return;
  RECT pr = place_of(panel);
  check(pr.left == 0 && pr.top == 0 && pr.right == 337 && pr.bottom == 393, "panel 0,0 337x393 (" + rect_text(pr) + ")");

  const Expected table[] = {
      {L"Static", nullptr, {194, 366, 132, 22}},
      {L"Edit", nullptr, {5, 237, 320, 89}},
      {L"Button", L"Выбрать файл", {5, 335, 105, 22}},
      {L"Button", L"Патчить!", {110, 335, 110, 22}},
      {L"Button", L"О программе...", {220, 335, 105, 22}},
      {L"Button", L"Создать резервную копию файла", {4, 362, 190, 22}},
      {L"PatcherPicture", nullptr, {5, 5, 320, 224}},
  };
  for (const Expected& e : table) {
    HWND h = find_child_by_text(panel, e.cls, e.text ? e.text : L"");
    std::string name = utf8(e.cls) + (e.text ? " \"" + utf8(e.text) + "\"" : "");
    check(h && GetParent(h) == panel, name + " on the panel");
    if (!h) continue;
    RECT r = place_of(h);
    check(EqualRect(&r, &e.rect), name + " at " + rect_text(e.rect) + " (is " + rect_text(r) + ")");
  }
  HWND memo = find_child(panel, L"Edit", -1);
  LONG style = memo ? GetWindowLongW(memo, GWL_STYLE) : 0;
  check((style & ES_MULTILINE) && (style & ES_READONLY) && (style & WS_VSCROLL) && !(style & ES_AUTOHSCROLL),
        "memo: multi-line, read-only, vertical scroll bar, wrapping");
  HWND check_box = find_child_by_text(panel, L"Button", L"Создать резервную копию файла");
  check(check_box && (GetWindowLongW(check_box, GWL_STYLE) & 0xF) == BS_AUTOCHECKBOX, "backup box is a check box");
}

// Counts the pixels of exactly `rgb` in the window `h` as the screen shows it.
int pixels_of_color(HWND h, COLORREF rgb) {
  RECT r;
  GetWindowRect(h, &r);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  int w = r.right - r.left, ht = r.bottom - r.top;
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, ht);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, ht, screen, r.left, r.top, SRCCOPY);
  int n = 0;
  for (int y = 0; y < ht; ++y)
    for (int x = 0; x < w; ++x)
      if (GetPixel(mem, x, y) == rgb) ++n;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return n;
}

// The window's alpha, or 255 when it is not layered.
// The window's alpha, or -1 once the window is gone: a window destroyed while
// we look has no style bits left and would otherwise read as opaque.
int alpha_of(HWND h) {
  const LONG ex = GetWindowLongW(h, GWL_EXSTYLE);
  BYTE a = 255;
  DWORD flags = 0;
  if ((ex & WS_EX_LAYERED) && !GetLayeredWindowAttributes(h, nullptr, &a, &flags)) return -1;
  if (!IsWindow(h)) return -1;
  return a;
}

std::wstring file_name_of(const std::wstring& path) {
  auto cut = path.find_last_of(L":\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring stem_of(const std::wstring& name) {
  auto dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring full_path(const std::wstring& path) {
  wchar_t buf[4096];
  DWORD n = GetFullPathNameW(path.c_str(), 4096, buf, nullptr);
  return std::wstring(buf, n);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HWND focus_of(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void press(WORD key, bool shift = false) {
  std::vector<INPUT> in;
  auto add = [&](WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  if (shift) add(VK_SHIFT, false);
  add(key, false);
  add(key, true);
  if (shift) add(VK_SHIFT, true);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  Sleep(150);
}

// Tab moves between the controls; Space and Enter press the focused button.
// The patch button is disabled by now, so Tab passes over it.
void check_keyboard(Program& p, const std::wstring& name, HWND memo, HWND choose, HWND about, HWND backup) {
  SetForegroundWindow(p.window);
  wait_for([&] { return GetForegroundWindow() == p.window ? p.window : nullptr; }, 3000);
  Sleep(200);
  HWND start = focus_of(p.window);
  check(start == memo || start == choose || start == about || start == backup,
        "a control of the window has the focus");
  // Walk to the choose button.
  for (int i = 0; i < 4 && focus_of(p.window) != choose; ++i) press(VK_TAB);
  check(focus_of(p.window) == choose, "Tab reaches the choose button");
  press(VK_TAB);
  check(focus_of(p.window) == about, "Tab skips the disabled patch button to About");
  press(VK_SPACE);
  HWND box = wait_box(p, p.window, false, 5000);
  check(box != nullptr, "Space on About shows the About box");
  if (box) close_box(box);
  wait_for([&] { return focus_of(p.window) == about ? about : nullptr; }, 2000);
  check(focus_of(p.window) == about, "the focus comes back to About after the box");
  press(VK_TAB, true);
  check(focus_of(p.window) == choose, "Shift+Tab goes back to the choose button");
  press(VK_RETURN);
  answer_dialog(p, L"");
  expect_message(p, name, L"Выберите оригинальный файл!", "Enter on the choose button, then cancel");
}

int run_main(const std::wstring& exe, const std::wstring& target_arg) {
  const std::wstring program = full_path(exe);
  const std::wstring target = full_path(target_arg);
  const std::wstring name = stem_of(file_name_of(program));
  const std::wstring self_copy = program + L"_backup";
  Program p;
  if (!start(p, program)) return 1;
  HWND w = p.window;

  // The fade-in: seen below 255 while the window is new, then opaque.
  int lowest = 256;
  DWORD t0 = GetTickCount();
  while (GetTickCount() - t0 < 10000) {
    int a = alpha_of(w);
    if (a >= 0 && a < lowest) lowest = a;
    if (a == 255 && IsWindowVisible(w)) break;
    Sleep(1);
  }
  check(lowest < 255, "the window fades in (lowest alpha seen: " + std::to_string(lowest) + ")");
  check(alpha_of(w) == 255 && IsWindowVisible(w), "the window is opaque and shown after the fade-in");

  check_eq(text_of(w), name, "caption is the program name");
  check_layout(w);
  HWND panel = find_child(w, L"PatcherPanel", -1);
  HWND memo = find_child(panel, L"Edit", -1);
  HWND status = find_child(panel, L"Static", -1);
  HWND choose = find_child_by_text(panel, L"Button", L"Выбрать файл");
  HWND patch = find_child_by_text(panel, L"Button", L"Патчить!");
  HWND about = find_child_by_text(panel, L"Button", L"О программе...");
  HWND backup = find_child_by_text(panel, L"Button", L"Создать резервную копию файла");
  if (!memo || !status || !choose || !patch || !about || !backup) return 1;

  // The generated information lines (no companion .txt here).
  WIN32_FILE_ATTRIBUTE_DATA fa{};
  GetFileAttributesExW(program.c_str(), GetFileExInfoStandard, &fa);
  std::wstring info = text_of(memo);
  std::wstring head = L" Патч создан программой Brackmoor Tarnwell!\r\n\r\n Параметры:\r\n Дата создания патча: ";
  std::wstring tail = L"    \r\n Размер патча: " + std::to_wstring(static_cast<long>(fa.nFileSizeLow)) +
                      L" байт\r\n Имя патча: " + name + L".exe";
  check(info.rfind(head, 0) == 0 && info.size() > head.size() + tail.size() &&
            info.compare(info.size() - tail.size(), tail.size(), tail) == 0,
        "information panel: the five generated lines (got \"" + utf8(info) + "\")");
  check_eq(text_of(status), L"     Статус: ожидание...", "first status text");
  check(IsWindowEnabled(patch), "patch button enabled at start");

  // Patch before choosing, then a cancelled choice.
  click(patch);
  expect_message(p, name, L"Выберите оригинальный файл!", "patch with no file");
  click(choose);
  answer_dialog(p, L"");
  expect_message(p, name, L"Выберите оригинальный файл!", "choice cancelled");

  // Choose the target: blue status.
  click(choose);
  answer_dialog(p, target);
  HWND blue = wait_for([&] { return text_of(status) == L"     Статус: файл выбран!" ? status : nullptr; }, 10000);
  check(blue != nullptr, "status: file chosen");
  check(!exists(self_copy), "no copy of the program made beside it");
  Sleep(200);
  check(pixels_of_color(status, RGB(0, 0, 255)) > 20, "status text drawn in blue");

  // Tick the backup box and patch.
  click(backup);
  wait_for([&] { return SendMessageW(backup, BM_GETCHECK, 0, 0) == BST_CHECKED ? backup : nullptr; }, 5000);
  check(SendMessageW(backup, BM_GETCHECK, 0, 0) == BST_CHECKED, "backup box ticked");
  click(patch);
  expect_message(p, name, L"Создана резервная копия файла: " + file_name_of(target) + L"_backup", "backup made");
  expect_message(p, name, L"Операция завершена!", "operation completed");
  check_eq(text_of(status), L"     Статус: выполнено!", "status: done");
  Sleep(200);
  check(pixels_of_color(status, RGB(0, 128, 0)) > 20, "status text drawn in green");
  check(!IsWindowEnabled(patch), "patch button disabled after patching");
  check(!exists(self_copy), "still no copy of the program beside it after patching");

  // About.
  click(about);
  HWND box = wait_box(p, w);
  std::wstring about_text = box ? box_text(box) : L"";
  check(about_text.rfind(L"Патч создан программой\r\nBrackmoor Tarnwell версия 1.0.2\r\n\r\nНаш сайт: ", 0) == 0 &&
            about_text.find(L"\r\nФорум: ") != std::wstring::npos && about_text.size() > 8 &&
            about_text.compare(about_text.size() - 7, 7, L"/forum/") == 0,
        "About text (got \"" + utf8(about_text) + "\")");
  if (box) {
    check_eq(text_of(box), name, "About box title");
    close_box(box);
  }

  check_keyboard(p, name, memo, choose, about, backup);
  wait_for_screenshot();

  // Close: refused at first, the window fades out and the program ends with 0.
  PostMessageW(w, WM_CLOSE, 0, 0);
  int seen_below = 256;
  DWORD c0 = GetTickCount();
  while (IsWindow(w) && GetTickCount() - c0 < 10000) {
    int a = alpha_of(w);
    if (a >= 0 && a < 255 && seen_below == 256) {
      seen_below = a;
      // The close query has run: nothing beside the program while the window fades.
      check(!exists(self_copy), "no copy of the program once the close query ran");
    }
    Sleep(1);
  }
  check(seen_below < 255, "the window faded out before closing (first faded alpha: " + std::to_string(seen_below) + ")");
  DWORD code = wait_exit(p, 10000);
  check(code == 0, "exit code 0 (got " + std::to_string(code) + ")");
  return failures == 0 ? 0 : 1;
}

// Checks the last-chance report with `error` and that the program then ends
// with exit code 1.
void expect_report(Program& p, const std::wstring& program, const std::wstring& error) {
  HWND box = wait_box(p, nullptr, true);
  check(box != nullptr, "the last-chance report appears");
  if (!box) {
    TerminateProcess(p.pi.hProcess, 99);
    return;
  }
  std::wstring text = box_text(box);
  std::wstring head = L"Exception EInOutError in module " + file_name_of(program) + L" at ";
  std::wstring tail = L".\n" + error + L".";
  check(text.rfind(head, 0) == 0 && text.size() == head.size() + 16 + tail.size() &&
            text.compare(text.size() - tail.size(), tail.size(), tail) == 0,
        "report text (got \"" + utf8(text) + "\")");
  check((GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "the report is system-modal (topmost)");
  close_box(box);
  DWORD code = wait_exit(p, 10000);
  check(code == 1, "exit code 1 after the report (got " + std::to_string(code) + ")");
}

int run_fault(const std::wstring& exe, const std::wstring& target_arg, const std::wstring& error, bool lock) {
  const std::wstring program = full_path(exe);
  const std::wstring target = full_path(target_arg);
  Program p;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (lock) {
    held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    check(held != INVALID_HANDLE_VALUE, "target held open without sharing");
  }
  if (!start(p, program)) return 1;
  // Shown only once start-up is over and every control is in place.
  wait_for([&] { return IsWindowVisible(p.window) ? p.window : nullptr; }, 10000);
  HWND choose = find_child_by_text(find_child(p.window, L"PatcherPanel", -1), L"Button", L"Выбрать файл");
  check(choose != nullptr, "the choose button");
  if (!choose) return 1;
  click(choose);
  answer_dialog(p, target);
  expect_report(p, program, error);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return failures == 0 ? 0 : 1;
}

// A close request while the window still fades in: the fade turns round, the
// window fades out from where it stood and the program ends with 0.
// A busy machine can keep the driver from looking while the whole fade-in
// runs: then the program is ended and started again, up to three times.
int run_close_during_fade_in(const std::wstring& exe) {
  Program p;
  HWND w = nullptr;
  int at_close = -1;
  DWORD t0 = 0;
  for (int attempt = 0; attempt < 3 && at_close < 0; ++attempt) {
    if (attempt > 0) {
      TerminateProcess(p.pi.hProcess, 99);
      WaitForSingleObject(p.pi.hProcess, 5000);
      std::printf("note: the fade-in ended before the driver looked; starting again\n");
      p = Program{};
    }
    if (!start(p, full_path(exe))) return 1;
    w = p.window;
    t0 = GetTickCount();
    while (GetTickCount() - t0 < 10000) {
      int a = IsWindowVisible(w) ? alpha_of(w) : -1;
      if (a >= 50 && a <= 200) {
        PostMessageW(w, WM_CLOSE, 0, 0);
        at_close = a;
        break;
      }
      if (a == 255) break;
      Sleep(1);
    }
  }
  check(at_close >= 0, "a close request while the window fades in (alpha " + std::to_string(at_close) + ")");
  if (at_close < 0) {
    TerminateProcess(p.pi.hProcess, 99);
    return 1;
  }
  int highest = 0;
  while (IsWindow(w)) {
    int a = alpha_of(w);
    if (a > highest) highest = a;
    if (WaitForSingleObject(p.pi.hProcess, 1) == WAIT_OBJECT_0) break;
    if (GetTickCount() - t0 > 15000) break;
  }
  check(highest <= at_close + 5, "the fade-in stopped at the close request (highest alpha after it: " +
                                     std::to_string(highest) + ")");
  DWORD code = wait_exit(p, 10000);
  check(code == 0, "the window faded out and the program ended with exit code 0 (got " + std::to_string(code) + ")");
  if (code != 0) TerminateProcess(p.pi.hProcess, 99);
  return failures == 0 ? 0 : 1;
}

// The README's demo: choose the target, tick the backup box, patch, show the
// result for a screenshot, close. Prints what the program said.
int run_demo(const std::wstring& exe, const std::wstring& target_arg) {
  const std::wstring program = full_path(exe);
  Program p;
  if (!start(p, program)) return 1;
  wait_for([&] { return IsWindowVisible(p.window) && alpha_of(p.window) == 255 ? p.window : nullptr; }, 10000);
  HWND panel = find_child(p.window, L"PatcherPanel", -1);
  HWND choose = find_child_by_text(panel, L"Button", L"Выбрать файл");
  HWND patch = find_child_by_text(panel, L"Button", L"Патчить!");
  HWND backup = find_child_by_text(panel, L"Button", L"Создать резервную копию файла");
  HWND status = find_child(panel, L"Static", -1);
  if (!choose || !patch || !backup || !status) return 1;
  std::printf("demo: choosing %s\n", utf8(full_path(target_arg)).c_str());
  click(choose);
  answer_dialog(p, full_path(target_arg));
  wait_for([&] { return text_of(status) == L"     Статус: файл выбран!" ? status : nullptr; }, 10000);
  click(backup);
  Sleep(200);
  click(patch);
  for (int i = 0; i < 2; ++i) {
    HWND box = wait_box(p, p.window);
    if (!box) break;
    std::printf("demo: the program says \"%s\"\n", utf8(box_text(box)).c_str());
    close_box(box);
  }
  std::printf("demo: status line \"%s\"\n", utf8(text_of(status)).c_str());
  wait_for_screenshot();
  PostMessageW(p.window, WM_CLOSE, 0, 0);
  DWORD code = wait_exit(p, 15000);
  std::printf("demo: the program ended with exit code %lu\n", static_cast<unsigned long>(code));
  return code == 0 ? 0 : 1;
}

// The child of `parent` of class `cls` whose top-left corner is at (x, y):
// the controls found by their place, whatever language they speak.
HWND find_child_at(HWND parent, const wchar_t* cls, int x, int y) {
  struct Search {
    const wchar_t* cls;
    int x, y;
    HWND found;
  } s{cls, x, y, nullptr};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        const RECT r = place_of(h);
        if (class_of(h) == s->cls && r.left == s->x && r.top == s->y) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Drops files ('|' between paths) on the window as the shell does: a
// WM_DROPFILES message whose handle is a DROPFILES block with the paths. The
// block must be the program's own memory (the shell makes it inside the
// program's process): it is written there, as fixed memory, whose handle is
// its address.
void drop_files(Program& p, const std::wstring& list) {
  std::vector<std::wstring> paths;
  for (std::size_t from = 0;;) {
    const std::size_t bar = list.find(L'|', from);
    paths.push_back(full_path(list.substr(from, bar - from)));
    if (bar == std::wstring::npos) break;
    from = bar + 1;
  }
  std::vector<char> block(sizeof(DROPFILES));
  auto* drop = reinterpret_cast<DROPFILES*>(block.data());
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  for (const std::wstring& path : paths) {
    const char* units = reinterpret_cast<const char*>(path.c_str());
    block.insert(block.end(), units, units + (path.size() + 1) * sizeof(wchar_t));
  }
  block.insert(block.end(), sizeof(wchar_t), 0);
  void* there = VirtualAllocEx(p.pi.hProcess, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  check(there != nullptr && WriteProcessMemory(p.pi.hProcess, there, block.data(), block.size(), nullptr),
        "the dropped files' block in the program");
  check(PostMessageW(p.window, WM_DROPFILES, reinterpret_cast<WPARAM>(there), 0) != 0, "drop " + utf8(list));
}

// Watches the status line while a work runs: the texts of the form `pattern`
// ({percent} a whole number) it shows until it shows another text, after at
// least one such (or 60 s). One percentage strictly between 0 and 100 shows
// that the line follows the work, not only its start and end.
void check_progress(HWND status, const std::wstring& pattern) {
  const std::wstring mark = L"{percent}";
  const std::size_t at = pattern.find(mark);
  const std::wstring before = pattern.substr(0, at), after = pattern.substr(at + mark.size());
  std::vector<int> seen;
  std::wstring then;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    const std::wstring text = text_of(status);
    const bool framed = text.size() > before.size() + after.size() && text.starts_with(before) && text.ends_with(after);
    const std::wstring number = framed ? text.substr(before.size(), text.size() - before.size() - after.size()) : L"";
    if (!number.empty() && number.size() <= 3 && std::all_of(number.begin(), number.end(), iswdigit)) {
      const int percent = std::stoi(number);
      if (seen.empty() || seen.back() != percent) seen.push_back(percent);
    } else if (!seen.empty() && !text.starts_with(before)) {  // a text read while it changes is passed over
      then = text;
      break;
    }
    Sleep(1);
  }
  std::printf("  percentages seen:");
  for (int percent : seen) std::printf(" %d", percent);
  std::printf("; then \"%s\"\n", utf8(then).c_str());
  check(std::any_of(seen.begin(), seen.end(), [](int percent) { return percent > 0 && percent < 100; }),
        "the status line shows the percentage while the work runs");
  check(std::is_sorted(seen.begin(), seen.end()), "the percentage only grows");
}

int run_steps(const std::wstring& exe, int count, wchar_t** steps) {
  const std::wstring program = full_path(exe);
  const std::wstring name = stem_of(file_name_of(program));
  Program p;
  if (!start(p, program)) return 1;
  wait_for([&] { return IsWindowVisible(p.window) ? p.window : nullptr; }, 10000);
  HWND panel = find_child(p.window, L"PatcherPanel", -1);
  HWND status = find_child(panel, L"Static", -1);
  HWND memo = find_child(panel, L"Edit", -1);
  HWND choose = find_child_at(panel, L"Button", 5, 335);
  HWND patch = find_child_at(panel, L"Button", 110, 335);
  HWND about = find_child_at(panel, L"Button", 220, 335);
  HWND backup = find_child_at(panel, L"Button", 4, 362);
  check(status && memo && choose && patch && about && backup, "the window's controls");
  if (!status || !memo || !choose || !patch || !about || !backup) {
    TerminateProcess(p.pi.hProcess, 99);
    return 1;
  }
  bool ended = false;
  for (int i = 0; i < count && !ended; ++i) {
    const std::wstring step = steps[i];
    const std::size_t eq = step.find(L'=');
    const std::wstring verb = step.substr(0, eq);
    const std::wstring arg = eq == std::wstring::npos ? L"" : step.substr(eq + 1);
    std::printf("step: %s\n", utf8(step).c_str());
    if (verb == L"choose") {
      click(choose);
      answer_dialog(p, arg.empty() ? L"" : full_path(arg));  // empty: the dialog cancelled
    } else if (verb == L"backup") {
      click(backup);
      wait_for([&] { return SendMessageW(backup, BM_GETCHECK, 0, 0) == BST_CHECKED ? backup : nullptr; }, 5000);
      check(SendMessageW(backup, BM_GETCHECK, 0, 0) == BST_CHECKED, "backup box ticked");
    } else if (verb == L"patch") {
      click(patch);
    } else if (verb == L"message") {
      expect_message(p, name, with_line_breaks(arg), "message");
    } else if (verb == L"ask-yes" || verb == L"ask-no") {
      answer_question(p, name, with_line_breaks(arg), verb == L"ask-yes");
    } else if (verb == L"patch-enabled") {
      check((IsWindowEnabled(patch) != 0) == (arg == L"1"), "patch button enabled: " + utf8(arg));
    } else if (verb == L"colour") {
      const COLORREF rgb = RGB(std::wcstoul(arg.substr(0, 2).c_str(), nullptr, 16),
                               std::wcstoul(arg.substr(2, 2).c_str(), nullptr, 16),
                               std::wcstoul(arg.substr(4, 2).c_str(), nullptr, 16));
      wait_for([&] { return pixels_of_color(status, rgb) > 0 ? status : nullptr; }, 5000);
      check(pixels_of_color(status, rgb) > 0, "status line drawn in " + utf8(arg));
    } else if (verb == L"status") {
      wait_for([&] { return text_of(status) == arg ? status : nullptr; }, 10000);
      check_eq(text_of(status), arg, "status line");
    } else if (verb == L"progress") {
      check_progress(status, arg);
    } else if (verb == L"caption") {
      check_eq(text_of(p.window), arg, "caption");
    } else if (verb == L"info") {
      check_eq(text_of(memo), with_line_breaks(arg), "information panel");
    } else if (verb == L"delete") {
      check(DeleteFileW(full_path(arg).c_str()) != 0, "delete " + utf8(arg));
    } else if (verb == L"drop") {
      drop_files(p, arg);
    } else if (verb == L"try-copy" || verb == L"try-rename") {
      const std::size_t arrow = arg.find(L'>');
      const std::wstring from = full_path(arg.substr(0, arrow)), to = full_path(arg.substr(arrow + 1));
      const BOOL done = verb == L"try-copy" ? CopyFileW(from.c_str(), to.c_str(), FALSE)
                                            : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
      std::printf("  %s: %s (error %lu)\n", utf8(verb).c_str(), done ? "done" : "refused", done ? 0ul : GetLastError());
    } else if (verb == L"texts") {
      std::wstring rest = arg;
      for (HWND control : {choose, patch, about, backup}) {
        const std::size_t bar = rest.find(L'|');
        check_eq(text_of(control), rest.substr(0, bar), "control text");
        rest = bar == std::wstring::npos ? L"" : rest.substr(bar + 1);
      }
    } else if (verb == L"dialog-title") {
      dialog_title = arg;
    } else if (verb == L"dialog-filter") {
      dialog_filter = arg;
    } else if (verb == L"about") {
      click(about);
      expect_message(p, name, with_line_breaks(arg), "About box");
    } else if (verb == L"shot") {
      wait_for_screenshot();
    } else if (verb == L"report") {
      expect_report(p, program, arg);
      ended = true;
    } else if (verb == L"close") {
      PostMessageW(p.window, WM_CLOSE, 0, 0);
      DWORD code = wait_exit(p, 15000);
      check(code == 0, "the window fades out and the program ends with exit code 0 (got " + std::to_string(code) + ")");
      ended = true;
    } else {
      check(false, "unknown step " + utf8(step));
    }
  }
  if (!ended) {
    check(false, "the scenario ends with close or report=");
    TerminateProcess(p.pi.hProcess, 99);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring(argv[1]) == L"main") return run_main(argv[2], argv[3]);
  if (argc >= 3 && std::wstring(argv[1]) == L"close-fading-in") return run_close_during_fade_in(argv[2]);
  if (argc >= 4 && std::wstring(argv[1]) == L"demo") return run_demo(argv[2], argv[3]);
  if (argc >= 5 && std::wstring(argv[1]) == L"fault")
    return run_fault(argv[2], argv[3], argv[4], argc >= 6 && std::wstring(argv[5]) == L"lock");
  if (argc >= 3 && std::wstring(argv[1]) == L"steps") {
    int first = 3;
    while (first + 1 < argc && std::wstring(argv[first]) == L"--arg") {
      program_args.push_back(argv[first + 1]);
      first += 2;
    }
    return run_steps(argv[2], argc - first, argv + first);
  }
  if (argc == 3 && std::wstring(argv[1]) == L"path") {
    // The full Windows path of a file, as the program's messages show it.
    std::printf("%s\n", utf8(full_path(argv[2])).c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: window-driver main <program> <target> | fault <program> <target> <error> [lock]\n"
               "       window-driver steps <program> <step>...\n"
               "steps: choose=FILE backup patch message=TEXT ask-yes=TEXT ask-no=TEXT status=TEXT colour=RRGGBB\n"
               "       progress=TEXT patch-enabled=0|1 caption=TEXT info=TEXT delete=FILE report=ERROR close\n"
               "       try-copy=FROM>TO try-rename=FROM>TO\n"
               "       texts=CHOOSE|PATCH|ABOUT|BACKUP dialog-title=TEXT dialog-filter=TEXT about=TEXT shot\n");
  return 2;
}
