// Flow effects and the song's clock: speed and tempo, pattern delay, jumps
// and breaks in either order, pattern loops, rows past a pattern's end, the
// end of the order list. Each case gives the (order, row) of every row
// played, in order.
#include "replay_harness.hpp"

namespace music_test {
namespace {

struct FlowCase {
  const char* fixture;
  int ticks;
  std::vector<std::pair<int, int>> rows;
};

class FlowEffect : public testing::TestWithParam<FlowCase> {};

TEST_P(FlowEffect, RowsPlayedInOrder) {
  const FlowCase& c = GetParam();
  ReplayedSong replay(fixture_path(c.fixture));
  ASSERT_TRUE(replay.loaded());
  replay.run_ticks(c.ticks);
  EXPECT_EQ(replay.rows_played(), c.rows);
}

using Rows = std::vector<std::pair<int, int>>;

INSTANTIATE_TEST_SUITE_P(
    Table, FlowEffect,
    testing::Values(
        // F00: every tick starts a row.
        FlowCase{"flow_speed_zero", 4, Rows{{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        // EE2 at speed 6: row 1 begins at tick 18.
        FlowCase{"flow_pattern_delay", 18, Rows{{0, 0}}},
        FlowCase{"flow_pattern_delay", 19, Rows{{0, 0}, {0, 1}}},
        // B02 then D05 in a later channel: order 2 at row 5.
        FlowCase{"flow_break_after_jump", 7, Rows{{0, 0}, {2, 5}}},
        // D05 then B02 in a later channel: order 2 at row 0.
        FlowCase{"flow_jump_after_break", 7, Rows{{0, 0}, {2, 0}}},
        // D01 in the last order: order 0 row 1, not the restart order.
        FlowCase{"flow_break_wraps", 19, Rows{{0, 0}, {0, 1}, {1, 0}, {0, 1}}},
        // B09 past the order list: order 0.
        FlowCase{"flow_jump_wraps", 19, Rows{{0, 0}, {0, 1}, {1, 0}, {0, 0}}},
        // D19 into a 4-row pattern: one empty row 19, then the next order.
        FlowCase{"flow_break_past_rows", 13, Rows{{0, 0}, {1, 19}, {2, 0}}},
        // A pattern of 0 rows: one empty row 0, then the next order.
        FlowCase{"flow_empty_pattern", 13, Rows{{0, 0}, {1, 0}, {2, 0}}},
        // E60 ... E63: rows 1 and 2 four times in all.
        FlowCase{"flow_pattern_loop", 60,
                 Rows{{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
        // E62 without E60: back to row 0, three times in all.
        FlowCase{"flow_pattern_loop_no_start", 60,
                 Rows{{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        // End of the order list: the restart order ...
        FlowCase{"flow_restart", 30, Rows{{0, 0}, {1, 0}, {2, 0}, {1, 0}, {2, 0}}},
        // ... or order 0 when the restart order is not in the song.
        FlowCase{"flow_restart_out_of_range", 24, Rows{{0, 0}, {1, 0}, {0, 0}, {1, 0}}}),
    [](const testing::TestParamInfo<FlowCase>& info) {
      return std::string(info.param.fixture) + "_" + std::to_string(info.param.ticks);
    });

TEST(FlowEffect, SpeedAndTempoTakeEffectOnTheirOwnRow) {
  ReplayedSong replay(fixture_path("flow_speed_tempo"));
  ASSERT_TRUE(replay.loaded());
  replay.run_ticks(32);
  // F1F: the row lasts 31 ticks; F20: 120000 / 32 frames a tick.
  EXPECT_EQ(replay.song().speed, 31);
  EXPECT_EQ(replay.song().samples_per_tick, 3750u);
  EXPECT_EQ(replay.rows_played(), (Rows{{0, 0}, {0, 1}}));
  int row_zero_ticks = 0;
  for (const Snapshot& s : replay.channel_trace(0)) row_zero_ticks += s.row == 0 ? 1 : 0;
  EXPECT_EQ(row_zero_ticks, 31);
}

TEST(FlowEffect, TempoSetsTheLengthOfTheTickThatSetsIt) {
  ReplayedSong replay(fixture_path("flow_speed_tempo"));
  ASSERT_TRUE(replay.loaded());
  EXPECT_EQ(replay.song().samples_per_tick, 960u);  // 125 BPM
  replay.run_ticks(1);
  EXPECT_EQ(replay.song().samples_left_in_tick, 3750u);
}

TEST(FlowEffect, PatternDelayIsClearedAfterItsRow) {
  ReplayedSong replay(fixture_path("flow_pattern_delay"));
  ASSERT_TRUE(replay.loaded());
  replay.run_ticks(1);
  EXPECT_EQ(replay.song().extra_ticks, 12);
  replay.run_ticks(17);
  EXPECT_EQ(replay.song().extra_ticks, 0);
  EXPECT_EQ(replay.song().tick, 0);
}

TEST(FlowEffect, RowPastThePatternPlaysAsAnEmptyRow) {
  ReplayedSong replay(fixture_path("flow_break_past_rows"));
  ASSERT_TRUE(replay.loaded());
  replay.run_ticks(12);
  // Row 19 of a 4-row pattern: nothing starts, the note of order 0 plays on.
  const std::vector<Snapshot> steps = replay.channel_trace(0);
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[6].row, 19);
  EXPECT_EQ(steps[6].flags & music::TRIGGER, 0);
  EXPECT_EQ(steps[6].channel.period, 4608);
}

TEST(FlowEffect, PlayOnceEndsAfterTheLastRowOfTheLastOrder) {
  ReplayedSong replay(fixture_path("flow_restart"));
  ASSERT_TRUE(replay.loaded());
  EXPECT_EQ(replay.run_ticks(100, true), music::TickOutcome::SONG_END);
  EXPECT_EQ(replay.rows_played(), (Rows{{0, 0}, {1, 0}, {2, 0}}));
  // The last row's step ran, and nothing after it.
  EXPECT_EQ(replay.trace().size(), 13u);
}

TEST(FlowEffect, PlayOnceIgnoresJumpsThatWrap) {
  // B09 wraps to order 0 in play-once mode too; only the natural end stops.
  ReplayedSong replay(fixture_path("flow_jump_wraps"));
  ASSERT_TRUE(replay.loaded());
  EXPECT_EQ(replay.run_ticks(60, true), music::TickOutcome::PLAYING);
}

}  // namespace
}  // namespace music_test
