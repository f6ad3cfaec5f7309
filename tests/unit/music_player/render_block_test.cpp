// The block renderer: the conversion to 16 bits with the volume, the level
// and time table, the song clock across block ends, looping and the end of a
// song played once, and paused blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "music/replayer.hpp"
#include "player_modules.hpp"

namespace {

using music::BLOCK_FRAMES;
using music::BLOCK_VALUES;
using music::BlockOutcome;
using music::BlockRenderer;
using player_test::load_renderer;
using player_test::module_bytes;

struct ConversionCase {
  float value;
  std::int32_t divisor;
  std::int16_t expected;
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, RoundsClampsThenDividesTruncating) {
  const ConversionCase c = GetParam();
  std::vector<float> mix(BLOCK_VALUES);
  for (std::uint32_t f = 0; f < BLOCK_FRAMES; ++f) {
    mix[2 * f] = c.value;       // left
    mix[2 * f + 1] = -c.value;  // right: the mirror image
  }
  std::vector<std::int16_t> out(BLOCK_VALUES, 0x5555);
  const music::LevelSums sums = music::convert_block(mix.data(), out.data(), c.divisor);
  // The right channel is converted on its own, so a mirrored value may
  // round or clamp differently; work it out from the same rules.
  EXPECT_EQ(out[0], c.expected) << c.value << " / " << c.divisor;
  EXPECT_EQ(out[BLOCK_VALUES - 2], c.expected);
  EXPECT_EQ(sums.left, static_cast<std::uint32_t>(std::abs(c.expected)) * BLOCK_FRAMES);
  std::vector<std::int16_t> right_only(BLOCK_VALUES);
  std::vector<float> mirrored(BLOCK_VALUES, -c.value);
  music::convert_block(mirrored.data(), right_only.data(), c.divisor);
  EXPECT_EQ(out[1], right_only[0]);
  EXPECT_EQ(sums.right, static_cast<std::uint32_t>(std::abs(right_only[0])) * BLOCK_FRAMES);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    testing::Values(
        // Ties go to the even neighbour.
        ConversionCase{0.5f, 16, 0}, ConversionCase{1.5f, 16, 2}, ConversionCase{2.5f, 16, 2},
        ConversionCase{-0.5f, 16, 0}, ConversionCase{-1.5f, 16, -2}, ConversionCase{-2.5f, 16, -2},
        ConversionCase{100.49f, 16, 100}, ConversionCase{100.51f, 16, 101},
        // Clamped to the 16-bit range before the volume.
        ConversionCase{40000.0f, 16, 32767}, ConversionCase{-40000.0f, 16, -32768},
        ConversionCase{32767.6f, 16, 32767}, ConversionCase{-32768.6f, 16, -32768},
        ConversionCase{1.0e30f, 16, 32767}, ConversionCase{-1.0e30f, 16, -32768},
        ConversionCase{40000.0f, 32, 16383}, ConversionCase{-40000.0f, 32, -16384},
        // The division truncates toward zero: -3 x 16 / 32 = -1.5 gives -1.
        ConversionCase{-3.0f, 32, -1}, ConversionCase{3.0f, 32, 1}, ConversionCase{1.0f, 79, 0},
        ConversionCase{5.0f, 79, 1}, ConversionCase{-5.0f, 79, -1}, ConversionCase{1000.0f, 79, 202},
        // Volume 0.
        ConversionCase{32767.0f, music::SILENT_VOLUME_DIVISOR, 0},
        ConversionCase{-32768.0f, music::SILENT_VOLUME_DIVISOR, 0}));

TEST(VolumeDivisor, FollowsTheVolumeTable) {
  const std::pair<std::uint32_t, std::int32_t> table[] = {
      {0, music::SILENT_VOLUME_DIVISOR}, {1, 79}, {16, 64}, {48, 32}, {63, 17}, {64, 16},
      {65, 16}, {1000, 16}, {0x80000000u, 16}, {0xFFFFFFFFu, 16}};
  for (const auto& [volume, divisor] : table) EXPECT_EQ(music::volume_divisor_of(volume), divisor) << volume;
}

TEST(RenderBlock, VolumeScalesTheUnityRender) {
  const auto bytes = module_bytes(player_test::TUNE);
  const auto unity = player_test::offline_render(bytes, 40);
  for (const std::uint32_t volume : {48u, 16u, 1u, 0u}) {
    const std::int32_t divisor = music::volume_divisor_of(volume);
    const auto scaled = player_test::offline_render(bytes, 40, divisor);
    ASSERT_EQ(scaled.size(), unity.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < unity.size(); ++i) differing += scaled[i] != unity[i] * 16 / divisor;
    EXPECT_EQ(differing, 0u) << "volume " << volume;
  }
  EXPECT_TRUE(std::any_of(unity.begin(), unity.end(), [](std::int16_t v) { return std::abs(v) > 1000; }));
}

TEST(RenderBlock, LoudMixIsClampedBeforeTheVolume) {
  const auto bytes = module_bytes(player_test::LOUD);
  for (const auto& [divisor, top, bottom] :
       {std::tuple{16, 32767, -32768}, std::tuple{32, 16383, -16384}}) {
    const auto out = player_test::offline_render(bytes, 8, divisor);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), top) << divisor;
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), bottom) << divisor;
  }
}

