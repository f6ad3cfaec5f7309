// The player interface on the virtual device: what the device plays, the
// sources and flags, the volume, pause and resume, the level and time
// readings, play-once, stop and the title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resources.hpp"
#include "player_device.hpp"
#include "player_modules.hpp"

namespace {

using music::BLOCK_VALUES;
using player_test::advance;
using player_test::module_bytes;
using player_test::offline_render;
using player_test::PlayerFixture;
namespace va = platform::virtual_audio;

// Returns what the virtual device has played so far, cut to the first `blocks` blocks so it lines
// up with an offline render of that length; if less was recorded, the shorter vector makes the
// comparison fail on size.
std::vector<std::int16_t> recorded_blocks(std::size_t blocks) {
  std::vector<std::int16_t> all = va::recorded();
  if (all.size() > blocks * BLOCK_VALUES) all.resize(blocks * BLOCK_VALUES);
  return all;
}

// True only when all BLOCK_VALUES interleaved values of the block are zero.
bool silent(const std::int16_t* block) {
  return std::all_of(block, block + BLOCK_VALUES, [](std::int16_t v) { return v == 0; });
}

class Player : public PlayerFixture {};

TEST_F(Player, DevicePlaysTheRenderBlockForBlock) {
  const auto bytes = module_bytes(player_test::TUNE);
  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), music::MUSIC_SOURCE_MEMORY), 0u);
  EXPECT_EQ(va::statistics().starts, 1u);

  // Time and levels as the device plays: at block k the time at the end of
  // block k, and the levels of the block rendered last (16 + k - 1).
  auto reference = player_test::load_renderer(bytes);
  ASSERT_TRUE(reference);
  std::vector<std::uint32_t> times, levels;
  // Each pass stores the time written into the slot of the block just rendered and the levels
  // written into the next slot, which is where the renderer leaves a block's levels, so times[b]
  // and levels[b] both describe block b; 60 blocks cover the highest index read below, 16 + 40 - 1
  // = 55.
  for (int b = 0; b < 60; ++b) {
    const std::uint32_t index = reference->write_index;
    music::render_block(*reference);
    times.push_back(reference->level_time[index].time.load());
    levels.push_back(reference->level_time[reference->write_index].levels.load());
  }
  // After k device steps the clock matches the reference's block k, while the levels come from the
  // block rendered last, 16 ahead: at k = 1 that is levels[16].
  for (std::uint32_t k = 1; k <= 40; ++k) {
    advance(1);
    EXPECT_EQ(music::music_time(), times[k]) << "block " << k;
    EXPECT_EQ(music::music_levels(), levels[16 + k - 1]) << "block " << k;
  }
  // The first 40 blocks heard equal the first 40 rendered offline, so the device plays the ring
  // from the song's first block with nothing skipped or added.
  EXPECT_EQ(recorded_blocks(40), offline_render(bytes, 40));
  EXPECT_STREQ(music::music_title(), "player tune");
}

TEST_F(Player, CallerMayFreeItsBlockAtOnce) {
  const auto original = module_bytes(player_test::TUNE);
  auto* copy = new std::uint8_t[original.size()];
  std::memcpy(copy, original.data(), original.size());
  ASSERT_NE(music::music_play(copy, original.size(), music::MUSIC_SOURCE_MEMORY), 0u);
  // The caller's bytes are overwritten and freed right after music_play returns, yet the 24 blocks
  // heard still match a render of the untouched module.
  std::memset(copy, 0xCC, original.size());
  delete[] copy;
  // Whatever takes the memory over next scribbles on it.
  std::vector<std::uint8_t> scribble(original.size(), 0xA5);
  advance(24);
  EXPECT_EQ(recorded_blocks(24), offline_render(original, 24));
}

// One row of the source table: the flags given to music_play, which kind of pointer is passed, and
// whether the play should succeed.
struct SourceCase {
  const char* name;
  std::uint32_t flags;
  enum Kind { MEMORY, FILE_PATH, RESOURCE_NAME } given;
  bool plays;
};

class Sources : public PlayerFixture, public testing::WithParamInterface<SourceCase> {};

