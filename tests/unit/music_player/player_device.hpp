// Driving the static player through the virtual wave device: a held clock
// stepped one block at a time, and waits until the output thread has caught
// up with each step.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "music/player.hpp"
#include "platform/audio.hpp"

namespace player_test {

namespace va = platform::virtual_audio;

// Waits until the output thread has asked for the position twice since the
// clock last moved: the first answer made it render up to the new position,
// the second means it has caught up. Also returns once the device is closed.
inline bool settle() {
  const std::uint64_t start = va::statistics().queries;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const va::Statistics now = va::statistics();
    // A song played once that has ended closes the device: nothing more comes.
    if (now.queries >= start + 2 || !now.open) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Moves the device on by `blocks` blocks, one at a time.
inline void advance(std::uint32_t blocks) {
  for (std::uint32_t b = 0; b < blocks; ++b) {
    va::step(music::BLOCK_FRAMES);
    ASSERT_TRUE(settle()) << "the output thread did not catch up";
  }
}

// A fresh machine for every test: the player stopped, the device available,
// its clock held, recording, and the volume at unity.
class PlayerFixture : public testing::Test {
 protected:
  void SetUp() override {
    music::music_stop();
    va::set_available(true);
    va::set_speed(0);
    va::reset();
    va::record(std::size_t{1} << 20);
    music::music_set_volume(64);
  }
  void TearDown() override {
    music::music_stop();
    va::set_speed(0);
    va::set_available(true);
    va::record(0);
    va::reset();
  }
};

}  // namespace player_test
