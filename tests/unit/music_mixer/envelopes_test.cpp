// Envelope values tick by tick, sustain, loops, Lxx and the fadeout.
#include <gtest/gtest.h>

#include <ostream>

#include <initializer_list>
#include <utility>
#include <vector>

#include "music/envelopes.hpp"

namespace music {
namespace {

// Points are (tick, value) pairs. A -1 in sustain or loop_start leaves that flag off.
struct Shape {
  std::vector<std::pair<int, int>> points;  // (tick, value)
  int sustain = -1;
  int loop_start = -1, loop_end = -1;
};

// panning defaults to an empty shape, which leaves that envelope off.
InstrumentRecord instrument_with(const Shape& volume, const Shape& panning = {}) {
  InstrumentRecord ins{};
  auto fill = [](const Shape& s, EnvelopePoint* points, std::uint8_t& count, std::uint8_t& sustain,
                 std::uint8_t& loop_start, std::uint8_t& loop_end, std::uint8_t& type) {
    // count takes the full number of points, but at most ENVELOPE_POINTS of them are stored.
    count = static_cast<std::uint8_t>(s.points.size());
    for (std::size_t i = 0; i < s.points.size() && i < ENVELOPE_POINTS; ++i) {
      points[i] = {static_cast<std::uint16_t>(s.points[i].first), static_cast<std::uint16_t>(s.points[i].second)};
    }
    // An envelope with fewer than two points stays off.
    type = s.points.size() >= 2 ? ENVELOPE_ON : 0;
    if (s.sustain >= 0) {
      type |= ENVELOPE_SUSTAIN;
      sustain = static_cast<std::uint8_t>(s.sustain);
    }
    if (s.loop_start >= 0) {
      type |= ENVELOPE_LOOP;
      loop_start = static_cast<std::uint8_t>(s.loop_start);
      loop_end = static_cast<std::uint8_t>(s.loop_end);
    }
  };
  fill(volume, ins.volume_envelope, ins.volume_points, ins.volume_sustain, ins.volume_loop_start,
       ins.volume_loop_end, ins.volume_type);
  fill(panning, ins.panning_envelope, ins.panning_points, ins.panning_sustain, ins.panning_loop_start,
       ins.panning_loop_end, ins.panning_type);
  return ins;
}

// A channel just after an instrument reset.
ChannelRecord reset_channel() {
  ChannelRecord c{};
  c.vol_env_value = 64;
  c.pan_env_value = 32;
  c.fade_volume = FADE_VOLUME_FULL;
  return c;
}

// Each value is recorded after its envelope_step, so the first entry is the value at tick 0.
std::vector<int> run(ChannelRecord& c, const InstrumentRecord& ins, int ticks, EnvelopeKind which = VOLUME_ENVELOPE) {
  std::vector<int> values;
  for (int t = 0; t < ticks; ++t) {
    envelope_step(c, ins, which);
    values.push_back(which == VOLUME_ENVELOPE ? c.vol_env_value : c.pan_env_value);
  }
  return values;
}

// From 64 to 0 over 10 ticks the value truncates rather than rounds: tick 1 is 57.6 → 57 and tick
// 3 is 44.8 → 44. Past the last point it stays 0 and done is set.
TEST(Envelope, FallingLineTruncatesAndStaysDoneAtTheLastPoint) {
  const InstrumentRecord ins = instrument_with({{{0, 64}, {10, 0}}});
  ChannelRecord c = reset_channel();
  EXPECT_EQ(run(c, ins, 14), (std::vector<int>{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0, 0}));
  EXPECT_EQ(c.vol_env_done, 1);
}

// change_flags accumulate. The volume step sets VOLUME_CHANGED even though its envelope is done
// and keeps 64, and the panning step adds PANNING_CHANGED.
TEST(Envelope, EveryStepFlagsItsChangeEvenWhenDone) {
  const InstrumentRecord ins = instrument_with({{{0, 64}, {10, 0}}}, {{{0, 0}, {2, 64}}});
  ChannelRecord c = reset_channel();
  c.vol_env_done = 1;
  envelope_step(c, ins, VOLUME_ENVELOPE);
  EXPECT_EQ(c.change_flags, VOLUME_CHANGED);
  envelope_step(c, ins, PANNING_ENVELOPE);
  EXPECT_EQ(c.change_flags, VOLUME_CHANGED | PANNING_CHANGED);
  EXPECT_EQ(c.vol_env_value, 64);
}

// The sustain is on point 1 (tick 5, value 64). The rise truncates 12.8 → 12 and 25.6 → 25, then
// 64 holds while key_off is 0. After key-off the first step still gives 64, then the value falls
// by 6.4 a tick to 32 and stays there.
TEST(Envelope, SustainHoldsUntilKeyOffThenFallsToTheLastPoint) {
  const InstrumentRecord ins = instrument_with({{{0, 0}, {5, 64}, {10, 32}}, 1});
  ChannelRecord c = reset_channel();
  EXPECT_EQ(run(c, ins, 6), (std::vector<int>{0, 12, 25, 38, 51, 64}));
  EXPECT_EQ(run(c, ins, 20), std::vector<int>(20, 64));
  c.key_off = 1;
  EXPECT_EQ(run(c, ins, 8), (std::vector<int>{64, 57, 51, 44, 38, 32, 32, 32}));
}

// The loop runs from point 1 to point 2 (ticks 4..8). On reaching tick 8 the value is tick 4's 40,
// not the end point's 20, so the repeat is 40, 35, 30, 25 and done stays 0.
TEST(Envelope, LoopEndJumpsBackToTheLoopStart) {
  const InstrumentRecord ins = instrument_with({{{0, 0}, {4, 40}, {8, 20}}, -1, 1, 2});
  ChannelRecord c = reset_channel();
  EXPECT_EQ(run(c, ins, 17), (std::vector<int>{0, 10, 20, 30, 40, 35, 30, 25, 40, 35, 30, 25, 40, 35, 30, 25, 40}));
  EXPECT_EQ(c.vol_env_done, 0);
}

// The sustain sits on point 2, the loop end. The output is the same as with no sustain at all.
TEST(Envelope, SustainOnTheLoopEndDoesNotHold) {
  const InstrumentRecord ins = instrument_with({{{0, 0}, {4, 40}, {8, 20}}, 2, 1, 2});
  ChannelRecord c = reset_channel();
  EXPECT_EQ(run(c, ins, 13), (std::vector<int>{0, 10, 20, 30, 40, 35, 30, 25, 40, 35, 30, 25, 40}));
}

// A loop that starts and ends on point 1 is skipped. The envelope runs on to its last point and
// ends.
TEST(Envelope, ALoopOfOnePointDoesNotRepeat) {
  const InstrumentRecord ins = instrument_with({{{0, 0}, {2, 64}, {4, 0}}, -1, 1, 1});
  ChannelRecord c = reset_channel();
  EXPECT_EQ(run(c, ins, 7), (std::vector<int>{0, 32, 64, 32, 0, 0, 0}));
  EXPECT_EQ(c.vol_env_done, 1);
}

// The volume fields keep their reset values (64, tick 0) while only the panning envelope steps.
TEST(Envelope, PanningEnvelopeRunsOnItsOwnState) {
  const InstrumentRecord ins = instrument_with({{{0, 64}, {10, 0}}}, {{{0, 0}, {2, 64}}});
  ChannelRecord c = reset_channel();
  EXPECT_EQ(run(c, ins, 4, PANNING_ENVELOPE), (std::vector<int>{0, 32, 64, 64}));
  EXPECT_EQ(c.vol_env_value, 64);
  EXPECT_EQ(c.vol_env_tick, 0);
}

// Points the module may hold that no tracker writes: whatever they are, the
// value stays within 0..64.
struct OddShape {
  const char* name;
  Shape shape;
  std::vector<int> first_values;
};

std::ostream& operator<<(std::ostream& out, const OddShape& c) { return out << c.name; }

class EnvelopeOddPointsTest : public testing::TestWithParam<OddShape> {};

// 5000 ticks give any drift or wrap time to show. Every value must stay within 0..64, and the
// first ones must match first_values.
TEST_P(EnvelopeOddPointsTest, ValuesStayWithinTheRange) {
  const InstrumentRecord ins = instrument_with(GetParam().shape);
  ChannelRecord c = reset_channel();
  const std::vector<int> values = run(c, ins, 5000);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_GE(values[i], 0) << i;
    ASSERT_LE(values[i], 64) << i;
  }
  const std::vector<int>& first = GetParam().first_values;
  EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + static_cast<long>(first.size())), first);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnvelopeOddPointsTest,
    testing::Values(
        // The next point lies at an earlier tick: never reached, the value
        // runs to the end of the range and stays.
        OddShape{"FallingTickRising", {{{0, 0}, {10, 64}, {5, 0}}}, {0, 6, 12}},
        OddShape{"FallingTickFalling", {{{0, 64}, {10, 0}, {5, 64}}}, {64, 57, 51}},
        // Equal ticks: the value stays at the earlier point's.
        OddShape{"EqualTicks", {{{0, 40}, {0, 0}, {10, 64}}}, {40, 40, 40, 40}},
        // Values above 64 count as 64.
        OddShape{"ValueAbove64", {{{0, 65535}, {4, 0}}}, {64, 48, 32, 16, 0}},
        // A loop whose start point does not exist is no loop.
        OddShape{"LoopStartBeyondTheCount", {{{0, 0}, {2, 64}}, -1, 9, 1}, {0, 32, 64, 64}}),
    [](const testing::TestParamInfo<OddShape>& info) { return std::string(info.param.name); });

