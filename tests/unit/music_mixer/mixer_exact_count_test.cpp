// The frame count to a boundary is exact: the mixer handles a boundary once
// it is crossed, never a frame early, so it never mixes from outside the
// loop; and it agrees bit for bit with a frame-by-frame model of the rules.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "music/mixer.hpp"
#include "music/mixer_frames.hpp"
#include "reference_mixer.hpp"
#include "test_voices.hpp"

namespace music {
namespace {

using test::ReadLog;
using test::ReferenceMixer;
using test::steady_voice;
using test::TestSample;

constexpr std::uint64_t ONE = FIXED_ONE;
constexpr std::uint64_t NEVER = ~std::uint64_t{0};

struct CountCase {
  std::uint64_t position, step, boundary;
  bool backward;
  std::uint64_t frames;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c) {
  return out << std::hex << c.position << (c.backward ? " - " : " + ") << c.step << " -> " << c.boundary;
}

class FramesToCrossTest : public testing::TestWithParam<CountCase> {};

TEST_P(FramesToCrossTest, IsTheSmallestCountPastTheBoundary) {
  const CountCase& c = GetParam();
  EXPECT_EQ(frames_to_cross(c.position, c.step, c.boundary, c.backward), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FramesToCrossTest,
    testing::Values(
        CountCase{0, ONE, 16 * ONE, false, 16},                  // reaches 16.0 after 16 frames
        CountCase{0, ONE + 1, 16 * ONE, false, 16},              // odd step: one less per frame after the first
        CountCase{ONE / 2, ONE, 16 * ONE, false, 16},            // 15.5 is the last frame mixed
        CountCase{15 * ONE + 0xFFFFFFFF, 2, 16 * ONE, false, 1},  // the dropped bit still lets it cross
        CountCase{16 * ONE - 1, 1, 16 * ONE, false, NEVER},      // step 2^-32 only ever refills the dropped bit
        CountCase{3 * ONE, 0, 16 * ONE, false, NEVER},
        CountCase{16 * ONE - 1, ONE, 0, true, 16},               // 15.FFFFFFFF down to 0.FFFFFFFE, then below 0
        CountCase{4 * ONE, ONE, 0, true, 5},                     // landing exactly on the start is not crossing it
        CountCase{4 * ONE, ONE + 1, 0, true, 4},                 // backward an odd step costs 2^-32 more a frame
        CountCase{ONE, 0, ONE, true, NEVER},
        CountCase{2 * ONE + 1, 1, 2 * ONE, true, 1}));           // 2.0 + 2^-32 -> 2.0 - 2^-32

// The count by brute force: the rule frame by frame.
std::uint64_t crossing_by_frames(std::uint64_t p, std::uint64_t step, std::uint64_t boundary, bool backward,
                                 std::uint64_t limit) {
  for (std::uint64_t k = 1; k <= limit; ++k) {
    p = (p & ~std::uint64_t{1});
    p = backward ? p - step : p + step;
    const bool crossed = backward ? static_cast<std::int64_t>(p) < static_cast<std::int64_t>(boundary)
                                  : p >= boundary;
    if (crossed) return k;
  }
  return NEVER;
}

TEST(FramesToCross, AgreesWithTheRuleFrameByFrame) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000; ++i) {
    const bool backward = i % 2 != 0;
    const std::uint64_t boundary = (random() % 40) * ONE;
    const std::uint64_t step = i % 50 == 0 ? random() % 4 : random() % (3 * ONE);
    const std::uint64_t position = backward ? boundary + random() % (40 * ONE) : random() % (boundary + 1);
    if (!backward && position >= boundary) continue;
    const std::uint64_t expected = crossing_by_frames(position, step, boundary, backward, 100000);
    const std::uint64_t got = frames_to_cross(position, step, boundary, backward);
    if (expected == NEVER) {
      EXPECT_GT(got, 100000u) << position << " " << step << " " << boundary << " " << backward;
    } else {
      EXPECT_EQ(got, expected) << position << " " << step << " " << boundary << " " << backward;
    }
  }
}

// The count as a shift-by-8 estimate gives it (ceil of the distance over
// the step, both in units of 2^-24): sometimes a frame too many.
std::uint64_t shifted_estimate(std::uint64_t distance, std::uint64_t step) {
  const std::uint64_t d = distance >> 8;
  std::uint64_t s = static_cast<std::uint32_t>(step >> 8);
  if (s == 0) s = 97391;
  return (d + s - 1) / s;
}

// Compares the mixer with the model over calls of the given lengths; every
// read must lie within the sample's values and its spare ones.
void expect_like_the_model(VoiceRecord voice, const std::vector<std::uint32_t>& calls, const char* what) {
  VoiceRecord model = voice;
  const std::uint32_t length = voice.sample->length;
  ReadLog log;
  for (std::size_t c = 0; c < calls.size(); ++c) {
    std::vector<float> got(2 * std::size_t{calls[c]}, 0.25f);
    std::vector<float> expected = got;
    mix_voice(voice, got.data(), calls[c]);
    ReferenceMixer(model, log).mix(expected.data(), calls[c]);
    ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << what << ", call " << c;
    ASSERT_TRUE(test::same_state(voice, model)) << what << ", call " << c;
    ASSERT_GE(log.lowest, 0) << what << ", call " << c;
    ASSERT_LE(log.highest, std::int64_t{length} + 2) << what << ", call " << c;
  }
}

TEST(MixerExactCount, PingPongFromSampleZeroNeverReadsBelowIt) {
  // A 16-sample ping-pong loop 0..16 mixed from 0 in calls of 960 frames.
  // Counting with the shifted estimate, the voice would be mirrored one frame
  // early at the loop start, to 0 - 2^-32, and read 8 GiB before its data.
  std::vector<std::int16_t> values;
  for (int i = 0; i < 16; ++i) values.push_back(static_cast<std::int16_t>(i * 1000 - 8000));
  TestSample sample(values, LOOP_PINGPONG, 0, 16);
  const std::uint64_t step = 0x2B7619F0;
  VoiceRecord voice = steady_voice(sample.get(), step);

  // The model confirms the estimate would have been wrong within these calls.
  int early_counts = 0;
  {
    VoiceRecord probe = voice;
    for (int frame = 0; frame < 200 * 960; ++frame) {
      const bool backward = probe.direction != 0;
      const std::uint64_t boundary = backward ? 0 : 16 * ONE;
      const std::uint64_t distance = backward ? probe.position : boundary - probe.position;
      if (shifted_estimate(distance, step) > frames_to_cross(probe.position, step, boundary, backward)) {
        ++early_counts;
      }
      std::vector<float> scratch(2);
      mix_voice(probe, scratch.data(), 1);
      ASSERT_LT(probe.position, 16 * ONE);
    }
  }
  EXPECT_GT(early_counts, 0);

  expect_like_the_model(voice, std::vector<std::uint32_t>(200, 960), "ping-pong 0..16");
}

TEST(MixerExactCount, RandomVoicesReadOnlyTheirOwnValuesAndMatchTheModel) {
  std::mt19937_64 random(1234);
  for (int i = 0; i < 1500; ++i) {
    const std::uint32_t loop_length = 1 + random() % 100;
    const std::uint32_t loop_start = i % 3 == 0 ? 0 : random() % 60;
    const std::uint32_t tail = i % 4 == 0 ? 0 : random() % 20;
    const std::uint8_t kinds[] = {LOOP_FORWARD, LOOP_PINGPONG, LOOP_NONE, 3};
    const std::uint8_t kind = kinds[i % 4 < 2 ? i % 2 : random() % 4];
    std::vector<std::int16_t> values(loop_start + loop_length + tail);
    for (auto& v : values) v = static_cast<std::int16_t>(random());
    TestSample sample(values, kind, loop_start, loop_length);
    const std::uint32_t loop_end = sample.get()->loop_start + sample.get()->loop_length;

    // Steps up to 16.0, odd and even fractions, now and then exactly whole.
    std::uint64_t step = random() % (16 * ONE + 1);
    if (i % 10 == 0) step = (1 + random() % 16) * ONE;
    VoiceRecord voice = steady_voice(sample.get(), step, static_cast<std::int32_t>(random() % 256));
    voice.target_left = static_cast<std::int32_t>(random() % 256);
    voice.position = (random() % (loop_end + (i % 5 == 0 ? tail : 0))) * ONE + (random() & 0xFFFFFFFF);
    if (kind == LOOP_PINGPONG && i % 3 == 1 && voice.position >= std::uint64_t{loop_start} * ONE &&
        voice.position < std::uint64_t{loop_end} * ONE) {
      voice.direction = 1;
    }
    std::vector<std::uint32_t> calls;
    for (int c = 0; c < 4; ++c) calls.push_back(1 + 2 * static_cast<std::uint32_t>(random() % 512));
    expect_like_the_model(voice, calls, ("case " + std::to_string(i)).c_str());
    if (testing::Test::HasFatalFailure()) return;
  }
}

// A voice at volume 0 on both sides, not ramping, adds only zeros: the mixer
// moves it on without reading its data. It must land where the model lands
// and leave every value of the mix buffer as it was, whatever the loop, the
// direction, the step or the call lengths; a ramp to or from 0 is still mixed.
struct SilentCase {
  const char* what;
  std::uint8_t kind;
  std::uint32_t loop_start, loop_length, tail;
  std::uint64_t step, position;
  bool backward;
  std::int32_t current, target;  // both sides
  std::vector<std::uint32_t> calls;
};

std::ostream& operator<<(std::ostream& out, const SilentCase& c) { return out << c.what; }

class SilentVoiceTest : public testing::TestWithParam<SilentCase> {};

TEST_P(SilentVoiceTest, MovesOnLikeTheModelAndAddsNothing) {
  const SilentCase& c = GetParam();
  std::vector<std::int16_t> values(c.loop_start + c.loop_length + c.tail);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<std::int16_t>(k * 2741 % 65536 - 32768);
  TestSample sample(values, c.kind, c.loop_start, c.loop_length);
  VoiceRecord voice = steady_voice(sample.get(), c.step, c.current, c.position);
  voice.target_left = voice.target_right = c.target;
  voice.direction = c.backward ? 1 : 0;
  expect_like_the_model(voice, c.calls, c.what);

  // A buffer of zeros stays zeros (the model may turn -0 into +0, which
  // converts to the same output sample).
  VoiceRecord model = voice;
  ReadLog log;
  std::vector<float> got(2 * std::size_t{c.calls[0]}, -0.0f);
  std::vector<float> expected = got;
  mix_voice(voice, got.data(), c.calls[0]);
  ReferenceMixer(model, log).mix(expected.data(), c.calls[0]);
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], expected[k]) << c.what << ", value " << k;
  EXPECT_TRUE(test::same_state(voice, model)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SilentVoiceTest,
    testing::Values(
        SilentCase{"forward loop, odd step", LOOP_FORWARD, 10, 37, 5, 3 * ONE + 0x12345679, 2 * ONE + 5, false, 0, 0,
                   {1, 960, 1023, 7}},
        SilentCase{"forward loop passed by more than its length", LOOP_FORWARD, 4, 3, 0, 11 * ONE + 1, 0, false, 0,
                   0, {1000, 3}},
        SilentCase{"ping-pong from 0, backward", LOOP_PINGPONG, 0, 16, 0, 0x2B7619F0, 9 * ONE + 0xFFFFFFFF, true, 0,
                   0, {960, 960, 961, 1}},
        SilentCase{"ping-pong at step 1.0", LOOP_PINGPONG, 3, 5, 2, ONE, 3 * ONE, false, 0, 0, {2, 17, 40}},
        SilentCase{"ping-pong, step longer than the loop", LOOP_PINGPONG, 2, 3, 1, 7 * ONE + 3, 4 * ONE, true, 0,
                   0, {513, 1}},
        SilentCase{"no loop: runs to its end and stops", LOOP_NONE, 0, 0, 200, 0x1C0000001, 0x7FFFFFFFF, false, 0,
                   0, {50, 200, 1}},
        SilentCase{"no loop, started at its end", LOOP_NONE, 0, 0, 20, ONE, 20 * ONE, false, 0, 0, {5}},
        SilentCase{"step 2^-32: only refills the dropped bit", LOOP_FORWARD, 0, 8, 0, 1, 3 * ONE + 1, false, 0, 0,
                   {1024, 1}},
        SilentCase{"step 0", LOOP_FORWARD, 0, 8, 0, 0, 5 * ONE + 7, false, 0, 0, {9}},
        SilentCase{"ramp down to 0, then silent", LOOP_FORWARD, 5, 50, 0, ONE + ONE / 3, 0, false, 200, 0,
                   {100, 100, 960}},
        SilentCase{"ramp up from 0 is mixed", LOOP_PINGPONG, 5, 50, 3, 2 * ONE + 9, 6 * ONE, false, 0, 90,
                   {60, 100, 960}}));

