// Long runs of the player: a real song looped for the equivalent of an hour.
//
// 1. The block renderer, as the output thread drives it but without its
//    sleeps: an hour of song (PATCHER_LONG_RENDER_MINUTES, default 60, 5
//    under the sanitizers).
//    The song clock runs forward by at most one block's milliseconds per
//    block and stays close to the frames rendered, the song goes round its
//    loop, the module heap does not grow and the process's memory stays
//    flat.
// 2. The whole player, music_play with its output thread, on the virtual
//    device whose clock the test steps eight blocks at a time
//    (PATCHER_LONG_PLAYER_MINUTES of song, default 2; 60 for the full hour,
//    which takes about a quarter of an hour since the thread sleeps 5 ms per
//    block). Everything the device plays must be exactly an offline render
//    of the same song: a block played before the thread rewrote it (stale)
//    or twice would differ. music_time never goes back, and memory stays
//    flat.
//
// The song is a real module from the shared corpus with a restart position
// other than 0, envelopes and auto-vibrato.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "music/module_load.hpp"
#include "music/player.hpp"
#include "platform/audio.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LONG_RUN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LONG_RUN_SANITIZED 1
#endif
#endif

namespace {

constexpr char SONG[] = "xm-corpus/songs/bomberclone-cerror-bomberclone_numero_2.xm";
constexpr std::uint32_t FRAMES_PER_MINUTE = 60 * music::OUTPUT_RATE;

std::uint32_t minutes_from(const char* variable, std::uint32_t fallback) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return fallback;
  const long minutes = std::strtol(value, nullptr, 10);
  return minutes > 0 ? static_cast<std::uint32_t>(minutes) : fallback;
}

std::vector<std::uint8_t> read_song() {
  std::ifstream in(std::string(PATCHER_SHARED_DIR) + "/" + SONG, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Resident memory of the process, in bytes.
std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// How much the resident memory may grow once the run has settled. Under the
// sanitizers the test's own allocations go through quarantines and shadow
// memory, so only the plain build holds the process to it.
constexpr std::uint64_t FLAT_MEMORY_SLACK = 1 << 20;

std::unique_ptr<music::BlockRenderer> loaded_renderer(const std::vector<std::uint8_t>& bytes) {
  auto r = std::make_unique<music::BlockRenderer>();
  if (!music::load_for_playing(bytes.data(), bytes.size(), r->heap, r->song, r->title)) return nullptr;
  r->volume_divisor.store(music::UNITY_VOLUME_DIVISOR);
  return r;
}

class LongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    song_ = read_song();
    if (song_.empty()) GTEST_SKIP() << "shared corpus song " << SONG << " not found under " << PATCHER_SHARED_DIR;
  }
  std::vector<std::uint8_t> song_;
};

// Under the sanitizers rendering is ten times slower or more; five minutes
// of song there (two rounds of its loop) keep the lanes within a few minutes.
#ifdef LONG_RUN_SANITIZED
constexpr std::uint32_t DEFAULT_RENDER_MINUTES = 5;
#else
constexpr std::uint32_t DEFAULT_RENDER_MINUTES = 60;
#endif

TEST_F(LongRun, BlockRendererLoopsAnHourOfSongWithFlatMemoryAndAForwardClock) {
  const std::uint32_t minutes = minutes_from("PATCHER_LONG_RENDER_MINUTES", DEFAULT_RENDER_MINUTES);
  auto r = loaded_renderer(song_);
  ASSERT_NE(r, nullptr) << "the song does not load";
  const std::size_t heap_used = r->heap.used();
  const std::uint64_t blocks = std::uint64_t{minutes} * FRAMES_PER_MINUTE / music::BLOCK_FRAMES;
  const std::uint64_t settled_at = blocks / 60;  // after the first minute of an hour
  std::uint64_t settled_memory = 0, highest_memory = 0;
  std::uint32_t last_time = r->song.time_ms;
  std::uint32_t loops = 0;
  std::int32_t last_order = r->song.order;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    ASSERT_EQ(music::render_block(*r), music::BlockOutcome::RENDERED) << "a looping song ended at block " << b;
    const std::uint32_t now = r->song.time_ms;
    ASSERT_GE(now, last_time) << "the song clock went back at block " << b;
    ASSERT_LE(now - last_time, 21u) << "the song clock jumped at block " << b;
    last_time = now;
    if (r->song.order < last_order) ++loops;
    last_order = r->song.order;
    if (b == settled_at) settled_memory = resident_bytes();
    if (b > settled_at && b % 4096 == 0) highest_memory = std::max(highest_memory, resident_bytes());
  }
  highest_memory = std::max(highest_memory, resident_bytes());
  // The clock counts the whole milliseconds of each piece between tick and
  // block boundaries: it runs a little slow (this song loses about 3%, less
  // than one millisecond per piece), never fast.
  const double rendered_ms = static_cast<double>(blocks) * music::BLOCK_FRAMES * 1000.0 / music::OUTPUT_RATE;
  EXPECT_LE(last_time, rendered_ms);
  EXPECT_GE(last_time, rendered_ms * 0.9) << "the song clock lost more than 10%";
  EXPECT_GE(loops, minutes / 3) << "the song did not go round its loop (it lasts about two minutes)";
  EXPECT_EQ(r->heap.used(), heap_used) << "the module heap grew while playing";
