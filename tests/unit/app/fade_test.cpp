// Fading in at start, fading out at close, and when a close is accepted.
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

class Fade : public ShellTest {
 protected:
  void fade_in_fully() {
    tick_fade_in(52);
    ASSERT_EQ(mw().window->alpha(), 255);
    ASSERT_FALSE(mw().fade_in_timer->running());
  }
};

TEST_F(Fade, InOver51TicksAndTheNextStopsTheTimer) {
  start();
  for (int k = 1; k <= 51; ++k) {
    mw().fade_in_timer->tick();
    ASSERT_EQ(mw().window->alpha(), 5 * k) << "tick " << k;
    ASSERT_TRUE(mw().fade_in_timer->running()) << "tick " << k;
  }
  mw().fade_in_timer->tick();
  EXPECT_EQ(mw().window->alpha(), 255);
  EXPECT_FALSE(mw().fade_in_timer->running());
  EXPECT_FALSE(mw().fade_out_timer->running());
}

TEST_F(Fade, CloseAtFullOpacityFadesOutOver50TicksThenCloses) {
  start();
  fade_in_fully();
  // A file of the user's that happens to be named fix.exe_backup.
  write_file(beside_program(), "the user's own");
  EXPECT_FALSE(headless::user_close(*window));
  // The first close query lets the program's file go; nothing beside it is touched.
  EXPECT_EQ(read_file(beside_program()), "the user's own");
  EXPECT_TRUE(mw().fade_out_timer->running());
  EXPECT_EQ(window->alpha(), 255);
  for (int k = 1; k <= 49; ++k) {
    mw().fade_out_timer->tick();
    ASSERT_EQ(window->alpha(), 255 - 5 * k) << "tick " << k;
  }
  EXPECT_EQ(window->alpha(), 10);
  EXPECT_EQ(headless::posted_count(), 0);
  mw().fade_out_timer->tick();  // the 50th posts the close request
  EXPECT_EQ(window->alpha(), 10);
  EXPECT_EQ(headless::posted_count(), 1);
  EXPECT_FALSE(window->closed());
  EXPECT_EQ(headless::deliver_posted(), 1);
  EXPECT_TRUE(window->closed());
  EXPECT_TRUE(headless::message_boxes().empty());
}

TEST_F(Fade, CloseRequestsAboveTenAreRefusedAndDoNotRestartTheFade) {
  start();
  fade_in_fully();
  EXPECT_FALSE(headless::user_close(*window));
  tick_fade_out(10);
  ASSERT_EQ(window->alpha(), 205);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(headless::user_close(*window));
    EXPECT_EQ(window->alpha(), 205);
  }
  tick_fade_out(39);
  EXPECT_EQ(window->alpha(), 10);
  EXPECT_TRUE(headless::user_close(*window));  // at 10 a close goes through
}

class EarlyClose : public Fade, public ::testing::WithParamInterface<int> {};

TEST_P(EarlyClose, WhileAlphaIsTenOrLessClosesAtOnce) {
  start();
  tick_fade_in(GetParam());
  ASSERT_EQ(window->alpha(), 5 * GetParam());
  EXPECT_TRUE(headless::user_close(*window));
}

INSTANTIATE_TEST_SUITE_P(Shell, EarlyClose, ::testing::Values(0, 1, 2));

TEST_F(Fade, CloseDuringTheFadeInTurnsItAround) {
  start();
  tick_fade_in(20);
  ASSERT_EQ(window->alpha(), 100);
  EXPECT_FALSE(headless::user_close(*window));
  EXPECT_FALSE(mw().fade_in_timer->running());
  EXPECT_TRUE(mw().fade_out_timer->running());
  // Turns of the loop, both timers ticking: the window fades out from where
  // it stood (18 ticks to 10, one more posts the close) and closes.
  int turns = 0;
  while (!window->closed() && turns < 200) {
    ++turns;
    headless::deliver_posted();
    mw().fade_in_timer->tick();
    mw().fade_out_timer->tick();
  }
  EXPECT_TRUE(window->closed());
  EXPECT_EQ(turns, 20);
  EXPECT_EQ(window->alpha(), 10);
}

TEST_F(Fade, CloseReportsNothingAndLeavesNothingBesideTheProgram) {
  start();
  fade_in_fully();
  EXPECT_FALSE(headless::user_close(*window));
  EXPECT_TRUE(headless::message_boxes().empty());
  EXPECT_EQ(in_prog_dir(), std::vector<std::string>{"fix.exe"});
}

TEST_F(Fade, WholeRunThroughTheLoop) {
  start();
  EXPECT_EQ(gui::run_application(*window), 0);  // fades in, then idle
  ASSERT_EQ(window->alpha(), 255);
  window->post_close_request();
  EXPECT_EQ(gui::run_application(*window), 0);
  EXPECT_TRUE(window->closed());
  EXPECT_EQ(window->alpha(), 10);
}

}  // namespace
}  // namespace shell_test
