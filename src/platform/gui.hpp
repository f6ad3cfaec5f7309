// The small GUI layer the shell is built on: one top-level window, a raised
// panel, labels, a read-only memo, push buttons, a check box, a picture painted
// with a bitmap brush, window-message timers, an open-file dialog and message
// boxes. Texts are UTF-8; the Windows backend hands them to the W functions as
// UTF-16. On Linux a headless backend keeps the same state in memory and lets
// tests tick timers, answer dialogs and read message boxes
// (platform/posix/gui_headless.hpp).
//
// Ownership: a Window owns every control and every object registered with
// `own`, and frees them, newest first, when it is destroyed.
//
// Handlers never let an exception cross the system's event dispatch: the layer
// catches whatever a handler throws and hands it to the fault handler (the
// shell's last-chance report).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gui {

// A control's place in its parent's client area, in pixels.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Colours are 0x00RRGGBB; SYSTEM_TEXT_COLOR means the system's window-text colour.
using Color = std::uint32_t;
inline constexpr Color SYSTEM_TEXT_COLOR = 0xFF000000u;

// A font face and its logical height: positive, the character cell's height in pixels.
struct Font {
  std::string face;  // empty: the system's default font
  int height = 0;
  friend bool operator==(const Font&, const Font&) = default;
};

// Anything a window can own and free when it goes.
class Owned {
 public:
  virtual ~Owned() = default;
};

class Window;

class Control : public Owned {
 public:
  struct Native;  // the backend's record of the control

  ~Control() override;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Window& window() const { return window_; }
  Rect rect() const;
  void set_text(std::string_view utf8);
  std::string text() const;
  void set_font(const Font& font);
  Font font() const;
  void set_enabled(bool enabled);
  bool enabled() const;

  Native& native() const { return *native_; }

 protected:
  Control(Window& window, std::unique_ptr<Native> native);

 private:
  Window& window_;
  std::unique_ptr<Native> native_;
};

// The application's one top-level window: a caption with the window menu,
// minimise and maximise buttons and a sizing border. Created hidden;
// `run_application` shows it.
class Window : public Control {
 public:
  static std::unique_ptr<Window> create();
  ~Window() override;

  void set_client_size(int width, int height);
  // The icon from the program's resources.
  void set_icon(std::string_view resource_name);
  // Centres the window on the monitor that holds the mouse cursor.
  void centre_on_cursor_monitor();
  // The user can no longer change the window's size: no sizing by the border,
  // the window menu's Size command greyed.
  void block_resizing();

  // Asked on every close request; `accept` arrives true. An accepted close
  // ends the application loop.
  std::function<void(bool& accept)> on_close_query;
  // Posts a close request; the close query runs later, from the message loop.
  void post_close_request();

  // Files dropped on the window (from Explorer); called with their full paths
  // once `accept_dropped_files` has been called.
  std::function<void(const std::vector<std::string>& paths)> on_files_dropped;
  void accept_dropped_files();

  // Layered-window alpha, 0 transparent to 255 opaque. The value is kept even
  // where the system has no layered windows (the window then stays opaque).
  void set_alpha(std::uint8_t alpha);
  std::uint8_t alpha() const { return alpha_; }

  // Registers `thing` with the window, which frees it when it is destroyed.
  template <class T>
  T& own(std::unique_ptr<T> thing) {
    T& ref = *thing;
    owned_.push_back(std::move(thing));
    return ref;
  }

  // True once a close request has been accepted.
  bool closed() const { return closed_; }

  // For the backends.
  void close_accepted() { closed_ = true; }
  void free_owned();

 private:
  explicit Window(std::unique_ptr<Native> native);
  std::vector<std::unique_ptr<Owned>> owned_;
  std::uint8_t alpha_ = 255;
  bool closed_ = false;
};

// A panel with a raised edge, a parent for other controls.
class Panel : public Control {
 public:
  static Panel& create(Control& parent, Rect rect);
  using Control::Control;
};

// A single-line, left-aligned label: no word wrap, "&" shown as itself.
class Label : public Control {
 public:
  static Label& create(Control& parent, Rect rect);
  void set_text_color(Color color);
  Color text_color() const;
  using Control::Control;
};

// A read-only multi-line edit box with a sunken border and a vertical scroll
// bar; lines wrap. Texts keep "\r\n" line breaks.
class Memo : public Control {
 public:
  static Memo& create(Control& parent, Rect rect);
  void clear() { set_text({}); }
  void append(std::string_view utf8);
  // Background in the system's button-face colour.
  void set_button_face_background();
  using Control::Control;
};

