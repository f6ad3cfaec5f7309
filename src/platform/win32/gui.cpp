// The GUI layer over the Win32 W functions. Every control is a system window
// whose GWLP_USERDATA points back at its Control; one window procedure serves
// the top-level window, the panel and the picture, and routes the children's
// notifications (clicks, colours) to their controls. Every handler runs
// through `dispatch`, so no exception crosses the system's callback.
#include "platform/gui.hpp"

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include <vector>

#include "platform/win32/wide.hpp"

namespace platform::gui {

using win32::narrow;
using win32::widen;

// The kind decides which messages window_proc handles for a control; push buttons and check boxes
// are both system BUTTON windows, told apart only here.
enum class Kind { window, panel, label, memo, button, check_box, picture };

// The system handles and settings behind one control; the font, the picture's brush and the
// picture's bitmap are deleted by the Control destructor.
struct Control::Native {
  Kind kind;
  HWND hwnd = nullptr;
  HFONT hfont = nullptr;
  Font font;
  Color text_color = SYSTEM_TEXT_COLOR;
  bool button_face_background = false;
  HBRUSH picture_brush = nullptr;     // picture only
  HBITMAP picture_bitmap = nullptr;   // picture only
  bool resizing_blocked = false;      // window only
  HWND last_focus = nullptr;          // window only: the control to give the focus back to
  Control* control = nullptr;
};

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"PatcherWindow";
constexpr wchar_t PANEL_CLASS[] = L"PatcherPanel";
constexpr wchar_t PICTURE_CLASS[] = L"PatcherPicture";
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD WINDOW_EX_STYLE = WS_EX_CONTROLPARENT;

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

// Zero until adopt or Window::create stores the pointer, so messages sent while a window is being
// created find no control and take the default paths.
Control* control_of(HWND hwnd) {
  return hwnd ? reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) : nullptr;
}

// The running timers by id; WM_TIMER carries only the id.
std::vector<Timer*>& timers_by_id() {
  // Slot i holds the timer with id i + 1; slots are never reused, and a destroyed timer leaves a
  // null.
  static std::vector<Timer*> timers;
  return timers;
}

