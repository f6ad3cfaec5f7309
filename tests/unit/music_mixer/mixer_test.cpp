// The mixer's documented cases: idle voices, the end of an unlooped sample,
// loops, ping-pong at step 1.0, ramps, and calls of one frame.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <vector>

#include "music/mixer.hpp"
#include "test_voices.hpp"

namespace music {
namespace {

using test::steady_voice;
using test::TestSample;

constexpr std::uint64_t ONE = FIXED_ONE;

std::vector<float> mix(VoiceRecord& voice, std::uint32_t n) {
  std::vector<float> out(2 * std::size_t{n}, 0.0f);
  mix_voice(voice, out.data(), n);
  return out;
}

TEST(Mixer, NullSampleVoiceAddsNothingAndStaysAsItWas) {
  VoiceRecord voices[2] = {};
  voices[0].step = 3 * ONE;
  voices[0].position = 77;
  voices[0].target_left = 200;
  voices[0].ramp_left = 50;
  voices[1] = voices[0];
  const VoiceRecord before = voices[0];
  std::vector<float> out(64, 1.5f);
  mix_voices(voices, 2, out.data(), 32);
  EXPECT_TRUE(test::same_state(voices[0], before));
  EXPECT_TRUE(test::same_state(voices[1], before));
  for (float f : out) EXPECT_EQ(f, 1.5f);
}

TEST(Mixer, UnloopedSampleInterpolatesTowardZeroAtItsEndAndStops) {
  TestSample sample({1000, 2000, 3000, 4000});
  VoiceRecord voice = steady_voice(sample.get(), ONE / 2);  // gain 1.0
  const std::vector<float> out = mix(voice, 12);
  const float expected[12] = {1000, 1500, 2000, 2500, 3000, 3500, 4000, 2000, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(out[2 * i], expected[i]) << "frame " << i;
    EXPECT_EQ(out[2 * i + 1], expected[i]) << "frame " << i;
  }
  EXPECT_EQ(voice.sample, nullptr);
  EXPECT_EQ(voice.position, 0u);
}

TEST(Mixer, EmptySampleStopsAtOnce) {
  VoiceRecord voice = steady_voice(&empty_sample, ONE);
  const std::vector<float> out = mix(voice, 4);
  EXPECT_EQ(voice.sample, nullptr);
  for (float f : out) EXPECT_EQ(f, 0.0f);
}

struct LoopCase {
  const char* name;
  std::uint8_t kind;
  std::uint32_t loop_start, loop_length;
  std::uint64_t position, step;
  std::uint8_t direction;
  std::uint64_t position_after;  // after one frame
  std::uint8_t direction_after;
};

std::ostream& operator<<(std::ostream& out, const LoopCase& c) { return out << c.name; }

class MixerLoopTest : public testing::TestWithParam<LoopCase> {};

TEST_P(MixerLoopTest, OneFrameLandsWhereTheLoopRulesSay) {
  const LoopCase& c = GetParam();
  TestSample sample(std::vector<std::int16_t>(12, 100), c.kind, c.loop_start, c.loop_length);
  VoiceRecord voice = steady_voice(sample.get(), c.step, 255, c.position);
  voice.direction = c.direction;
  mix(voice, 1);
  EXPECT_EQ(voice.position, c.position_after);
  EXPECT_EQ(voice.direction, c.direction_after);
  EXPECT_NE(voice.sample, nullptr);
}

// Sample of 12 values. Positions are 32.32.
INSTANTIATE_TEST_SUITE_P(
    Loops, MixerLoopTest,
    testing::Values(
        // Loop 2..5, passed by more than its length: 4 + 7 = 11, 2 + (6 mod 3).
        LoopCase{"ForwardPassedByMoreThanItsLength", LOOP_FORWARD, 2, 3, 4 * ONE + 0x40000000, 7 * ONE, 0,
                 2 * ONE + 0x40000000, 0},
        LoopCase{"ForwardLandingOnTheEnd", LOOP_FORWARD, 2, 3, 4 * ONE, ONE, 0, 2 * ONE, 0},
        // Ping-pong 2..8: 7.5 + 1.0 = 8.5, mirrored at 8 to 7.5 - 2^-32.
        LoopCase{"PingPongAtTheEnd", LOOP_PINGPONG, 2, 6, 7 * ONE + ONE / 2, ONE, 0, 7 * ONE + ONE / 2 - 1, 1},
        // 2.5 - 1.0 = 1.5, mirrored at 2 to 2.5 - 2^-32.
        LoopCase{"PingPongAtTheStart", LOOP_PINGPONG, 2, 6, 2 * ONE + ONE / 2, ONE, 1, 2 * ONE + ONE / 2 - 1, 0},
        // 3 + 9 = 12: mirrored at 8 to 4 - 2^-32, still inside.
        LoopCase{"PingPongFarPastTheEnd", LOOP_PINGPONG, 2, 6, 3 * ONE, 9 * ONE, 0, 4 * ONE - 1, 1},
        // 3 + 15 = 18: at 8 to -2 - 2^-32, below the start: at 2 to 6, forward.
        LoopCase{"PingPongMirroredTwice", LOOP_PINGPONG, 2, 6, 3 * ONE, 15 * ONE, 0, 6 * ONE, 0},
        // Loop of one sample 5..6: 5 + 3.25 = 8.25 -> 3.75- at 6 -> 6.25 at 5 -> 5.75- at 6.
        LoopCase{"PingPongOneSampleLoop", LOOP_PINGPONG, 5, 1, 5 * ONE, 3 * ONE + ONE / 4, 0,
                 5 * ONE + 3 * ONE / 4 - 1, 1},
        // Started beyond the loop end: plays to the sample's end (12), then
        // back into the loop: 11 + 2 = 13 -> 2 + (8 mod 3).
        LoopCase{"ForwardStartedBeyondTheLoop", LOOP_FORWARD, 2, 3, 11 * ONE, 2 * ONE, 0, 4 * ONE, 0}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST(Mixer, PingPongAtStepOneRunsUpThenDownThroughTheLoop) {
  std::vector<std::int16_t> values;
  for (int i = 0; i < 16; ++i) values.push_back(static_cast<std::int16_t>(100 * (i + 1)));
  TestSample sample(values, LOOP_PINGPONG, 0, 16);
  VoiceRecord voice = steady_voice(sample.get(), ONE);
  std::vector<std::uint64_t> positions;
  std::vector<float> heard;
  for (int frame = 0; frame < 64; ++frame) {
    positions.push_back(voice.position);
    heard.push_back(mix(voice, 1)[0]);
  }
  for (int i = 0; i < 16; ++i) {
    // Up: whole positions 0..15.
    EXPECT_EQ(positions[i], i * ONE) << i;
    EXPECT_EQ(heard[i], 100.0f * (i + 1)) << i;
    // Down: mirrored at 16 to 2^-32 below it, then one less each frame
    // (with the fraction's lowest bit dropped).
    EXPECT_EQ(positions[16 + i], (16 - i) * ONE - (i == 0 ? 1 : 2)) << i;
    // Up again: mirrored at 0 to 2^-32 above it, which weighs like 0.
    EXPECT_EQ(positions[32 + i], i == 0 ? 1 : i * ONE) << i;
    EXPECT_EQ(heard[32 + i], 100.0f * (i + 1)) << i;
    EXPECT_EQ(positions[48 + i], positions[16 + i]) << i;
  }
  // On the way down each frame is heard as (nearly) the value above it; the
  // first one reads the guard value, a copy of the loop's last value.
  EXPECT_FLOAT_EQ(heard[16], 1600.0f);
  EXPECT_FLOAT_EQ(heard[17], 1600.0f);
  EXPECT_FLOAT_EQ(heard[31], 200.0f);
}

TEST(Mixer, ARampRunsOverRampFramesFromTheOldVolume) {
  TestSample sample(std::vector<std::int16_t>(8, 1000), LOOP_FORWARD, 0, 8);
  VoiceRecord voice = steady_voice(sample.get(), ONE, 0);
  voice.target_left = 255;
  voice.target_right = 255;
  const std::vector<float> out = mix(voice, 200);
  EXPECT_EQ(out[0], 0.0f);  // the ramp's first frame plays at the old volume
  for (int i = 1; i < RAMP_FRAMES; ++i) EXPECT_GT(out[2 * i], out[2 * i - 2]) << i;
  for (int i = RAMP_FRAMES; i < 200; ++i) EXPECT_EQ(out[2 * i], 1000.0f) << i;
  EXPECT_EQ(voice.ramp_left, 0);
  EXPECT_EQ(voice.current_left, 255);
  EXPECT_EQ(voice.ramp_step_left, 0.0f);
}

TEST(Mixer, ATargetChangeMidRampStartsANewRampFromTheVolumeReached) {
  TestSample sample(std::vector<std::int16_t>(256, 1000), LOOP_FORWARD, 0, 256);
  VoiceRecord voice = steady_voice(sample.get(), ONE, 0);
  voice.target_left = voice.target_right = 255;
  mix(voice, 50);
  EXPECT_EQ(voice.ramp_left, RAMP_FRAMES - 50);
  // 50 frames of 255 / 35445 a frame: 0.3597 of unity, 91.7 rounded to 92.
  EXPECT_EQ(voice.current_left, 92);
  voice.target_left = voice.target_right = 0;
  const std::vector<float> out = mix(voice, RAMP_FRAMES + 1);
  EXPECT_EQ(out[0], static_cast<float>(1000.0 * static_cast<double>(92.0f * VOLUME_TO_GAIN)));
  EXPECT_EQ(voice.ramp_step_left, 0.0f);
  EXPECT_EQ(out[2 * RAMP_FRAMES], 0.0f);
  EXPECT_GT(out[2 * (RAMP_FRAMES - 1)], 0.0f);
  EXPECT_EQ(voice.current_left, 0);
  EXPECT_EQ(voice.ramp_left, 0);
}

TEST(Mixer, RampVolumesAreRoundedAtEverySegmentEnd) {
  // The same 50 ramp frames, in one segment and split by loop turns every 8
  // frames: each turn rounds the volume reached (8 frames add 14.67).
  TestSample long_loop(std::vector<std::int16_t>(256, 1000), LOOP_FORWARD, 0, 256);
  TestSample short_loop(std::vector<std::int16_t>(8, 1000), LOOP_FORWARD, 0, 8);
  VoiceRecord whole = steady_voice(long_loop.get(), ONE, 0);
  VoiceRecord split = steady_voice(short_loop.get(), ONE, 0);
  whole.target_left = split.target_left = 255;
  mix(whole, 50);
  mix(split, 50);
  EXPECT_EQ(whole.current_left, 92);
  EXPECT_EQ(split.current_left, 94);  // 15 x 6 + round(2 x 1.834)
}

TEST(Mixer, ARampOnOneSideLeavesTheOtherConstantAcrossSegments) {
  // A loop of 3 at step 1.0 splits the ramp into many segments.
  TestSample sample(std::vector<std::int16_t>(3, 1000), LOOP_FORWARD, 0, 3);
  VoiceRecord voice = steady_voice(sample.get(), ONE, 100);
  voice.target_left = 200;
  const std::vector<float> out = mix(voice, 300);
  EXPECT_EQ(voice.ramp_step_right, 0.0f);
  const float right = out[1];
  EXPECT_EQ(right, static_cast<float>(1000.0 * static_cast<double>(100.0f * VOLUME_TO_GAIN)));
  for (int i = 0; i < 300; ++i) EXPECT_EQ(out[2 * i + 1], right) << i;
  EXPECT_EQ(voice.current_left, 200);
  EXPECT_EQ(voice.current_right, 100);
  EXPECT_LT(out[0], out[2 * 300 - 2]);
}

TEST(Mixer, OneFrameMixesOneFrameOfEveryVoiceAndAdvancesEach) {
  TestSample a({100, 300, 500, 700}, LOOP_FORWARD, 0, 4);
  TestSample b({-2000, 2000, 0, 0, 0}, LOOP_PINGPONG, 0, 5);
  VoiceRecord voices[3] = {steady_voice(a.get(), ONE + ONE / 2, 255, ONE / 2),
                           steady_voice(b.get(), 2 * ONE, 255, ONE / 4), VoiceRecord{}};
  std::vector<float> out(4, 0.0f);
  mix_voices(voices, 3, out.data(), 1);
  // 100 + 0.5 x 200 = 200, and -2000 + 0.25 x 4000 = -1000.
  EXPECT_EQ(out[0], -800.0f);
  EXPECT_EQ(out[1], -800.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_EQ(voices[0].position, 2 * ONE);
  EXPECT_EQ(voices[1].position, 2 * ONE + ONE / 4);
}

TEST(Mixer, PanningAndNegativeVolumesScaleEachSide) {
  TestSample sample(std::vector<std::int16_t>(4, 1020), LOOP_FORWARD, 0, 4);
  VoiceRecord voice = steady_voice(sample.get(), ONE);
  voice.current_left = voice.target_left = -51;
  voice.current_right = voice.target_right = 102;
  const std::vector<float> out = mix(voice, 2);
  EXPECT_FLOAT_EQ(out[0], -204.0f);
  EXPECT_FLOAT_EQ(out[1], 408.0f);
}

TEST(Mixer, AVoiceBeyondItsDataIsLeftAlone) {
  TestSample sample(std::vector<std::int16_t>(4, 1000));
  VoiceRecord voice = steady_voice(sample.get(), ONE, 255, 5 * ONE);
  const VoiceRecord before = voice;
  const std::vector<float> out = mix(voice, 8);
  EXPECT_TRUE(test::same_state(voice, before));
  for (float f : out) EXPECT_EQ(f, 0.0f);
}

TEST(Mixer, AVoiceStartedExactlyAtItsEndStopsWithoutReading) {
  TestSample sample(std::vector<std::int16_t>(4, 1000));
  VoiceRecord voice = steady_voice(sample.get(), ONE, 255, 4 * ONE);
  const std::vector<float> out = mix(voice, 8);
  EXPECT_EQ(voice.sample, nullptr);
  for (float f : out) EXPECT_EQ(f, 0.0f);
}

}  // namespace
}  // namespace music