TEST(RenderBlock, LevelsAreTheMeanAbsoluteOutputOfTheBlock) {
  auto r = load_renderer(module_bytes(player_test::TUNE));
  ASSERT_TRUE(r);
  for (int b = 0; b < 40; ++b) {
    const std::uint32_t index = r->write_index;
    ASSERT_EQ(music::render_block(*r), BlockOutcome::RENDERED);
    ASSERT_EQ(r->write_index, (index + 1) % music::RING_BLOCKS);
    std::uint64_t left = 0, right = 0;
    const std::int16_t* block = r->ring + index * BLOCK_VALUES;
    for (std::uint32_t f = 0; f < BLOCK_FRAMES; ++f) {
      left += std::abs(block[2 * f]);
      right += std::abs(block[2 * f + 1]);
    }
    const std::uint32_t expected = static_cast<std::uint32_t>(left / BLOCK_FRAMES) << 16 |
                                   static_cast<std::uint32_t>(right / BLOCK_FRAMES);
    EXPECT_EQ(r->level_time[r->write_index].levels.load(), expected) << "block " << b;
    EXPECT_EQ(r->level_time[index].time.load(), r->song.time_ms) << "block " << b;
  }
}

TEST(RenderBlock, TickCutByABlockEndCountsOnlyWholeMilliseconds) {
  // 125 BPM: 960-frame ticks. The first block holds a whole tick (20 ms) and
  // 64 frames (1 ms); the second the other 896 frames of that tick (18 ms)
  // and 128 of the next (2 ms): 19 ms for the cut tick instead of 20.
  auto r = load_renderer(module_bytes(player_test::TUNE));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->song.samples_per_tick, 960u);
  music::render_block(*r);
  EXPECT_EQ(r->level_time[0].time.load(), 21u);
  music::render_block(*r);
  EXPECT_EQ(r->level_time[1].time.load(), 41u);

  // Over many blocks the clock falls behind the frames played (64 s of
  // sound would be 64000 ms), by the remainders dropped at every cut: each
  // block of 1024 frames (21.33 ms) counts 20 or 21 ms.
  std::uint32_t previous = r->song.time_ms;
  for (int b = 2; b < 3000; ++b) {
    music::render_block(*r);
    const std::uint32_t added = r->song.time_ms - previous;
    ASSERT_TRUE(added == 20 || added == 21) << "block " << b << " added " << added;
    previous = r->song.time_ms;
  }
  EXPECT_LT(r->song.time_ms, 3000u * BLOCK_FRAMES / 48);
}

// Records the order and row of every row step of channel 0.
struct RowLog {
  std::vector<std::pair<int, int>> rows;
  static void hook(void* context, const music::TraceEvent& event) {
    if (event.channel_index != 0 || event.song.tick != 0) return;
    static_cast<RowLog*>(context)->rows.emplace_back(event.song.order, event.song.row);
  }
};

std::vector<int> orders_played(const char* description, int blocks, std::vector<std::uint32_t>* times) {
  auto r = load_renderer(module_bytes(description));
  if (!r) return {};
  RowLog log;
  music::set_trace_hook(r->song, RowLog::hook, &log);
  for (int b = 0; b < blocks; ++b) {
    const std::uint32_t index = r->write_index;
    music::render_block(*r);
    if (times) times->push_back(r->level_time[index].time.load());
  }
  music::set_trace_hook(r->song, nullptr, nullptr);
  std::vector<int> orders;
  for (const auto& [order, row] : log.rows) {
    if (row == 0) orders.push_back(order);
  }
  return orders;
}