// vol_env_fixed holds the value scaled by 2^16. After 5000 ticks it must not exceed 64 << 16, so
// the clamp limits the running value as well as the reported one.
TEST(Envelope, FallingTickHoldsTheClampedValueForever) {
  const InstrumentRecord ins = instrument_with({{{0, 0}, {10, 64}, {5, 0}}});
  ChannelRecord c = reset_channel();
  const std::vector<int> values = run(c, ins, 5000);
  EXPECT_EQ(values.back(), 64);
  EXPECT_LE(c.vol_env_fixed, 64 << 16);
}

// volume_points says 200 while 12 points are stored. The envelope uses only those, reaches the
// last point's 10 at tick 11 and ends.
TEST(Envelope, PointCountAbove12ReadsOnlyTheStoredPoints) {
  InstrumentRecord ins = instrument_with({{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50},
                                           {6, 60}, {7, 50}, {8, 40}, {9, 30}, {10, 20}, {11, 10}}});
  ins.volume_points = 200;
  ChannelRecord c = reset_channel();
  const std::vector<int> values = run(c, ins, 14);
  EXPECT_EQ(values[11], 10);
  EXPECT_EQ(c.vol_env_done, 1);
}

// tick is the Lxx target; value and done are what set_envelope_position must leave; next_values
// are the values of the steps that follow.
struct PositionCase {
  const char* name;
  int tick;
  int value;
  bool done;
  std::vector<int> next_values;
};