COLORREF colorref(Color rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A child's colours: the text colour it was given, on button face.
LRESULT child_colors(HWND child, HDC dc) {
  Control* c = control_of(child);
  // A child with no control behind it gets no colours set and 0 back.
  if (!c) return 0;
  Control::Native& n = c->native();
  SetTextColor(dc, n.text_color == SYSTEM_TEXT_COLOR ? GetSysColor(COLOR_WINDOWTEXT)
                                                     : colorref(n.text_color));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  // A system colour brush belongs to the system, so nothing has to delete it after painting.
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void on_command(WPARAM wparam, LPARAM lparam) {
  Control* c = control_of(reinterpret_cast<HWND>(lparam));
  // Only push buttons raise on_click; a check box, also a BUTTON window, toggles itself and is
  // ignored here.
  if (!c || c->native().kind != Kind::button || HIWORD(wparam) != BN_CLICKED) return;
  Button& b = static_cast<Button&>(*c);
  dispatch(b.on_click);
}

void on_timer(WPARAM id) {
  auto& timers = timers_by_id();
  // Ids start at 1, so 0, ids past the list and slots of destroyed timers are dropped; id 3 reads
  // slot 2.
  if (id == 0 || id > timers.size() || !timers[id - 1]) return;
  timers[id - 1]->tick();
}

void on_close(Window& w) {
  bool accept = true;
  dispatch([&] {
    if (w.on_close_query) w.on_close_query(accept);
  });
  if (accept && !w.closed()) {
    w.close_accepted();
    PostQuitMessage(0);
  }
}

void grey_size_command(HMENU menu) {
  if (menu) EnableMenuItem(menu, SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
}

// The paths of the files dropped on the window, handed on once the drop's
// memory is released.
void on_drop(Window& w, HDROP drop) {
  std::vector<std::string> paths;
  // 0xFFFFFFFF as the index asks for the number of files; a null buffer then asks for one path's
  // length without its terminator.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // One wide char more for the terminator; the copied count then trims it, so a path of 12 chars
    // gets a 13-char buffer cut back to 12.
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    const UINT n = DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
    path.resize(n);
    paths.push_back(narrow(path));
  }
  DragFinish(drop);
  if (w.on_files_dropped) dispatch([&] { w.on_files_dropped(paths); });
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Control* self = control_of(hwnd);
  switch (msg) {
    case WM_COMMAND:
      // A zero lparam means a menu or accelerator command, which goes to the default procedure.
      if (lparam) {
        on_command(wparam, lparam);
        return 0;
      }
      break;
    // Labels send WM_CTLCOLORSTATIC, and buttons and check boxes send WM_CTLCOLORBTN; each gets
    // the colours child_colors sets.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return child_colors(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam));
    // An edit child is recoloured only after set_button_face_background; otherwise the default
    // procedure picks its colours.
    case WM_CTLCOLOREDIT: {
      Control* c = control_of(reinterpret_cast<HWND>(lparam));
      if (c && c->native().button_face_background)
        return child_colors(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam));
      break;
    }
    case WM_TIMER:
      on_timer(wparam);
      return 0;
    case WM_ERASEBKGND:
      if (self && self->native().kind == Kind::picture && self->native().picture_brush) {
        RECT r;
        GetClientRect(hwnd, &r);
        // The brush's origin is the client area's top-left corner.
        SetBrushOrgEx(reinterpret_cast<HDC>(wparam), 0, 0, nullptr);
        // Returning 1 tells the system the background is done, so the class's button-face brush
        // does not paint over the tiled bitmap.
        FillRect(reinterpret_cast<HDC>(wparam), &r, self->native().picture_brush);
        return 1;
      }
      break;
    case WM_PAINT:
      // A panel paints only a raised inner edge around its client area; the class brush has
      // already filled the inside.
      if (self && self->native().kind == Kind::panel) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        EndPaint(hwnd, &ps);
        return 0;
      }
      break;
    case WM_DROPFILES:
      if (self && self->native().kind == Kind::window) {
        on_drop(static_cast<Window&>(*self), reinterpret_cast<HDROP>(wparam));
        return 0;
      }
      break;
    case WM_CLOSE:
      if (self && self->native().kind == Kind::window) {
        on_close(static_cast<Window&>(*self));
        return 0;
      }
      break;
    case WM_NEXTDLGCTL: {
      // A multi-line edit asks its parent to move the focus on Tab, as in a dialog.
      HWND top = GetAncestor(hwnd, GA_ROOT);
      // A nonzero LOWORD(lparam) means wparam is the window to focus; otherwise a nonzero wparam
      // steps back to the previous tab stop and zero steps on to the next.
      HWND next = LOWORD(lparam) ? reinterpret_cast<HWND>(wparam)
                                 : GetNextDlgTabItem(top, GetFocus(), wparam != 0);
      if (next) SetFocus(next);
      return 0;
    }
    case WM_ACTIVATE:
      // As a dialog does: the focused control keeps the focus across a
      // message box or a switch to another program.
      if (self && self->native().kind == Kind::window) {
        Control::Native& n = self->native();
        if (LOWORD(wparam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus && IsChild(hwnd, focus)) n.last_focus = focus;
        } else if (n.last_focus && IsWindow(n.last_focus) && IsWindowEnabled(n.last_focus)) {
          SetFocus(n.last_focus);
          // Returning 0 keeps the default procedure from giving the focus to the top-level window
          // itself.
          return 0;
        } else if (HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE)) {
          SetFocus(first);
          return 0;
        }
      }
      break;
    case WM_GETMINMAXINFO:
      if (self && self->native().resizing_blocked) {
        RECT r;
        GetWindowRect(hwnd, &r);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        POINT size{r.right - r.left, r.bottom - r.top};
        // Minimum, maximum and maximised sizes all become the current frame size, so neither
        // dragging nor maximising can change it.
        info->ptMinTrackSize = size;
        info->ptMaxTrackSize = size;
        info->ptMaxSize = size;
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (self && self->native().resizing_blocked) {
        LRESULT hit = DefWindowProcW(hwnd, msg, wparam, lparam);
        // The sizing border answers as a plain border: no sizing cursor, no drag.
        if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) return HTBORDER;
        return hit;
      }
      break;
    case WM_INITMENUPOPUP:
      // A nonzero HIWORD(lparam) marks the window menu; the default handling runs first and the
      // Size entry is greyed after it, so it stays grey.
      if (self && self->native().resizing_blocked && HIWORD(lparam)) {
        DefWindowProcW(hwnd, msg, wparam, lparam);
        grey_size_command(reinterpret_cast<HMENU>(wparam));
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void register_classes() {
  // All three classes share one window procedure and the button-face background; the flag keeps
  // them from being registered twice.
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one stands for that colour's brush in a window class.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = WINDOW_CLASS;
  // Only the top-level class gets the icon; it is cleared before the panel and picture classes are
  // registered.
  wc.hIcon = LoadIconW(instance(), L"MAINICON");
  RegisterClassExW(&wc);
  wc.hIcon = nullptr;
  wc.lpszClassName = PANEL_CLASS;
  RegisterClassExW(&wc);
  wc.lpszClassName = PICTURE_CLASS;
  RegisterClassExW(&wc);
}

HWND hwnd_of(const Control& c) { return c.native().hwnd; }

std::unique_ptr<Control::Native> make_native(Kind kind) {
  auto n = std::make_unique<Control::Native>();
  n->kind = kind;
  return n;
}

// Creates the system window of a child control and ties it to `native`.
std::unique_ptr<Control::Native> make_child(Kind kind, Control& parent, const wchar_t* cls,
                                            DWORD style, DWORD ex_style, Rect r,
                                            std::string_view text) {
  register_classes();
  auto n = make_native(kind);
  // The window exists before its control object does; its user data stays zero until adopt ties
  // the two.
  n->hwnd = CreateWindowExW(ex_style, cls, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style,
                            r.left, r.top, r.width, r.height, hwnd_of(parent), nullptr,
                            instance(), nullptr);
  return n;
}

// Ties the new window and its control to each other both ways, then moves the control into the
// window's ownership; the returned reference stays valid while the window owns it.
template <class T>
T& adopt(Control& parent, std::unique_ptr<Control::Native> native) {
  Window& w = parent.window();
  // The constructors are protected: make the control through a local subclass.
  struct Made : T {
    Made(Window& w, std::unique_ptr<Control::Native> n) : T(w, std::move(n)) {}
  };
  auto made = std::make_unique<Made>(w, std::move(native));
  T& ref = *made;
  ref.native().control = &ref;
  SetWindowLongPtrW(ref.native().hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&ref));
  w.own(std::unique_ptr<T>(std::move(made)));
  return ref;
}

using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

SetLayeredWindowAttributesFn layered_attributes() {
  // Looked up at run time, so the program still starts on a system without layered windows; the
  // result is then nullptr.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return nullptr;
  return reinterpret_cast<SetLayeredWindowAttributesFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetLayeredWindowAttributes")));
}

}  // namespace