TEST_P(Sources, FlagsChooseTheSource) {
  const SourceCase c = GetParam();
  const auto bytes = module_bytes(player_test::TUNE);
  // Static, so the pointer handed to register_raw_resource stays valid through every case of the
  // table.
  static const std::vector<std::uint8_t> resource = module_bytes(player_test::TUNE);
  platform::register_raw_resource("PLAYER_TUNE", resource.data(), static_cast<std::uint32_t>(resource.size()));
  const std::string path = testing::TempDir() + "player_tune.xm";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  const void* source = c.given == SourceCase::MEMORY      ? static_cast<const void*>(bytes.data())
                       : c.given == SourceCase::FILE_PATH ? static_cast<const void*>(path.c_str())
                                                          : static_cast<const void*>("player_tune");
  // Only a memory block comes with a length; a path or a resource name goes with 0.
  const std::uintptr_t param = c.given == SourceCase::MEMORY ? bytes.size() : 0;
  const std::uint32_t result = music::music_play(source, param, c.flags);
  EXPECT_EQ(result != 0, c.plays) << c.name;
  // A failed play leaves the title empty.
  EXPECT_STREQ(music::music_title(), c.plays ? "player tune" : "") << c.name;
  if (c.plays) {
    advance(4);
    EXPECT_EQ(recorded_blocks(4), offline_render(bytes, 4)) << c.name;
  }
  music::music_stop();
  std::remove(path.c_str());
}

// Read from the cases: bit 0 picks memory (flags 1, 3, 0x7F01), otherwise bit 1 picks a file path
// (2), otherwise a resource name (0, 0x100), and higher bits leave the choice alone. A memory
// block read as a path, or a path read as a name, fails. Cases are named by index.
INSTANTIATE_TEST_SUITE_P(
    Table, Sources,
    testing::Values(SourceCase{"memory", 1, SourceCase::MEMORY, true},
                    SourceCase{"memory and file: memory", 3, SourceCase::MEMORY, true},
                    SourceCase{"memory, high bits ignored", 0x7F01, SourceCase::MEMORY, true},
                    SourceCase{"file", 2, SourceCase::FILE_PATH, true},
                    SourceCase{"file: a memory block is no path", 2, SourceCase::MEMORY, false},
                    SourceCase{"resource", 0, SourceCase::RESOURCE_NAME, true},
                    SourceCase{"resource with high bits", 0x100, SourceCase::RESOURCE_NAME, true},
                    SourceCase{"resource: a path names none", 0, SourceCase::FILE_PATH, false}),
    [](const testing::TestParamInfo<SourceCase>& info) { return "case" + std::to_string(info.index); });

// A null source stops the song: the device is closed once, the title is emptied and time and
// levels read 0.
TEST_F(Player, NullSourceOnlyStops) {
  const auto bytes = module_bytes(player_test::TUNE);
  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
  advance(2);
  music::music_play(nullptr, 0, 1);
  const va::Statistics after = va::statistics();
  EXPECT_FALSE(after.open);
  EXPECT_EQ(after.opens, 1u);
  EXPECT_EQ(after.closes, 1u);
  EXPECT_STREQ(music::music_title(), "");
  EXPECT_EQ(music::music_time(), 0u);
  EXPECT_EQ(music::music_levels(), 0u);
  // No thread asks for the position any more.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Thirty milliseconds on, the query count has not moved, so nothing polls the device after the
  // stop.
  EXPECT_EQ(va::statistics().queries, after.queries);
}

// Stopping when idle neither opens nor closes the device; after one play, three stops close it
// only once.
TEST_F(Player, StopWhenIdleDoesNothingAndMayRepeat) {
  music::music_stop();
  music::music_stop();
  EXPECT_EQ(va::statistics().opens, 0u);
  EXPECT_EQ(va::statistics().closes, 0u);
  const auto bytes = module_bytes(player_test::TUNE);
  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
  music::music_stop();
  music::music_stop();
  music::music_stop();
  EXPECT_EQ(va::statistics().opens, 1u);
  EXPECT_EQ(va::statistics().closes, 1u);
  EXPECT_STREQ(music::music_title(), "");
}