#if MUSIC_MIXER_AVX2
// The wide loops against the frame loops on random segments of a random
// sample: the same end position and the same bits in the mix buffer.
class WideLoops {
 public:
  explicit WideLoops(std::uint64_t seed) : random(seed), sample(random_values(random)) {}

  // A start from which `frames` frames at `step` stay within the values.
  std::uint64_t start(std::uint32_t frames, std::uint64_t step, bool backward) {
    const std::uint64_t span = (step >> 32) * frames + frames + 2;
    const std::uint64_t whole =
        backward ? (span + random() % (4990 - span)) * ONE : (random() % (4990 - span)) * ONE;
    return whole + (random() & 0xFFFFFFFF);
  }

  // Two mix buffers of `frames` frames holding the same values.
  std::pair<std::vector<float>, std::vector<float>> buffers(std::uint32_t frames) {
    std::vector<float> a(2 * std::size_t{frames});
    for (float& v : a) v = static_cast<float>(random() % 20000) - 10000.0f;
    return {a, a};
  }

  std::mt19937_64 random;
  TestSample sample;

 private:
  static std::vector<std::int16_t> random_values(std::mt19937_64& random) {
    std::vector<std::int16_t> values(5000);
    for (auto& v : values) v = static_cast<std::int16_t>(random());
    return values;
  }
};

