// The headless GUI backend: windows and controls are records in memory, the
// message loop is driven by the tests (ticks, posted close requests), the
// open-file dialog takes its answers from a queue and message boxes are
// recorded instead of shown.
#include "platform/gui.hpp"
#include "platform/thread.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "platform/posix/gui_headless.hpp"

namespace platform::gui {

enum class Kind { window, panel, label, memo, button, check_box, picture };

// The whole state of a control in this backend, read back by the test helpers in headless; fields
// that only some kinds use are labelled with those kinds.
struct Control::Native {
  Kind kind;
  const Control* parent = nullptr;
  Rect rect;
  std::string text;
  Font font;
  bool enabled = true;
  bool checked = false;
  Color text_color = SYSTEM_TEXT_COLOR;
  bool button_face_background = false;
  bool accepts_files = false;  // window: dropped files reach on_files_dropped
  std::string resource;  // picture: bitmap; window: icon
  unsigned picture_width = 0, picture_height = 0;  // picture: made from pixels
  std::vector<std::uint8_t> picture_bits;
  headless::WindowState window;
};

namespace {

// One queued reply for OpenDialog::run: an empty path means cancel, and on_run runs before the
// result is handed back.
struct Answer {
  std::optional<std::string> path;
  std::function<void()> on_run;
};

// Process-wide state shared by every window, built on the first call to world(); reset clears it
// all except timers, which leave the list only through Timer's destructor.
struct World {
  std::vector<headless::ShownBox> boxes;
  std::vector<headless::ShownDialog> dialogs;
  std::deque<Answer> answers;
  std::deque<bool> question_answers;
  std::deque<Window*> posted;
  std::vector<Timer*> timers;  // in the order they were made
  std::function<void(const headless::ShownBox&)> on_box;
};

World& world() {
  static World w;
  return w;
}

// Fills in only kind, parent, rect and text; every other field starts at its default.
std::unique_ptr<Control::Native> make_native(Kind kind, const Control* parent, Rect r,
                                             std::string_view text) {
  auto n = std::make_unique<Control::Native>();
  n->kind = kind;
  n->parent = parent;
  n->rect = r;
  n->text = text;
  return n;
}

// Made derives from T so that make_unique can reach T's constructor from a derived class; the
// window then takes the control through own, and the reference own returns is handed back.
template <class T>
T& adopt(Control& parent, std::unique_ptr<Control::Native> native) {
  struct Made : T {
    Made(Window& w, std::unique_ptr<Control::Native> n) : T(w, std::move(n)) {}
  };
  Window& w = parent.window();
  return w.own(std::unique_ptr<T>(std::make_unique<Made>(w, std::move(native))));
}

// A closed window is skipped. accept starts true, so with no on_close_query handler the window
// closes; the handler runs through dispatch and can veto by setting accept to false.
void run_close_query(Window& w) {
  if (w.closed()) return;
  bool accept = true;
  dispatch([&] {
    if (w.on_close_query) w.on_close_query(accept);
  });
  if (accept) w.close_accepted();
}

}  // namespace

// ---- Control ----

Control::Control(Window& window, std::unique_ptr<Native> native)
    : window_(window), native_(std::move(native)) {}
Control::~Control() = default;
Rect Control::rect() const { return native_->rect; }
void Control::set_text(std::string_view utf8) { native_->text = utf8; }
std::string Control::text() const { return native_->text; }
void Control::set_font(const Font& font) { native_->font = font; }
Font Control::font() const { return native_->font; }
void Control::set_enabled(bool enabled) { native_->enabled = enabled; }
bool Control::enabled() const { return native_->enabled; }

// ---- Window ----

Window::Window(std::unique_ptr<Native> native) : Control(*this, std::move(native)) {}

// A window has no parent, and its rect stays empty until set_client_size.
std::unique_ptr<Window> Window::create() {
  return std::unique_ptr<Window>(new Window(make_native(Kind::window, nullptr, {}, {})));
}

// Owned children go first; then any queued close request for this window is dropped so
// deliver_posted never reaches a destroyed window.
Window::~Window() {
  free_owned();
  auto& posted = world().posted;
  posted.erase(std::remove(posted.begin(), posted.end(), this), posted.end());
}

// The rect follows the client size, placed at 0,0.
void Window::set_client_size(int width, int height) {
  native().window.client_width = width;
  native().window.client_height = height;
  native().rect = {0, 0, width, height};
}

void Window::set_icon(std::string_view resource_name) { native().window.icon = resource_name; }
void Window::centre_on_cursor_monitor() { native().window.centred = true; }
void Window::block_resizing() { native().window.resizing_blocked = true; }
// Only queued: the close query runs when deliver_posted takes it. Posting twice queues two
// requests; once the first closes the window, the second does nothing but is still counted.
void Window::post_close_request() { world().posted.push_back(this); }

void Window::accept_dropped_files() { native().accepts_files = true; }
void Window::set_alpha(std::uint8_t alpha) { alpha_ = alpha; }

// ---- Controls ----

Panel& Panel::create(Control& parent, Rect r) {
  return adopt<Panel>(parent, make_native(Kind::panel, &parent, r, {}));
}

Label& Label::create(Control& parent, Rect r) {
  return adopt<Label>(parent, make_native(Kind::label, &parent, r, {}));
}
void Label::set_text_color(Color color) { native().text_color = color; }
Color Label::text_color() const { return native().text_color; }

Memo& Memo::create(Control& parent, Rect r) {
  return adopt<Memo>(parent, make_native(Kind::memo, &parent, r, {}));
}
// Adds to the end of the text with nothing in between, while set_text replaces it.
void Memo::append(std::string_view utf8) { native().text += utf8; }
void Memo::set_button_face_background() { native().button_face_background = true; }

Button& Button::create(Control& parent, Rect r, std::string_view text) {
  return adopt<Button>(parent, make_native(Kind::button, &parent, r, text));
}

CheckBox& CheckBox::create(Control& parent, Rect r, std::string_view text) {
  return adopt<CheckBox>(parent, make_native(Kind::check_box, &parent, r, text));
}
void CheckBox::set_checked(bool checked) { native().checked = checked; }
bool CheckBox::checked() const { return native().checked; }

Picture& Picture::create(Control& parent, Rect r, std::string_view bitmap_resource) {
  auto n = make_native(Kind::picture, &parent, r, {});
  n->resource = bitmap_resource;
  return adopt<Picture>(parent, std::move(n));
}

// The pixel bytes are copied into the record and the resource name stays empty, which is how
// picture_shown and picture_resource tell the two kinds apart.
Picture& Picture::create(Control& parent, Rect r, const BitmapPixels& pixels) {
  auto n = make_native(Kind::picture, &parent, r, {});
  n->picture_width = pixels.width;
  n->picture_height = pixels.height;
  n->picture_bits.assign(pixels.bits.begin(), pixels.bits.end());
  return adopt<Picture>(parent, std::move(n));
}

// ---- Timer ----

Timer& Timer::create(Window& window, unsigned interval_ms, std::function<void()> on_tick) {
  // Registered before the window takes ownership; the destructor removes it, so the loops only
  // ever see timers that are still alive.
  std::unique_ptr<Timer> t(new Timer(window, interval_ms, std::move(on_tick)));
  world().timers.push_back(t.get());
  return window.own(std::move(t));
}

Timer::~Timer() {
  auto& timers = world().timers;
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

// Only a flag: ticks come from run_application or run_messages_until, each of which ticks every
// running timer of its window once per pass.
void Timer::start() { running_ = true; }
void Timer::stop() { running_ = false; }

// ---- Open dialog ----

OpenDialog& OpenDialog::create(Window& owner) {
  return owner.own(std::unique_ptr<OpenDialog>(new OpenDialog(owner)));
}

// With no queued answer a default Answer is used, whose empty path cancels; a cancel also clears
// file_name_, so a stale earlier choice is never returned.
bool OpenDialog::run() {
  World& w = world();
  // owned is always true, because a dialog is only ever made with an owner window.
  w.dialogs.push_back({filter_, title_, true});
  Answer answer;
  if (!w.answers.empty()) {
    answer = std::move(w.answers.front());
    w.answers.pop_front();
  }
  if (answer.on_run) answer.on_run();
  if (!answer.path) {
    file_name_.clear();
    return false;
  }
  file_name_ = *answer.path;
  return true;
}

// ---- Message boxes and the loop ----

void message_box(Window* owner, std::string_view text, std::string_view title, BoxKind kind) {
  World& w = world();
  w.boxes.push_back({std::string(text), std::string(title), kind, owner != nullptr});
  // The hook runs after the box has been recorded, so it already sees the box in message_boxes().
  if (w.on_box) w.on_box(w.boxes.back());
}

// The order is: record, run the hook, then take the next queued answer; a hook that queues an
// answer therefore decides this very box.
bool question_box(Window* owner, std::string_view text, std::string_view title) {
  World& w = world();
  w.boxes.push_back({std::string(text), std::string(title), BoxKind::question, owner != nullptr});
  if (w.on_box) w.on_box(w.boxes.back());
  bool yes = false;  // with no answer queued the user takes the default, No
  if (!w.question_answers.empty()) {
    yes = w.question_answers.front();
    w.question_answers.pop_front();
  }
  return yes;
}

// Runs until the window closes or none of its timers is running; a window with no running timer
// and nothing posted returns at once. The result is always 0.
int run_application(Window& window) {
  window.native().window.shown = true;
  // The loop as the tests' clock: posted requests first, then one tick of
  // every running timer, until the window closes or nothing is left to do.
  while (!window.closed()) {
    // Any delivered request restarts the pass, so a close is seen before any timer ticks.
    if (headless::deliver_posted() > 0) continue;
    // Due timers are copied out first because a tick may create or destroy timers and change the
    // world's list.
    std::vector<Timer*> due;
    for (Timer* t : world().timers)
      if (t->running() && &t->window() == &window) due.push_back(t);
    if (due.empty()) break;
    for (Timer* t : due) {
      // A tick may close the window, and then the remaining ticks of the pass are skipped.
      if (window.closed()) break;
      // A timer destroyed by an earlier tick in this pass is no longer in the list and is skipped.
      if (std::find(world().timers.begin(), world().timers.end(), t) != world().timers.end())
        t->tick();
    }
  }
  return 0;
}

// Unlike run_application, this does not stop when the window closes or nothing is due; only done()
// ends it, checked before and after each pass, with a 1 ms sleep between passes.
void run_messages_until(Window& window, const std::function<bool()>& done) {
  // The tests' clock again: posted requests, one tick of every running timer,
  // and a short sleep while the work goes on elsewhere.
  while (!done()) {
    headless::deliver_posted();
    std::vector<Timer*> due;
    for (Timer* t : world().timers)
      if (t->running() && &t->window() == &window) due.push_back(t);
    for (Timer* t : due) {
      if (std::find(world().timers.begin(), world().timers.end(), t) != world().timers.end()) t->tick();
    }
    if (!done()) sleep_ms(1);
  }
}

namespace headless {

// Timers are kept, since they belong to windows that are still alive.
void reset() {
  World& w = world();
  w.boxes.clear();
  w.dialogs.clear();
  w.answers.clear();
  w.question_answers.clear();
  w.posted.clear();
  w.on_box = nullptr;
}

const std::vector<ShownBox>& message_boxes() { return world().boxes; }
const std::vector<ShownDialog>& dialogs_shown() { return world().dialogs; }
void set_on_message_box(std::function<void(const ShownBox&)> hook) { world().on_box = std::move(hook); }

// Answers are used oldest first, one per OpenDialog::run.
void answer_open_dialog(std::optional<std::string> path, std::function<void()> on_run) {
  world().answers.push_back({std::move(path), std::move(on_run)});
}

void answer_question(bool yes) { world().question_answers.push_back(yes); }

WindowState window_state(const Window& window) { return window.native().window; }
std::string picture_resource(const Picture& picture) { return picture.native().resource; }
// For a picture made from a resource this gives 0 by 0 and no bits.
PictureShown picture_shown(const Picture& picture) {
  const auto& n = picture.native();
  return {n.picture_width, n.picture_height, n.picture_bits};
}
bool memo_button_face_background(const Memo& memo) { return memo.native().button_face_background; }
const Control* parent_of(const Control& control) { return control.native().parent; }

// A disabled button returns false without running on_click.
bool click(Button& button) {
  if (!button.enabled()) return false;
  dispatch(button.on_click);
  return true;
}

// Only flips the state; no handler runs.
void toggle(CheckBox& box) {
  if (box.enabled()) box.set_checked(!box.checked());
}

// Both are needed: the window must accept dropped files and have a handler; otherwise nothing runs
// and false is returned.
bool drop_files(Window& window, const std::vector<std::string>& paths) {
  if (!window.native().accepts_files || !window.on_files_dropped) return false;
  dispatch([&] { window.on_files_dropped(paths); });
  return true;
}

// Runs the close query now instead of queueing it as post_close_request does.
bool user_close(Window& window) {
  run_close_query(window);
  return window.closed();
}

// Loops until the queue is empty, so a request posted by a close query during delivery is also run
// in this same call and counted.
int deliver_posted() {
  int n = 0;
  auto& posted = world().posted;
  while (!posted.empty()) {
    Window* w = posted.front();
    posted.pop_front();
    run_close_query(*w);
    ++n;
  }
  return n;
}

int posted_count() { return static_cast<int>(world().posted.size()); }

}  // namespace headless
}  // namespace platform::gui