TEST_F(Player, TitleIsEmptyAfterStopOrFailure) {
  const auto bytes = module_bytes(player_test::TUNE);
  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
  EXPECT_STREQ(music::music_title(), "player tune");
  music::music_stop();
  EXPECT_STREQ(music::music_title(), "");

  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
  const std::string broken = "Not a module: the loader rejects this.";
  // A rejected module also ends the song already playing: the device is closed and opens equal
  // closes.
  EXPECT_EQ(music::music_play(broken.data(), broken.size(), 1), 0u);
  EXPECT_STREQ(music::music_title(), "");
  EXPECT_EQ(music::music_time(), 0u);
  EXPECT_FALSE(va::statistics().open);
  EXPECT_EQ(va::statistics().opens, va::statistics().closes);
}

// With no device, play returns 0 before anything is opened or started, and no position queries
// follow.
TEST_F(Player, WithoutADevicePlayFailsAndNothingRuns) {
  va::set_available(false);
  const auto bytes = module_bytes(player_test::TUNE);
  EXPECT_EQ(music::music_play(bytes.data(), bytes.size(), 1), 0u);
  EXPECT_STREQ(music::music_title(), "");
  EXPECT_EQ(va::statistics().opens, 0u);
  EXPECT_EQ(va::statistics().starts, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(va::statistics().queries, 0u);
  music::music_stop();

  va::set_available(true);
  // Once the device is back, a play succeeds, so the failure left nothing behind that blocks it.
  EXPECT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
}

// Each volume is set before a play; every play is checked against an offline render at
// volume_divisor_of(volume), and a second play checks that the volume outlives the stop.
TEST_F(Player, VolumeAppliesAndIsKeptAcrossPlays) {
  const auto bytes = module_bytes(player_test::TUNE);
  const std::uint32_t volumes[] = {0, 48, 64, 65, 1000000};
  for (const std::uint32_t volume : volumes) {
    va::reset();
    music::music_set_volume(volume);
    // Twice: a stop and a new play keep the volume.
    for (int play = 0; play < 2; ++play) {
      va::reset();
      ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
      advance(8);
      EXPECT_EQ(recorded_blocks(8), offline_render(bytes, 8, music::volume_divisor_of(volume)))
          << "volume " << volume << ", play " << play;
      if (volume == 0) {
        // At volume 0 every sample converts to 0, so the levels read 0 as well.
        EXPECT_EQ(music::music_levels(), 0u);
      }
      music::music_stop();
    }
  }
}

TEST_F(Player, PauseKeepsTimeAndLevelsStillAndResumeContinues) {
  const auto bytes = module_bytes(player_test::TUNE);
  const auto reference = offline_render(bytes, 60);
  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
  advance(20);
  const std::uint32_t time = music::music_time();
  const std::uint32_t levels = music::music_levels();
  EXPECT_GT(time, 0u);
  EXPECT_NE(levels, 0u);

  music::music_pause();
  // The display stands still; its levels entry is overwritten with the
  // silent blocks' zero levels once the writer has gone round the ring.
  for (int step = 21; step <= 40; ++step) {
    advance(1);
    EXPECT_EQ(music::music_time(), time) << step;
    EXPECT_EQ(music::music_levels(), step < 36 ? levels : 0u) << step;
  }
  // The 16 blocks already rendered were still heard, then silence.
  auto played = va::recorded();
  ASSERT_GE(played.size(), 40 * BLOCK_VALUES);
  // Block 35 is the last block of music rendered before the pause and matches the reference;
  // blocks 36 to 39 are silent.
  EXPECT_TRUE(std::equal(played.begin() + 35 * BLOCK_VALUES, played.begin() + 36 * BLOCK_VALUES,
                         reference.begin() + 35 * BLOCK_VALUES));
  for (int b = 36; b < 40; ++b) EXPECT_TRUE(silent(played.data() + b * BLOCK_VALUES)) << b;

  music::music_resume();
  advance(20);
  EXPECT_GT(music::music_time(), time);
  played = va::recorded();
  ASSERT_GE(played.size(), 60 * BLOCK_VALUES);
  // Twenty silent blocks were rendered while paused; the song then went on
  // with its block 36, heard sixteen blocks later.
  for (int b = 40; b < 56; ++b) EXPECT_TRUE(silent(played.data() + b * BLOCK_VALUES)) << b;
  // The four blocks heard at 56 to 59 are the reference's blocks 36 to 39: the song resumed
  // exactly where it stood.
  EXPECT_TRUE(std::equal(played.begin() + 56 * BLOCK_VALUES, played.begin() + 60 * BLOCK_VALUES,
                         reference.begin() + 36 * BLOCK_VALUES));
}

TEST_F(Player, StartPausedRendersSilenceUntilResumed) {
  const auto bytes = module_bytes(player_test::TUNE);
  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1 | music::MUSIC_START_PAUSED), 0u);
  advance(4);
  // While paused from the start, the clock stays at 0 and every recorded value is 0.
  EXPECT_EQ(music::music_time(), 0u);
  for (const std::int16_t v : va::recorded()) ASSERT_EQ(v, 0);
  music::music_resume();
  advance(20);
  EXPECT_GT(music::music_time(), 0u);
  const auto played = va::recorded();
  // Blocks rendered from the resume on (the 5th render onwards) play from
  // the song's start, 16 blocks after they were rendered.
  const auto reference = offline_render(bytes, 4);
  // Resumed after 4 steps, the song's first block is the 5th render and is heard at block index 20
  // (4 + 16), so the reference starts there.
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), played.begin() + 20 * BLOCK_VALUES));
}