#ifndef LONG_RUN_SANITIZED
  EXPECT_LE(highest_memory, settled_memory + FLAT_MEMORY_SLACK)
      << "resident memory grew from " << settled_memory << " to " << highest_memory << " bytes";
#endif
  std::printf("%u min of song: %llu blocks, time_ms %u, %u loops, resident %llu -> %llu KiB\n", minutes,
              static_cast<unsigned long long>(blocks), last_time, loops,
              static_cast<unsigned long long>(settled_memory >> 10),
              static_cast<unsigned long long>(highest_memory >> 10));
}

// Waits until the output thread has asked for the device's position twice
// since `since` queries: the first of those saw the stepped clock, and the
// thread asks again only once it has refilled every block up to it.
bool wait_caught_up(std::uint64_t since) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (platform::virtual_audio::statistics().queries < since + 2) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(LongRun, PlayerThreadPlaysOnlyFreshBlocksOnASteppedDevice) {
  namespace va = platform::virtual_audio;
  const std::uint32_t minutes = minutes_from("PATCHER_LONG_PLAYER_MINUTES", 2);
  constexpr std::uint32_t STEP_BLOCKS = 8;
  constexpr std::uint32_t STEP_FRAMES = STEP_BLOCKS * music::BLOCK_FRAMES;
  const std::uint64_t steps = std::uint64_t{minutes} * FRAMES_PER_MINUTE / STEP_FRAMES;

  auto reference = loaded_renderer(song_);
  ASSERT_NE(reference, nullptr) << "the song does not load";

  va::set_available(true);
  va::set_speed(0);
  va::reset();
  va::record(STEP_FRAMES);
  music::music_set_volume(64);  // unity, as the reference
  ASSERT_NE(music::music_play(song_.data(), song_.size(), music::MUSIC_SOURCE_MEMORY), 0u);
  std::vector<std::uint8_t>().swap(song_);  // the player keeps nothing of the block

  std::uint64_t settled_memory = 0, highest_memory = 0;
  std::uint32_t last_time = 0;
  std::uint64_t block = 0;  // blocks the device has played
  bool same = true;
  for (std::uint64_t s = 0; s < steps && same; ++s) {
    va::step(STEP_FRAMES);
    const std::uint64_t since = va::statistics().queries;
    ASSERT_TRUE(wait_caught_up(since)) << "the output thread did not catch up after step " << s;
    const std::vector<std::int16_t> played = va::recorded();
    ASSERT_EQ(played.size(), STEP_FRAMES * 2u) << "step " << s;
    for (std::uint32_t k = 0; k < STEP_BLOCKS && same; ++k, ++block) {
      const std::uint32_t slot = reference->write_index;
      ASSERT_EQ(music::render_block(*reference), music::BlockOutcome::RENDERED);
      const std::int16_t* want = reference->ring + slot * music::BLOCK_VALUES;
      const std::int16_t* got = played.data() + k * music::BLOCK_VALUES;
      same = std::equal(want, want + music::BLOCK_VALUES, got);
      EXPECT_TRUE(same) << "block " << block << " as played differs from the song's block " << block
                        << " (stale or repeated)";
    }
    va::reset();  // drops the recording; the counters start again
    const std::uint32_t now = music::music_time();
    EXPECT_GE(now, last_time) << "music_time went back at step " << s;
    last_time = now;
    if (s == steps / 60) settled_memory = resident_bytes();
    if (s > steps / 60 && s % 256 == 0) highest_memory = std::max(highest_memory, resident_bytes());
  }
  music::music_stop();
  va::record(0);
  highest_memory = std::max(highest_memory, resident_bytes());
  EXPECT_TRUE(same);
  EXPECT_GT(last_time, minutes * 60000u * 9 / 10) << "music_time did not follow the song";
#ifndef LONG_RUN_SANITIZED
  EXPECT_LE(highest_memory, settled_memory + FLAT_MEMORY_SLACK)
      << "resident memory grew from " << settled_memory << " to " << highest_memory << " bytes";
#endif
  std::printf("%u min of song through the output thread: %llu blocks played, music_time %u, resident %llu -> %llu KiB\n",
              minutes, static_cast<unsigned long long>(block), last_time,
              static_cast<unsigned long long>(settled_memory >> 10),
              static_cast<unsigned long long>(highest_memory >> 10));
}

}  // namespace
