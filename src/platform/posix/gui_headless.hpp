// What tests can do with the headless GUI backend: read the state of windows
// and controls that the public interface does not show, deliver timer ticks
// and close requests, answer the open-file dialog and read the message boxes
// that were shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui.hpp"

namespace platform::gui::headless {

struct ShownBox {
  std::string text;
  std::string title;
  BoxKind kind;
  bool owned;  // shown with the main window as its owner
};

struct ShownDialog {
  std::string filter;
  std::string title;
  bool owned;
};

struct WindowState {
  int client_width = 0;
  int client_height = 0;
  std::string icon;
  bool centred = false;
  bool resizing_blocked = false;
  bool shown = false;
};

// Forgets boxes, dialogs, answers and posted requests.
void reset();

const std::vector<ShownBox>& message_boxes();
const std::vector<ShownDialog>& dialogs_shown();
// Called while a message box is up (after it was recorded), as the window
// thread would run timers during the box's own loop.
void set_on_message_box(std::function<void(const ShownBox&)> hook);

// The answer of the next open-file dialog: a path chosen, or nothing (cancel).
// With no answer queued the dialog is cancelled. `on_run` runs while the
// dialog is up (for instance to change the current directory, as a real
// dialog may).
void answer_open_dialog(std::optional<std::string> path, std::function<void()> on_run = {});

// The answer to the next question box: Yes (true) or No. With no answer
// queued the user takes the default, No.
void answer_question(bool yes);

WindowState window_state(const Window& window);
std::string picture_resource(const Picture& picture);
// The pixels a picture made from pixels shows (none for one from a resource).
struct PictureShown {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> bits;
};
PictureShown picture_shown(const Picture& picture);
bool memo_button_face_background(const Memo& memo);
// The control a child sits on (nullptr for the window).
const Control* parent_of(const Control& control);

// The user presses a button: its click runs unless the button is disabled.
// True when it ran.
bool click(Button& button);
// The user clicks a check box: it changes state unless it is disabled.
void toggle(CheckBox& box);

// The user drops files on the window: its handler runs if the window accepts
// dropped files. True when it ran.
bool drop_files(Window& window, const std::vector<std::string>& paths);

// The user asks to close the window (close button, Alt+F4): runs the close
// query now. True when the close was accepted.
bool user_close(Window& window);
// Runs the close requests posted so far, oldest first; returns how many.
int deliver_posted();
// Close requests posted and not yet delivered.
int posted_count();

}  // namespace platform::gui::headless
