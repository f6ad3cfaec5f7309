// Fading in at start, fading out at close. The window's alpha moves by 5 on
// every tick of a 1 ms timer; a close is accepted only once the window is
// nearly transparent, and every close query removes the self copy, unless
// work running off the window's thread still needs it.
#include "app/main_window.hpp"
#include "patch/embedded_patch.hpp"

namespace app {
namespace {

constexpr int ALPHA_STEP = 5;
constexpr int FULL_OPACITY = 255;
constexpr int CLOSE_THRESHOLD = 10;

}  // namespace

void on_fade_in_timer() {
  gui::Window& w = *main_window->window;
  int a = w.alpha();
  if (a < FULL_OPACITY) {
    w.set_alpha(static_cast<std::uint8_t>(a + ALPHA_STEP));
  } else {
    main_window->fade_in_timer->stop();
  }
}

void on_fade_out_timer() {
  gui::Window& w = *main_window->window;
  int a = w.alpha();
  if (a <= CLOSE_THRESHOLD) {
    w.post_close_request();
  } else {
    w.set_alpha(static_cast<std::uint8_t>(a - ALPHA_STEP));
  }
}

void on_close_query(bool& accept) {
  // A close during the fade-in turns it round: were both timers left running
  // they would cancel out and the window would never close.
  main_window->fade_in_timer->stop();
  main_window->fade_out_timer->start();
  if (main_window->work) {
    // Work off the window's thread reads the program's patch and writes beside the
    // chosen file: it is asked to stop, and the close waits until it has
    // (the fade-out asks again).
    main_window->work->cancel.store(true);
    accept = false;
    return;
  }
  if (main_window->window->alpha() > CLOSE_THRESHOLD) accept = false;
  patch::release_patch_file(main_window->command_state);
}

}  // namespace app
