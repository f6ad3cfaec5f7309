// The player's thread with the device's clock running: many starts and
// stops, a song played once that ends while the caller stops it, the caller
// reading and changing the player while it plays, and the process ending
// while the music plays. Run under ASan and TSan as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "player_device.hpp"
#include "player_modules.hpp"

namespace {

using player_test::module_bytes;
using player_test::PlayerFixture;
namespace va = platform::virtual_audio;

constexpr std::uint32_t FAST = 48000 * 8;  // eight times real time

class PlayerThread : public PlayerFixture {};

TEST_F(PlayerThread, TwoHundredStartsAndStops) {
  const auto bytes = module_bytes(player_test::TUNE);
  va::set_speed(FAST);
  std::mt19937 random(7);
  for (int cycle = 0; cycle < 200; ++cycle) {
    ASSERT_NE(music::music_play(bytes.data(), bytes.size(), music::MUSIC_SOURCE_MEMORY), 0u) << cycle;
    ASSERT_TRUE(va::statistics().open);
    // Stop at once, or after the thread has rendered a few blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 12));
    music::music_stop();
    ASSERT_FALSE(va::statistics().open) << cycle;
    ASSERT_STREQ(music::music_title(), "");
  }
  EXPECT_EQ(va::statistics().opens, 200u);
  EXPECT_EQ(va::statistics().closes, 200u);
  EXPECT_EQ(va::statistics().starts, 200u);
}

TEST_F(PlayerThread, PlayOnceEndRacingAStopReleasesOnce) {
  // About 24 blocks: the song ends a few passes of the thread after the
  // prefill, while the caller stops it at some moment around then.
  const auto bytes = player_test::short_song(26);
  va::set_speed(FAST);
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    const va::Statistics before = va::statistics();
    ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1 | music::MUSIC_PLAY_ONCE), 0u) << round;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    if (round % 2 == 0) {
      // Read the title while the song may be ending on the other thread.
      const std::string title = music::music_title();
      EXPECT_TRUE(title == "short song" || title.empty()) << title;
    }
    music::music_stop();
    const va::Statistics after = va::statistics();
    EXPECT_EQ(after.opens - before.opens, 1u) << round;
    EXPECT_EQ(after.closes - before.closes, 1u) << round;
    EXPECT_FALSE(after.open);
    EXPECT_STREQ(music::music_title(), "");
    EXPECT_EQ(music::music_time(), 0u);
  }
}

TEST_F(PlayerThread, CallerReadsAndChangesThePlayerWhileItPlays) {
  const auto bytes = module_bytes(player_test::TUNE);
  va::set_speed(FAST);
  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
  // Readings come through the display index without a lock: a reading may
  // mix moments (the entry can be rewritten between reading the index and
  // the entry), so only their sanity is checked here; TSan checks the rest.
  std::uint32_t last = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  int readings = 0;
  while (std::chrono::steady_clock::now() < until) {
    const std::uint32_t time = music::music_time();
    EXPECT_LT(time, 60000u);  // the clock runs a few seconds of song at most
    last = std::max(last, time);
    music::music_levels();
    EXPECT_STREQ(music::music_title(), "player tune");
    ++readings;
  }
  EXPECT_GT(last, 0u);
  // Pause, resume and volume changes from the caller while the thread renders.
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    switch (random() % 3) {
      case 0: music::music_pause(); break;
      case 1: music::music_resume(); break;
      default: music::music_set_volume(random() % 80); break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  music::music_stop();
  EXPECT_GT(readings, 0);
}

TEST(PlayerExit, ProcessEndsCleanlyWhileTheMusicPlays) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto bytes = module_bytes(player_test::TUNE);
  // The program never stops its music: static destructors run while the
  // output thread still renders, and the exit must stay clean.
  EXPECT_EXIT(
      {
        va::set_available(true);
        va::set_speed(48000 * 4);
        if (music::music_play(bytes.data(), bytes.size(), 1) == 0) std::exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

TEST(PlayerFreshProcess, VolumeNeverSetPlaysAtUnity) {
  // The threadsafe death-test style runs this in a new process, whose player
  // has never had a volume set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto bytes = module_bytes(player_test::TUNE);
  EXPECT_EXIT(
      {
        va::set_available(true);
        va::set_speed(0);
        va::record(std::size_t{1} << 16);
        if (music::music_play(bytes.data(), bytes.size(), 1) == 0) std::exit(3);
        for (int b = 0; b < 4; ++b) {
          va::step(music::BLOCK_FRAMES);
          if (!player_test::settle()) std::exit(4);
        }
        const bool unity = va::recorded() == player_test::offline_render(bytes, 4);
        music::music_stop();
        std::exit(unity ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
