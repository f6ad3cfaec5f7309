// A BPS patcher in the window: the work runs off the window's thread while
// the window goes on handling its timers and close requests; the buttons come
// back as they were, and a close during the work never leaves a half-written
// file.
#include <span>

#include "authoring/bps_create.hpp"
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

std::string big_original() {
  std::string s(24u << 20, '\0');
  std::uint32_t x = 7;
  for (std::size_t k = 0; k < s.size(); k += 4096) {
    x = x * 1103515245u + 12345u;
    s[k] = static_cast<char>(x >> 24);
  }
  return s;
}

class BpsWindow : public ShellTest {
 protected:
  std::string target, original = big_original(), patched;

  void SetUp() override {
    ShellTest::SetUp();
    patched = original;
    patched.replace(patched.size() - 100, 5, "fixed");
    auto span = [](const std::string& s) {
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    std::vector<std::uint8_t> bps = authoring::create_bps(span(original), span(patched));
    make_program("fix.exe", std::string(bps.begin(), bps.end()));
    target = (root / "data" / "game.bin").string();
    fs::create_directories(root / "data");
    write_file(target, original);
    start();
  }
  std::size_t files_in_data() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(root / "data"), fs::directory_iterator()));
  }
};

TEST_F(BpsWindow, TheWorkRunsOffTheWindowThreadAndTheButtonsComeBack) {
  mw().backup_check->set_checked(true);
  ASSERT_TRUE(headless::drop_files(*window, {target}));
  EXPECT_EQ(mw().status_label->text(), "     Статус: файл выбран!");
  EXPECT_TRUE(mw().choose_button->enabled());
  EXPECT_TRUE(mw().backup_check->enabled());
  EXPECT_EQ(mw().work, nullptr);
  headless::click(*mw().patch_button);
  EXPECT_EQ(read_file(target), patched);
  EXPECT_EQ(read_file(target + "_backup"), original);
  EXPECT_EQ(files_in_data(), 2u);
  EXPECT_EQ(mw().status_label->text(), "     Статус: выполнено!");
  EXPECT_TRUE(mw().choose_button->enabled());
  EXPECT_TRUE(mw().about_button->enabled());
  EXPECT_FALSE(mw().patch_button->enabled());
  EXPECT_FALSE(mw().progress_timer->running());
}

// The close is asked for while the work runs: it is refused until the work
// has stopped, and the file is either as it was or wholly patched, with no
// new file left beside it and nothing beside the program.
TEST_F(BpsWindow, AClosingWindowStopsTheWorkAndNothingIsHalfWritten) {
  ASSERT_TRUE(headless::drop_files(*window, {target}));
  tick_fade_in(60);
  window->post_close_request();
  headless::click(*mw().patch_button);
  EXPECT_FALSE(window->closed());
  EXPECT_TRUE(mw().fade_out_timer->running());
  const std::string now = read_file(target);
  EXPECT_TRUE(now == original || now == patched);
  EXPECT_EQ(files_in_data(), 1u);
  gui::run_application(*window);
  EXPECT_TRUE(window->closed());
  EXPECT_EQ(in_prog_dir(), std::vector<std::string>{"fix.exe"});
}

}  // namespace
}  // namespace shell_test