std::ostream& operator<<(std::ostream& out, const PositionCase& c) { return out << c.name; }

class SetEnvelopePositionTest : public testing::TestWithParam<PositionCase> {};

TEST_P(SetEnvelopePositionTest, MovesTheVolumeEnvelope) {
  const PositionCase& p = GetParam();
  const InstrumentRecord ins = instrument_with({{{0, 64}, {10, 0}, {20, 48}}}, {{{0, 0}, {5, 64}}});
  ChannelRecord c = reset_channel();
  // Three steps first move the envelope off its start. The panning value 17 marks the panning
  // state, which Lxx must leave alone.
  run(c, ins, 3);
  c.pan_env_value = 17;
  set_envelope_position(c, ins, static_cast<std::uint8_t>(p.tick));
  EXPECT_EQ(c.vol_env_value, p.value);
  EXPECT_EQ(c.vol_env_done, p.done ? 1 : 0);
  EXPECT_EQ(c.pan_env_value, 17);
  EXPECT_EQ(run(c, ins, static_cast<int>(p.next_values.size())), p.next_values);
}

// In OnTheFirstSegment, tick 5 is halfway down from 64 to 0, hence 32. The following steps carry
// on toward the last point's 48.
INSTANTIATE_TEST_SUITE_P(
    Table, SetEnvelopePositionTest,
    testing::Values(
        PositionCase{"OnTheFirstSegment", 5, 32, false, {25, 19, 12, 6, 0, 0, 4, 9}},
        PositionCase{"OnAPoint", 10, 0, false, {0, 4, 9}},
        PositionCase{"OnTheLastPoint", 20, 47, false, {48, 48}},
        // Lxx beyond the last point: the envelope ends at the last value.
        PositionCase{"BeyondTheLastPoint", 200, 48, true, {48, 48}}),
    [](const testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

// With volume_type cleared after building, the call changes neither the value nor the tick.
TEST(SetEnvelopePosition, DoesNothingWhileTheVolumeEnvelopeIsOff) {
  InstrumentRecord ins = instrument_with({{{0, 64}, {10, 0}}});
  ins.volume_type = 0;
  ChannelRecord c = reset_channel();
  set_envelope_position(c, ins, 5);
  EXPECT_EQ(c.vol_env_value, 64);
  EXPECT_EQ(c.vol_env_tick, 0);
}

// 65536 / 4096 = 16, so 16 released steps reach 0 exactly, and a step at 0 leaves 0.
TEST(Fadeout, SilencesAReleasedNoteIn16TicksAt4096) {
  InstrumentRecord ins{};
  ins.fadeout = 4096;
  ChannelRecord c = reset_channel();
  fadeout_step(c, ins);
  EXPECT_EQ(c.fade_volume, 65536);  // not released yet
  c.key_off = 1;
  for (int tick = 1; tick <= 16; ++tick) {
    EXPECT_GT(c.fade_volume, 0) << tick;
    fadeout_step(c, ins);
  }
  EXPECT_EQ(c.fade_volume, 0);
  fadeout_step(c, ins);
  EXPECT_EQ(c.fade_volume, 0);
}

// 65536 − 65535 leaves 1. The next step would go below zero, and it stops at 0 instead.
TEST(Fadeout, StopsAtZeroWhenTheStepOvershoots) {
  InstrumentRecord ins{};
  ins.fadeout = 65535;
  ChannelRecord c = reset_channel();
  c.key_off = 1;
  fadeout_step(c, ins);
  EXPECT_EQ(c.fade_volume, 1);
  fadeout_step(c, ins);
  EXPECT_EQ(c.fade_volume, 0);
}

}  // namespace
}  // namespace music