TEST(MixerFrames, FourFramesPerRoundGiveTheSameBitsAsTheFrameLoop) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "this processor has no AVX2; the mixer uses the frame loop only";
  WideLoops t(99);
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t frames = 1 + static_cast<std::uint32_t>(t.random() % 250);
    const std::uint64_t step = t.random() % (16 * ONE);
    const bool backward = i % 2 != 0;
    const std::uint64_t position = t.start(frames, step, backward);
    const Gains gains{static_cast<float>(t.random() % 300) / 255.0f, -static_cast<float>(t.random() % 300) / 255.0f};
    auto [one, four] = t.buffers(frames);
    const std::uint64_t end_one = mix_frames(t.sample.data(), position, step, backward, one.data(), frames, gains);
    const std::uint64_t end_four =
        mix_frames_avx2(t.sample.data(), position, step, backward, four.data(), frames, gains);
    ASSERT_EQ(end_one, end_four) << i;
    ASSERT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0) << i;
  }
}

// A voice panned hard to one side: the one-side loop leaves the silent side
// as it was and gives the heard side the frame loop's bits, whichever side is
// heard, forward and backward, for segments shorter and longer than a round.
TEST(MixerFrames, OneSideLoopGivesTheFrameLoopsBits) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "this processor has no AVX2; the mixer uses the frame loop only";
  WideLoops t(31);
  for (int i = 0; i < 4000; ++i) {
    const std::uint32_t frames = 1 + static_cast<std::uint32_t>(t.random() % 250);
    const std::uint64_t step = t.random() % (16 * ONE);
    const bool backward = i % 2 != 0;
    const std::uint64_t position = t.start(frames, step, backward);
    const float heard = static_cast<float>(1 + t.random() % 255) / 255.0f * (i % 3 == 0 ? -1.0f : 1.0f);
    const bool left_heard = (i / 2) % 2 == 0;
    const Gains gains{left_heard ? heard : 0.0f, left_heard ? 0.0f : heard};
    auto [one, sided] = t.buffers(frames);
    const std::vector<float> before = one;
    const std::uint64_t end_one = mix_frames(t.sample.data(), position, step, backward, one.data(), frames, gains);
    const std::uint64_t end_sided =
        mix_frames_one_side_avx2(t.sample.data(), position, step, backward, sided.data(), frames, gains);
    ASSERT_EQ(end_one, end_sided) << i;
    ASSERT_EQ(std::memcmp(one.data(), sided.data(), one.size() * sizeof(float)), 0) << i;
    // The frame loop itself left the silent side alone (no value was -0).
    const std::size_t silent = left_heard ? 1 : 0;
    for (std::size_t k = silent; k < one.size(); k += 2) ASSERT_EQ(one[k], before[k]) << i;
  }
}