TEST(RenderBlock, LoopsToTheRestartOrderAndKeepsCounting) {
  // Three orders of one row of one tick (960 frames) each.
  const char* with_restart = R"(
channels 1
speed 1
orders 0 1 2
restart 1
pattern 0 rows=1
C-4 01 .. ...
pattern 1 rows=1
pattern 2 rows=1
instrument 1
sample wave=square length=64 period=16 loop=forward
)";
  std::vector<std::uint32_t> times;
  const auto orders = orders_played(with_restart, 10, &times);
  ASSERT_GE(orders.size(), 9u);
  const std::vector<int> expected{0, 1, 2, 1, 2, 1, 2, 1, 2};
  EXPECT_EQ(std::vector<int>(orders.begin(), orders.begin() + 9), expected);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1] + 20) << i;

  // A restart order that is not below the song length goes back to order 0.
  std::string past_end = with_restart;
  past_end.replace(past_end.find("restart 1"), 9, "restart 3");
  const auto wrapped = orders_played(past_end.c_str(), 10, nullptr);
  ASSERT_GE(wrapped.size(), 9u);
  const std::vector<int> expected_wrap{0, 1, 2, 0, 1, 2, 0, 1, 2};
  EXPECT_EQ(std::vector<int>(wrapped.begin(), wrapped.begin() + 9), expected_wrap);
}

TEST(RenderBlock, PlayOnceEndsAfterTheLastRowAndAbandonsTheBlock) {
  // 20 rows of 960 frames. The song ends when the last row has been stepped
  // and no next position exists, before that row is mixed: at frame
  // 19 x 960 = 18240, inside the 18th block, after 17 whole blocks.
  const auto bytes = player_test::short_song(20);
  auto r = load_renderer(bytes, true);
  ASSERT_TRUE(r);
  int rendered = 0;
  while (music::render_block(*r) == BlockOutcome::RENDERED) {
    ASSERT_LT(++rendered, 100);
  }
  EXPECT_EQ(rendered, 17);
  EXPECT_EQ(r->write_index, 17u % music::RING_BLOCKS);

  // Looping, the same song goes on.
  auto looping = load_renderer(bytes, false);
  ASSERT_TRUE(looping);
  for (int b = 0; b < 100; ++b) ASSERT_EQ(music::render_block(*looping), BlockOutcome::RENDERED);
}

TEST(RenderBlock, PausedBlocksAreSilentAndTheSongStandsStill) {
  const auto bytes = module_bytes(player_test::TUNE);
  const auto reference = player_test::offline_render(bytes, 6);
  auto r = load_renderer(bytes);
  ASSERT_TRUE(r);
  for (int b = 0; b < 3; ++b) music::render_block(*r);
  const music::SongState before = r->song;
  const std::uint32_t time_before = r->level_time[2].time.load();
  r->paused.store(1);
  for (int b = 3; b < 5; ++b) {
    const std::uint32_t index = r->write_index;
    r->level_time[index].time.store(0xDEAD);
    music::render_block(*r);
    const std::int16_t* block = r->ring + index * BLOCK_VALUES;
    EXPECT_TRUE(std::all_of(block, block + BLOCK_VALUES, [](std::int16_t v) { return v == 0; })) << b;
    EXPECT_EQ(r->level_time[index].time.load(), 0xDEADu) << "no time stored while paused";
    EXPECT_EQ(r->level_time[r->write_index].levels.load(), 0u);
  }
  EXPECT_EQ(r->song.time_ms, time_before);
  EXPECT_EQ(r->song.order, before.order);
  EXPECT_EQ(r->song.row, before.row);
  EXPECT_EQ(r->song.tick, before.tick);
  EXPECT_EQ(r->song.samples_left_in_tick, before.samples_left_in_tick);

  // Resumed, the song continues where it stood: the next block is the one
  // an unpaused render makes fourth.
  r->paused.store(0);
  const std::uint32_t index = r->write_index;
  music::render_block(*r);
  const std::int16_t* block = r->ring + index * BLOCK_VALUES;
  EXPECT_TRUE(std::equal(block, block + BLOCK_VALUES, reference.begin() + 3 * BLOCK_VALUES));
}

}  // namespace
