// The parts of the GUI layer that are the same on every backend: ownership,
// timer bookkeeping and the event boundary that no exception crosses.
#include <cstdlib>
#include <utility>

#include "platform/gui.hpp"

namespace platform::gui {
namespace {

FaultHandler& fault_handler() {
  static FaultHandler handler;
  return handler;
}

}  // namespace

void set_fault_handler(FaultHandler handler) { fault_handler() = std::move(handler); }

void dispatch(const std::function<void()>& handler) noexcept {
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    try {
      if (fault_handler()) {
        fault_handler()(error);
        return;
      }
    } catch (...) {
    }
    // Nobody to tell: end the process as the report would.
    std::_Exit(1);
  }
}

void Window::free_owned() {
  // Newest first, so a control goes before the control it sits on.
  while (!owned_.empty()) {
    std::unique_ptr<Owned> last = std::move(owned_.back());
    owned_.pop_back();
    last.reset();
  }
}

Timer::Timer(Window& window, unsigned interval_ms, std::function<void()> on_tick)
    : window_(window), interval_ms_(interval_ms), on_tick_(std::move(on_tick)) {}

void Timer::tick() {
  if (running_) dispatch(on_tick_);
}

}  // namespace platform::gui