class Button : public Control {
 public:
  static Button& create(Control& parent, Rect rect, std::string_view text);
  std::function<void()> on_click;
  using Control::Control;
};

// A two-state check box, unchecked when created.
class CheckBox : public Control {
 public:
  static CheckBox& create(Control& parent, Rect rect, std::string_view text);
  void set_checked(bool checked);
  bool checked() const;
  using Control::Control;
};

// A picture's pixels as a bitmap holds them: rows of blue, green and red
// bytes, the bottom row first, each row padded to a multiple of 4 bytes.
struct BitmapPixels {
  unsigned width = 0;
  unsigned height = 0;
  std::span<const std::uint8_t> bits;
};

// An image view with a sunken border whose client area is painted with a
// pattern brush made from a bitmap resource (or from pixels), from its
// top-left corner.
class Picture : public Control {
 public:
  static Picture& create(Control& parent, Rect rect, std::string_view bitmap_resource);
  static Picture& create(Control& parent, Rect rect, const BitmapPixels& pixels);
  using Control::Control;
};

// A window-message timer: its ticks come from the message loop on the window
// thread, never while a handler runs.
class Timer : public Owned {
 public:
  struct Native;
  // Creates a stopped timer and registers it with `window`.
  static Timer& create(Window& window, unsigned interval_ms, std::function<void()> on_tick);
  ~Timer() override;
  void start();  // a running timer is left as it is
  void stop();
  bool running() const { return running_; }
  unsigned interval_ms() const { return interval_ms_; }
  Window& window() const { return window_; }

  // For the backends: delivers one tick.
  void tick();

 private:
  Timer(Window& window, unsigned interval_ms, std::function<void()> on_tick);
  Window& window_;
  unsigned interval_ms_;
  std::function<void()> on_tick_;
  bool running_ = false;
  unsigned id_ = 0;
};

// The open-file dialog: the file and its path must exist, the read-only box
// is hidden; running it may change the process's current directory. The
// file-name field keeps the last chosen path (and pre-fills the next run); a
// cancelled run leaves it empty.
class OpenDialog : public Owned {
 public:
  // Creates the dialog with `owner` as its owner window and registers it there.
  static OpenDialog& create(Window& owner);
  // "Name|pattern|Name|pattern..."
  void set_filter(std::string_view filter) { filter_ = filter; }
  void set_title(std::string_view title) { title_ = title; }
  const std::string& filter() const { return filter_; }
  const std::string& title() const { return title_; }
  // Shows the dialog modally; true when the user chose a file.
  bool run();
  const std::string& file_name() const { return file_name_; }
  // Puts a path in the file-name field, as a choice in the dialog would.
  void set_file_name(std::string_view path) { file_name_ = path; }

 private:
  explicit OpenDialog(Window& owner) : owner_(owner) {}
  [[maybe_unused]] Window& owner_;  // the headless backend shows no window to own
  std::string filter_;
  std::string title_;
  std::string file_name_;
};

enum class BoxKind {
  message,      // OK, no icon, comes to the foreground; modal to its owner
  last_chance,  // OK, error icon, system-modal, the system's default caption
  question,     // Yes and No, No the default, warning icon; modal to its owner
};

// A modal message box; returns when the user closes it. `owner` may be null.
void message_box(Window* owner, std::string_view text, std::string_view title, BoxKind kind);
// A modal question box (BoxKind::question); true when the user answers Yes.
bool question_box(Window* owner, std::string_view text, std::string_view title);

// Shows `window` and dispatches messages until it accepts a close request.
// Returns the exit code (0).
int run_application(Window& window);
// Dispatches the messages of the running application (timers, painting,
// input, close requests) as its loop does, from inside a handler, until
// `done` returns true; `done` is asked at least every 50 ms.
void run_messages_until(Window& window, const std::function<bool()>& done);

// Where an exception thrown by a handler goes. The handler must not return
// normally for a real program (the shell's report ends the process).
using FaultHandler = std::function<void(std::exception_ptr)>;
void set_fault_handler(FaultHandler handler);

// Runs `handler` as an event would: anything it throws goes to the fault handler.
void dispatch(const std::function<void()>& handler) noexcept;

}  // namespace platform::gui