TEST(MixerFrames, RampFourFramesPerRoundGivesTheSameBitsAsTheFrameLoop) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "this processor has no AVX2; the mixer uses the frame loop only";
  WideLoops t(7);
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t frames = 1 + static_cast<std::uint32_t>(t.random() % RAMP_FRAMES);
    const std::uint64_t step = i % 7 == 0 ? (t.random() % 16) * ONE : t.random() % (16 * ONE);
    const bool backward = i % 2 != 0;
    const std::uint64_t position = t.start(frames, step, backward);
    // From a volume to a target, both within -255..255, as begin_ramp sets them.
    const auto volume = [&] { return static_cast<std::int32_t>(t.random() % 511) - 255; };
    const std::int32_t from_left = volume(), from_right = volume();
    const float step_left = static_cast<float>(volume() - from_left) * RAMP_STEP_FACTOR;
    const float step_right = static_cast<float>(volume() - from_right) * RAMP_STEP_FACTOR;
    Gains one_gains{static_cast<float>(from_left) * VOLUME_TO_GAIN, static_cast<float>(from_right) * VOLUME_TO_GAIN};
    Gains four_gains = one_gains;
    auto [one, four] = t.buffers(frames);
    const std::uint64_t end_one = mix_frames_ramp(t.sample.data(), position, step, backward, one.data(), frames,
                                                  one_gains, step_left, step_right);
    const std::uint64_t end_four = mix_frames_ramp_avx2(t.sample.data(), position, step, backward, four.data(),
                                                        frames, four_gains, step_left, step_right);
    ASSERT_EQ(end_one, end_four) << i;
    ASSERT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0) << i;
    ASSERT_EQ(std::memcmp(&one_gains, &four_gains, sizeof one_gains), 0) << i;
  }
}
#endif

}  // namespace
}  // namespace music