// ---- Control ----

Control::Control(Window& window, std::unique_ptr<Native> native)
    : window_(window), native_(std::move(native)) {}

Control::~Control() {
  // User data is cleared before DestroyWindow, so messages sent during destruction no longer reach
  // this half-destroyed control.
  if (native_->hwnd && IsWindow(native_->hwnd)) {
    SetWindowLongPtrW(native_->hwnd, GWLP_USERDATA, 0);
    DestroyWindow(native_->hwnd);
  }
  // The GDI objects go only after the window is gone, so it never draws with a deleted font or
  // brush.
  if (native_->hfont) DeleteObject(native_->hfont);
  if (native_->picture_brush) DeleteObject(native_->picture_brush);
  if (native_->picture_bitmap) DeleteObject(native_->picture_bitmap);
}

Rect Control::rect() const {
  RECT r;
  HWND h = native_->hwnd;
  // The top-level window reports its client area at the origin; a child reports its frame in its
  // parent's client coordinates.
  if (native_->kind == Kind::window) {
    GetClientRect(h, &r);
    return {0, 0, r.right, r.bottom};
  }
  GetWindowRect(h, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Control::set_text(std::string_view utf8) {
  SetWindowTextW(native_->hwnd, widen(utf8).c_str());
}

std::string Control::text() const {
  int len = GetWindowTextLengthW(native_->hwnd);
  // One char more for the terminator; a failed read gives 0 and so an empty string.
  std::wstring w(static_cast<std::size_t>(len) + 1, L'\0');
  int got = GetWindowTextW(native_->hwnd, w.data(), len + 1);
  w.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return narrow(w);
}

void Control::set_font(const Font& font) {
  // The height goes as given, and the character set is fixed whatever the face.
  HFONT f = CreateFontW(font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, widen(font.face).c_str());
  // If the font cannot be made, the control keeps its previous font and the stored Font is
  // unchanged.
  if (!f) return;
  SendMessageW(native_->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  // The new font is set before the old one is deleted, so the control never refers to a deleted
  // font.
  if (native_->hfont) DeleteObject(native_->hfont);
  native_->hfont = f;
  native_->font = font;
}

Font Control::font() const { return native_->font; }

void Control::set_enabled(bool enabled) { EnableWindow(native_->hwnd, enabled ? TRUE : FALSE); }

bool Control::enabled() const { return IsWindowEnabled(native_->hwnd) != FALSE; }

// ---- Window ----

Window::Window(std::unique_ptr<Native> native) : Control(*this, std::move(native)) {}

std::unique_ptr<Window> Window::create() {
  register_classes();
  auto n = make_native(Kind::window);
  n->hwnd = CreateWindowExW(WINDOW_EX_STYLE, WINDOW_CLASS, L"", WINDOW_STYLE, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                            instance(), nullptr);
  std::unique_ptr<Window> w(new Window(std::move(n)));
  w->native().control = w.get();
  // Messages sent during CreateWindowExW, before this line, find no control and get the default
  // handling.
  SetWindowLongPtrW(w->native().hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.get()));
  return w;
}

// free_owned runs before the Control base destructor destroys the top-level window.
Window::~Window() { free_owned(); }

void Window::set_client_size(int width, int height) {
  HWND h = native().hwnd;
  RECT r{0, 0, width, height};
  // AdjustWindowRectEx grows the client rectangle by the frame of the current styles, without a
  // menu; if it becomes {-8, -31, 408, 308}, a 400 by 300 client area gets a 416 by 339 window.
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE)));
  SetWindowPos(h, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::set_icon(std::string_view resource_name) {
  std::wstring name = widen(resource_name);
  HWND h = native().hwnd;
  // LR_SHARED icons belong to the system and need no DestroyIcon; a size that fails to load is
  // skipped.
  auto big = static_cast<HICON>(LoadImageW(instance(), name.c_str(), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_SHARED));
  auto small = static_cast<HICON>(LoadImageW(instance(), name.c_str(), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  if (big) SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void Window::centre_on_cursor_monitor() {
  HWND h = native().hwnd;
  // Without a cursor position or monitor information, the primary screen is used.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  POINT cursor;
  if (GetCursorPos(&cursor)) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
    if (monitor && GetMonitorInfoW(monitor, &info)) area = info.rcMonitor;
  }
  RECT r;
  GetWindowRect(h, &r);
  int w = r.right - r.left;
  int ht = r.bottom - r.top;
  // A monitor from 1920 to 3840 and a window 800 wide give x = 1920 + (1920 - 800) / 2 = 2480.
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - ht) / 2;
  SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::block_resizing() {
  native().resizing_blocked = true;
  grey_size_command(GetSystemMenu(native().hwnd, FALSE));
}

// Posted rather than sent, the request goes through on_close and its close query, like a click on
// the close box.
void Window::post_close_request() { PostMessageW(native().hwnd, WM_CLOSE, 0, 0); }

void Window::accept_dropped_files() { DragAcceptFiles(native().hwnd, TRUE); }

void Window::set_alpha(std::uint8_t alpha) {
  // An unchanged alpha returns before any system call.
  if (alpha == alpha_) return;
  alpha_ = alpha;
  // Looked up once, on the first change, and kept for all windows.
  static const SetLayeredWindowAttributesFn set_layered = layered_attributes();
  if (!set_layered) return;  // no layered windows: the window stays opaque
  HWND h = native().hwnd;
  LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  // Any alpha under 255 turns the layered style on; 255 turns it off, so a fully opaque window
  // draws without layering.
  if (alpha < 255) {
    SetWindowLongPtrW(h, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    set_layered(h, 0, alpha, LWA_ALPHA);
  } else {
    SetWindowLongPtrW(h, GWL_EXSTYLE, ex & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
  }
}

// ---- Controls ----

Panel& Panel::create(Control& parent, Rect r) {
  // WS_EX_CONTROLPARENT lets Tab navigation step into the panel's own children.
  return adopt<Panel>(parent, make_child(Kind::panel, parent, PANEL_CLASS,
                                         WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, r, {}));
}

Label& Label::create(Control& parent, Rect r) {
  return adopt<Label>(parent, make_child(Kind::label, parent, L"STATIC",
                                         SS_LEFT | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, r, {}));
}

void Label::set_text_color(Color color) {
  native().text_color = color;
  // The new colour takes effect when the label repaints, through WM_CTLCOLORSTATIC.
  InvalidateRect(native().hwnd, nullptr, TRUE);
}

Color Label::text_color() const { return native().text_color; }

Memo& Memo::create(Control& parent, Rect r) {
  Memo& m = adopt<Memo>(parent, make_child(Kind::memo, parent, L"EDIT",
                                           ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                                               WS_VSCROLL | WS_TABSTOP,
                                           WS_EX_CLIENTEDGE, r, {}));
  // A zero limit raises the edit's text limit to the system maximum, so appending does not stop at
  // the default size.
  SendMessageW(m.native().hwnd, EM_SETLIMITTEXT, 0, 0);
  return m;
}

void Memo::append(std::string_view utf8) {
  HWND h = native().hwnd;
  int end = GetWindowTextLengthW(h);
  // An empty selection at the end makes EM_REPLACESEL insert there; no line break is added, so the
  // caller supplies it.
  SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(widen(utf8).c_str()));
}

void Memo::set_button_face_background() {
  native().button_face_background = true;
  InvalidateRect(native().hwnd, nullptr, TRUE);
}

Button& Button::create(Control& parent, Rect r, std::string_view text) {
  return adopt<Button>(parent, make_child(Kind::button, parent, L"BUTTON",
                                          BS_PUSHBUTTON | WS_TABSTOP, 0, r, text));
}

CheckBox& CheckBox::create(Control& parent, Rect r, std::string_view text) {
  return adopt<CheckBox>(parent, make_child(Kind::check_box, parent, L"BUTTON",
                                            BS_AUTOCHECKBOX | WS_TABSTOP, 0, r, text));
}

void CheckBox::set_checked(bool checked) {
  SendMessageW(native().hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckBox::checked() const {
  return SendMessageW(native().hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The picture control painting `bitmap` (which it then owns; none: a blank one).
Picture& picture_of(Control& parent, Rect r, HBITMAP bitmap) {
  auto n = make_child(Kind::picture, parent, PICTURE_CLASS, 0, WS_EX_CLIENTEDGE, r, {});
  // A null bitmap makes no brush, and the class's button-face background shows instead.
  n->picture_bitmap = bitmap;
  if (n->picture_bitmap) n->picture_brush = CreatePatternBrush(n->picture_bitmap);
  Picture& p = adopt<Picture>(parent, std::move(n));
  // Repainted at once, so the bitmap shows even if the window was first painted before the brush
  // was set.
  InvalidateRect(p.native().hwnd, nullptr, TRUE);
  return p;
}

Picture& Picture::create(Control& parent, Rect r, std::string_view bitmap_resource) {
  return picture_of(parent, r,
                    static_cast<HBITMAP>(LoadImageW(instance(), widen(bitmap_resource).c_str(), IMAGE_BITMAP, 0, 0, 0)));
}

// A bitmap of the display's kind, as LoadImage makes of a bitmap resource.
Picture& Picture::create(Control& parent, Rect r, const BitmapPixels& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(pixels.width);
  // A positive height means the rows are stored bottom row first.
  info.bmiHeader.biHeight = static_cast<LONG>(pixels.height);
  info.bmiHeader.biPlanes = 1;
  // Each 24-bit row is padded to a multiple of 4 bytes: a width of 3 takes 9 bytes padded to 12,
  // so bits must hold that many per row.
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  // The screen's device context makes the bitmap compatible with the display; it is released right
  // after.
  HBITMAP bitmap = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, pixels.bits.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return picture_of(parent, r, bitmap);
}

// ---- Timer ----

Timer& Timer::create(Window& window, unsigned interval_ms, std::function<void()> on_tick) {
  std::unique_ptr<Timer> t(new Timer(window, interval_ms, std::move(on_tick)));
  auto& timers = timers_by_id();
  timers.push_back(t.get());
  // The id is the slot index plus one, so it is never zero, the value on_timer drops.
  t->id_ = static_cast<unsigned>(timers.size());
  return window.own(std::move(t));
}

Timer::~Timer() {
  // Stopped before its slot is cleared; KillTimer also removes pending WM_TIMER messages for this
  // id.
  stop();
  auto& timers = timers_by_id();
  if (id_ > 0 && id_ <= timers.size()) timers[id_ - 1] = nullptr;
}

void Timer::start() {
  if (running_) return;
  // running_ is set only when the system accepted the timer, so a failed start can be retried.
  if (SetTimer(window_.native().hwnd, id_, interval_ms_, nullptr)) running_ = true;
}

void Timer::stop() {
  if (!running_) return;
  KillTimer(window_.native().hwnd, id_);
  running_ = false;
}

// ---- Open dialog ----

OpenDialog& OpenDialog::create(Window& owner) {
  return owner.own(std::unique_ptr<OpenDialog>(new OpenDialog(owner)));
}

bool OpenDialog::run() {
  std::wstring filter = widen(filter_);
  // Filters are written as "Text|*.txt"; bars become nulls and two more nulls end the list, as the
  // dialog reads pairs of strings up to an empty one.
  for (wchar_t& ch : filter)
    if (ch == L'|') ch = L'\0';
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  std::wstring title = widen(title_);
  // Room for long paths: the field may hold a path of any length.
  std::vector<wchar_t> name(32768, L'\0');
  std::wstring last = widen(file_name_);
  // The previous name is the starting suggestion, copied only when it leaves room for the
  // terminator.
  if (last.size() < name.size()) std::copy(last.begin(), last.end(), name.begin());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_.native().hwnd;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT |
              OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
  // On cancel or failure the stored name is cleared, so file_name_ afterwards holds only a chosen
  // file.
  if (!GetOpenFileNameW(&ofn)) {
    file_name_.clear();
    return false;
  }
  file_name_ = narrow(name.data());
  return true;
}

// ---- Message boxes and the loop ----

void message_box(Window* owner, std::string_view text, std::string_view title, BoxKind kind) {
  std::wstring wtext = widen(text);
  std::wstring wtitle = widen(title);
  HWND h = owner ? owner->native().hwnd : nullptr;
  // The last-chance box ignores the owner and title and is system modal, with the system's default
  // caption.
  if (kind == BoxKind::last_chance) {
    MessageBoxW(nullptr, wtext.c_str(), nullptr, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
  } else {
    MessageBoxW(h, wtext.c_str(), wtitle.c_str(), MB_OK | MB_SETFOREGROUND);
  }
}

bool question_box(Window* owner, std::string_view text, std::string_view title) {
  std::wstring wtext = widen(text);
  std::wstring wtitle = widen(title);
  HWND h = owner ? owner->native().hwnd : nullptr;
  // MB_DEFBUTTON2 makes No the default, so Enter alone does not answer yes.
  return MessageBoxW(h, wtext.c_str(), wtitle.c_str(), MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_SETFOREGROUND) ==
         IDYES;
}

namespace {

// One message of the application's loop.
void handle_message(Window& window, MSG& msg) {
  HWND top = window.native().hwnd;
  // Enter presses the focused push button (Space does by itself).
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
    Control* c = control_of(msg.hwnd);
    // Only buttons of this window take Enter; BM_CLICK then raises WM_COMMAND and so on_click, and
    // other keys and windows fall through to the dialog handling.
    if (c && c->native().kind == Kind::button && &c->window() == &window) {
      SendMessageW(msg.hwnd, BM_CLICK, 0, 0);
      return;
    }
  }
  // IsDialogMessageW gives Tab and arrow navigation across the WS_EX_CONTROLPARENT children; a
  // message it handles is not dispatched again.
  if (IsDialogMessageW(top, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace

int run_application(Window& window) {
  HWND top = window.native().hwnd;
  ShowWindow(top, SW_SHOWNORMAL);
  UpdateWindow(top);
  // Focus on the first control that takes it, as a dialog would.
  if (HWND first = GetNextDlgTabItem(top, nullptr, FALSE)) SetFocus(first);
  // The loop ends once the window is closed, or when GetMessageW returns 0 for WM_QUIT or -1 for
  // an error.
  MSG msg;
  while (!window.closed() && GetMessageW(&msg, nullptr, 0, 0) > 0) handle_message(window, msg);
  return 0;
}

void run_messages_until(Window& window, const std::function<bool()>& done) {
  constexpr DWORD POLL_MS = 50;
  bool quit = false;
  WPARAM quit_code = 0;
  // done is checked at least every 50 ms, whether or not messages arrive; after WM_QUIT nothing
  // more is pumped and the wait only polls done.
  while (!done()) {
    if (quit) {
      Sleep(POLL_MS);
      continue;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, POLL_MS, QS_ALLINPUT);
    MSG msg;
    while (!quit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The quit's code is kept so the same code is posted again afterwards.
      if (msg.message == WM_QUIT) {
        quit = true;
        quit_code = msg.wParam;
      } else {
        handle_message(window, msg);
      }
    }
  }
  // The quit is the application loop's, once the handler returns.
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
}

}  // namespace platform::gui
