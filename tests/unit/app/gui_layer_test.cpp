// The headless GUI layer itself: ownership, timers, the dialog's file-name
// field, the event boundary and the loop.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui.hpp"
#include "platform/posix/gui_headless.hpp"

namespace {

namespace gui = platform::gui;
namespace headless = platform::gui::headless;

// Each test starts from cleared headless state (queued dialog answers, shown dialogs) and with no
// fault handler, so nothing set by an earlier test carries over. TearDown clears the handler again
// so a lambda that captured a test's locals is not left installed.
class GuiLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();
    gui::set_fault_handler(nullptr);
  }
  void TearDown() override { gui::set_fault_handler(nullptr); }
};

// An Owned that appends its name to a shared log when destroyed, so the order in which its owner
// frees it can be read back. The log is held by reference and must outlive every Tracked.
struct Tracked : gui::Owned {
  Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  ~Tracked() override { log.push_back(name); }
  std::vector<std::string>& log;
  std::string name;
};

TEST_F(GuiLayer, WindowFreesWhatItOwnsNewestFirst) {
  std::vector<std::string> log;
  {
    auto w = gui::Window::create();
    w->own(std::make_unique<Tracked>(log, "record"));
    w->own(std::make_unique<Tracked>(log, "timer"));
    w->own(std::make_unique<Tracked>(log, "dialog"));
    EXPECT_TRUE(log.empty());
  }
  // The window frees what it owns in reverse order of own(). Here that is dialog, timer, record,
  // and nothing is freed while the window lives.
  EXPECT_EQ(log, (std::vector<std::string>{"dialog", "timer", "record"}));
}

TEST_F(GuiLayer, TimerTicksOnlyWhileRunning) {
  auto w = gui::Window::create();
  int ticks = 0;
  // A new timer is stopped, so tick() before start() must not run the callback.
  gui::Timer& t = gui::Timer::create(*w, 1, [&] { ++ticks; });
  t.tick();
  EXPECT_EQ(ticks, 0);
  t.start();
  t.start();  // already running: nothing changes
  t.tick();
  t.tick();
  EXPECT_EQ(ticks, 2);
  t.stop();
  t.tick();
  EXPECT_EQ(ticks, 2);
}

// run() returns true and fills file_name() only when an answer is queued. A second run with
// nothing queued counts as a cancel and empties the field. Every run is recorded with the filter
// and title in force, so there are two records.
TEST_F(GuiLayer, DialogFieldKeepsTheLastChoiceAndEmptiesOnCancel) {
  auto w = gui::Window::create();
  gui::OpenDialog& d = gui::OpenDialog::create(*w);
  d.set_filter("Any file (*.*)|*.*");
  d.set_title("pick");
  headless::answer_open_dialog("/data/a.bin");
  EXPECT_TRUE(d.run());
  EXPECT_EQ(d.file_name(), "/data/a.bin");
  EXPECT_FALSE(d.run());  // nothing queued: cancelled
  EXPECT_EQ(d.file_name(), "");
  ASSERT_EQ(headless::dialogs_shown().size(), 2u);
  EXPECT_EQ(headless::dialogs_shown()[0].filter, "Any file (*.*)|*.*");
  EXPECT_EQ(headless::dialogs_shown()[0].title, "pick");
}

// An exception thrown from on_click reaches the fault handler as an exception_ptr, and click()
// reports that the click was delivered. A disabled button takes no click, so its handler never
// runs.
TEST_F(GuiLayer, HandlerErrorsGoToTheFaultHandler) {
  std::string seen;
  gui::set_fault_handler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      seen = x.what();
    }
  });
  auto w = gui::Window::create();
  gui::Button& b = gui::Button::create(*w, {0, 0, 10, 10}, "b");
  b.on_click = [] { throw std::runtime_error("disk on fire"); };
  EXPECT_TRUE(headless::click(b));
  EXPECT_EQ(seen, "disk on fire");
  b.set_enabled(false);
  seen.clear();
  EXPECT_FALSE(headless::click(b));
  EXPECT_EQ(seen, "");
}

TEST_F(GuiLayer, WithoutAFaultHandlerAnErrorEndsTheProcess) {
  // The threadsafe death-test style runs the child as a fresh execution of the test binary. The
  // fault handler is null from SetUp, so the throw must end the child with exit code 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(gui::dispatch([] { throw std::runtime_error("x"); }), ::testing::ExitedWithCode(1), "");
}

TEST_F(GuiLayer, LoopEndsWhenTheWindowAcceptsAClose) {
  auto w = gui::Window::create();
  int queries = 0;
  // Refuses the first two close queries and accepts the third. Each timer tick posts one request,
  // so the loop ends after 3 ticks and 3 queries and returns 0, having shown the window.
  w->on_close_query = [&](bool& accept) { accept = ++queries >= 3; };
  int ticks = 0;
  gui::Timer& t = gui::Timer::create(*w, 1, [&] {
    ++ticks;
    w->post_close_request();
  });
  t.start();
  EXPECT_EQ(gui::run_application(*w), 0);
  EXPECT_TRUE(w->closed());
  EXPECT_EQ(queries, 3);
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(headless::window_state(*w).shown);
}

TEST_F(GuiLayer, LabelColourAndMemoAppend) {
  auto w = gui::Window::create();
  gui::Label& l = gui::Label::create(*w, {1, 2, 3, 4});
  // A label starts at the system text colour until a colour is set.
  EXPECT_EQ(l.text_color(), gui::SYSTEM_TEXT_COLOR);
  l.set_text_color(0x0000FF);
  EXPECT_EQ(l.text_color(), 0x0000FFu);
  gui::Memo& m = gui::Memo::create(*w, {0, 0, 5, 5});
  m.set_text("a\r\n");
  // append() adds text as given, with no line break of its own.
  m.append("b");
  EXPECT_EQ(m.text(), "a\r\nb");
  m.clear();
  EXPECT_EQ(m.text(), "");
}

}  // namespace