TEST_F(Player, PlayOnceReleasesEverythingAtTheSongsEnd) {
  // 44 rows of 960 frames: the song ends as its last row begins, at frame
  // 43 x 960 = 41280, inside its block 40.
  const auto bytes = player_test::short_song(44);
  ASSERT_NE(music::music_play(bytes.data(), bytes.size(), 1 | music::MUSIC_PLAY_ONCE), 0u);
  int steps = 0;
  // Steps the device a block at a time until the player closes it by itself, giving up after 100
  // steps.
  while (va::statistics().open) {
    ASSERT_LT(++steps, 100);
    va::step(music::BLOCK_FRAMES);
    ASSERT_TRUE(player_test::settle());
  }
  // Step k renders the song's block 15 + k: block 40 ended it.
  EXPECT_EQ(steps, 40 - 15);
  EXPECT_EQ(va::statistics().closes, 1u);
  EXPECT_EQ(music::music_time(), 0u);
  EXPECT_EQ(music::music_levels(), 0u);
  EXPECT_STREQ(music::music_title(), "");
  // What was heard is the song's start, cut where the device was reset.
  const auto played = va::recorded();
  const auto reference = offline_render(bytes, 40);
  ASSERT_FALSE(played.empty());
  ASSERT_LE(played.size(), reference.size());
  // What was heard is a prefix of the offline render; nothing else was played before the device
  // was reset.
  EXPECT_TRUE(std::equal(played.begin(), played.end(), reference.begin()));

  // A stop after the player has already released everything does not close the device again.
  music::music_stop();
  EXPECT_EQ(va::statistics().closes, 1u);
}

TEST_F(Player, PlayOnceSongEndingInsideThePrefillReturnsZero) {
  // 10 rows of 960 frames are 9600 frames, fewer than 10 blocks of 1024 (10240).
  const auto bytes = player_test::short_song(10);  // under 10 blocks
  // The song ends while the ring is being filled before the start, so play returns 0 after opening
  // and closing the device without ever starting it.
  EXPECT_EQ(music::music_play(bytes.data(), bytes.size(), 1 | music::MUSIC_PLAY_ONCE), 0u);
  EXPECT_EQ(va::statistics().opens, 1u);
  EXPECT_EQ(va::statistics().closes, 1u);
  EXPECT_EQ(va::statistics().starts, 0u);
  EXPECT_STREQ(music::music_title(), "");
  EXPECT_EQ(music::music_time(), 0u);
  music::music_stop();
  EXPECT_EQ(va::statistics().closes, 1u);
  // Looping, the same song plays.
  EXPECT_NE(music::music_play(bytes.data(), bytes.size(), 1), 0u);
}

}  // namespace
