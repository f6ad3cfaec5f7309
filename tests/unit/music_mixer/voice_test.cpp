// The voice update: auto-vibrato, volume, panning, pitch and the voice pair.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <vector>

#include "music/envelopes.hpp"
#include "music/mixer.hpp"
#include "music/voice.hpp"
#include "test_voices.hpp"

namespace music {
namespace {

using test::TestSample;

// One channel with its voice pair, as the loader sets them up.
struct OneChannel {
  VoiceRecord voices[2] = {};
  ChannelRecord channel{};
  SongState song{};
  // The constructor sets full volume, a neutral volume envelope of 64, a centred pan envelope of
  // 32, a full fade, centre panning and period 4608, which under linear frequencies plays at 8363
  // Hz (see LinearC4). The channel starts on the first voice of the pair; update_voice can move it
  // to the second.
  OneChannel() {
    song.global_volume = 64;
    song.song_flags = SONG_LINEAR_FREQUENCIES;
    song.channel_count = 1;
    song.voices = voices;
    song.channels = &channel;
    voices[0].step = FIXED_ONE;
    channel.voice = &voices[0];
    channel.volume = 64;
    channel.vol_env_value = 64;
    channel.pan_env_value = 32;
    channel.fade_volume = FADE_VOLUME_FULL;
    channel.panning = 128;
    channel.period = 4608;
  }
};

// Each case pairs a wave type with (position, expected value) checks against auto_vibrato_wave.
struct WaveCase {
  std::uint8_t type;
  std::vector<std::pair<int, int>> values;  // (position, wave value)
};

// Lets gtest print a case by its type instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const WaveCase& c) { return out << "type " << int{c.type}; }

class AutoVibratoWaveTest : public testing::TestWithParam<WaveCase> {};

// The failure message names both type and position, so one wrong table entry is easy to find.
TEST_P(AutoVibratoWaveTest, GivesTheDocumentedValues) {
  for (auto [position, value] : GetParam().values) {
    EXPECT_EQ(auto_vibrato_wave(GetParam().type, position), value) << "type " << int{GetParam().type} << " at "
                                                                    << position;
  }
}

// Type 1 is 64 over the first half and -64 over the second. Type 2 goes down from 0 to -64, jumps
// to 64 at 128 and comes back down to 0. Type 3 rises to 64 at 128, drops to -64 at 129 and climbs
// to -1. A type outside 0 to 3 still yields values: 1 at 3 and -63 at 130.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoVibratoWaveTest,
    testing::Values(WaveCase{0, {{0, 0}, {21, 32}, {64, 64}, {128, 0}, {192, -64}, {255, -2}}},
                    WaveCase{1, {{0, 64}, {127, 64}, {128, -64}, {255, -64}}},
                    WaveCase{2, {{0, 0}, {1, -1}, {2, -1}, {127, -64}, {128, 64}, {129, 63}, {255, 0}}},
                    WaveCase{3, {{0, 0}, {1, 0}, {128, 64}, {129, -64}, {255, -1}}},
                    WaveCase{200, {{3, 1}, {130, -63}}}));

TEST(AutoVibrato, SweepGrowsTheDepthOverItsTicks) {
  InstrumentRecord ins{};
  ins.vibrato_type = 1;  // square: 64 until position 128
  ins.vibrato_depth = 16;
  ins.vibrato_sweep = 4;
  ins.vibrato_rate = 1;
  ChannelRecord c{};
  std::vector<int> deltas;
  for (int tick = 0; tick < 7; ++tick) {
    // Both are cleared each tick as a player would, so each step must set PERIOD_CHANGED and the
    // delta afresh.
    c.period_delta = 0;
    c.change_flags = 0;
    auto_vibrato_step(c, ins);
    EXPECT_EQ(c.change_flags, PERIOD_CHANGED);
    deltas.push_back(c.period_delta);
  }
  // Full depth: 16 x 64 >> 6 = 16; factors 0, 1/4, 2/4, 3/4, then 1.
  EXPECT_EQ(deltas, (std::vector<int>{0, 4, 8, 12, 16, 16, 16}));
  // The position moves by the rate each tick: 7 ticks at rate 1 give 7.
  EXPECT_EQ(c.autovib_pos, 7);
  // The sweep counter stops at the instrument's sweep of 4 and stays there, so the depth factor
  // stays at 1.
  EXPECT_EQ(c.autovib_sweep, 4);
}

TEST(AutoVibrato, PositionWrapsAndNegativeValuesShiftDown) {
  InstrumentRecord ins{};
  ins.vibrato_type = 1;
  ins.vibrato_depth = 1;
  ins.vibrato_rate = 200;
  ChannelRecord c{};
  c.autovib_pos = 100;
  auto_vibrato_step(c, ins);  // 1 x 64 >> 6 = 1
  EXPECT_EQ(c.period_delta, 1);
  // The position wraps modulo 256.
  EXPECT_EQ(c.autovib_pos, 44);  // 300 - 256
  c.autovib_pos = 130;
  c.period_delta = 0;
  // Position 130 is in the square's negative half; the right shift of -64 rounds toward minus
  // infinity, giving -1 and not 0.
  auto_vibrato_step(c, ins);  // -64 >> 6 = -1
  EXPECT_EQ(c.period_delta, -1);
}

struct VolumeCase {
  const char* name;
  // Channel inputs first, then the expected voice outputs: out_volume, out_panning and the right
  // and left targets.
  std::int32_t volume, volume_delta, env, fade, global, panning, pan_env;
  std::int32_t out_volume, out_panning, right, left;
};

std::ostream& operator<<(std::ostream& out, const VolumeCase& c) { return out << c.name; }

class VoiceVolumeTest : public testing::TestWithParam<VolumeCase> {};

TEST_P(VoiceVolumeTest, SetsVolumePanningAndTargets) {
  const VolumeCase& v = GetParam();
  OneChannel t;
  t.song.global_volume = v.global;
  t.channel.volume = v.volume;
  t.channel.volume_delta = v.volume_delta;
  t.channel.vol_env_value = v.env;
  t.channel.fade_volume = v.fade;
  t.channel.panning = v.panning;
  t.channel.pan_env_value = v.pan_env;
  // Both flags are needed; without them update_voice leaves the voice's values as they are (see
  // the next test).
  t.channel.change_flags = VOLUME_CHANGED | PANNING_CHANGED;
  update_voice(t.song, t.channel, &empty_sample, InstrumentRecord{});
  EXPECT_EQ(t.voices[0].out_volume, v.out_volume);
  EXPECT_EQ(t.voices[0].out_panning, v.out_panning);
  EXPECT_EQ(t.voices[0].target_right, v.right);
  EXPECT_EQ(t.voices[0].target_left, v.left);
}

// In FullScale, out_volume 128 with panning 128 gives right 128 × 128 / 255 = 64.25 and left 128 ×
// 127 / 255 = 63.75, both truncated to 64 and 63.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceVolumeTest,
    testing::Values(
        // 127.5 rounds to the even 128; 128 x 128 / 255 and 128 x 127 / 255 truncate.
        VolumeCase{"FullScale", 64, 0, 64, 65536, 64, 128, 32, 128, 128, 64, 63},
        VolumeCase{"PanEnvelopeFullLeft", 64, 0, 64, 65536, 64, 128, 0, 128, 0, 0, 128},
        VolumeCase{"PanEnvelopeFullRightClamped", 64, 0, 64, 65536, 64, 128, 64, 128, 255, 128, 0},
        VolumeCase{"EnvelopeReachesLessAtTheSides", 64, 0, 64, 65536, 64, 32, 64, 128, 64, 32, 95},
        VolumeCase{"NoReachBeyond224", 64, 0, 64, 65536, 64, 240, 0, 128, 240, 120, 7},
        // 32 x 64 x 65536 x 64 x 255 / 2^35 = 63.75 -> 64.
        VolumeCase{"HalfVolume", 32, 0, 64, 65536, 64, 0, 32, 64, 0, 0, 64},
        // Tremolo deeper than the volume inverts the sample.
        VolumeCase{"NegativeVolume", 10, -20, 64, 65536, 64, 255, 32, -20, 255, -20, 0},
        VolumeCase{"FadedOut", 64, 0, 64, 0, 64, 128, 32, 0, 128, 0, 0},
        VolumeCase{"GlobalVolumeHalf", 64, 0, 64, 65536, 32, 128, 32, 64, 128, 32, 31}),
    [](const testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

// No change flags are set: the channel volume is still clamped into 0 to 64, but out_volume keeps
// its 99.
TEST(UpdateVoice, ClampsTheChannelVolumeAndKeepsTheVoiceWithoutFlags) {
  OneChannel t;
  t.voices[0].out_volume = 99;
  t.channel.volume = 70;
  update_voice(t.song, t.channel, &empty_sample, InstrumentRecord{});
  EXPECT_EQ(t.channel.volume, 64);
  EXPECT_EQ(t.voices[0].out_volume, 99);
  t.channel.volume = -3;
  update_voice(t.song, t.channel, &empty_sample, InstrumentRecord{});
  EXPECT_EQ(t.channel.volume, 0);
}

TEST(UpdateVoice, FadeoutOf4096SilencesAReleasedNoteIn16Ticks) {
  OneChannel t;
  InstrumentRecord ins{};
  ins.fadeout = 4096;
  t.channel.key_off = 1;
  std::vector<int> volumes;
  for (int tick = 0; tick < 17; ++tick) {
    // With key_off set, each fadeout_step takes the instrument's fadeout off the fade volume.
    fadeout_step(t.channel, ins);
    t.channel.change_flags = VOLUME_CHANGED;
    update_voice(t.song, t.channel, &empty_sample, ins);
    volumes.push_back(t.voices[0].out_volume);
  }
  EXPECT_EQ(volumes[0], 120);  // 15/16 of 127.5, rounded
  EXPECT_GT(volumes[14], 0);
  // After sixteen steps of 4096, the 65536 used as full fade in the volume table is gone.
  EXPECT_EQ(volumes[15], 0);
  EXPECT_EQ(volumes[16], 0);
}

struct PitchCase {
  const char* name;
  bool linear;
  std::int32_t period, delta;
  std::uint32_t frequency;
};

std::ostream& operator<<(std::ostream& out, const PitchCase& c) { return out << c.name; }

class PitchTest : public testing::TestWithParam<PitchCase> {};

TEST_P(PitchTest, GivesTheFrequency) {
  const PitchCase& p = GetParam();
  EXPECT_EQ(pitch_frequency(p.linear, p.period, p.delta), p.frequency);
}

// Under linear periods, 768 less or a delta of +768 doubles the frequency; under Amiga periods the
// delta adds to the period, so 1712 + 1712 halves it. Results above 768000 or below 100 Hz, and
// Amiga periods at or below zero, play at 100.
INSTANTIATE_TEST_SUITE_P(
    Table, PitchTest,
    testing::Values(PitchCase{"LinearC4", true, 4608, 0, 8363},
                    PitchCase{"LinearOctaveUp", true, 3840, 0, 16726},
                    PitchCase{"LinearDeltaRaisesThePitch", true, 4608, 768, 16726},
                    PitchCase{"AmigaC4", false, 1712, 0, 8362},
                    PitchCase{"AmigaDeltaLowersThePitch", false, 1712, 1712, 4181},
                    PitchCase{"LinearJustBelow768000", true, 4608 - 5005, 0, 765866},
                    PitchCase{"LinearAbove768000PlaysAt100", true, -1000, 0, 100},
                    // C-0 with relative note -5 (real note 251) and arpeggio 0FF: about 2.4e9 Hz.
                    PitchCase{"FarAboveAnIntegerRange", true, 7680 - 64 * 251, 64 * 15, 100},
                    PitchCase{"LinearBelow100PlaysAt100", true, 10000, 0, 100},
                    PitchCase{"AmigaNegativePlaysAt100", false, -1712, 0, 100},
                    PitchCase{"AmigaTooHighPlaysAt100", false, 1, 0, 100},
                    PitchCase{"AmigaPeriodPlusDelta", false, 10, 9, 753529}),
    [](const testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

TEST(UpdateVoice, PeriodGivesTheStep) {
  OneChannel t;
  t.channel.change_flags = PERIOD_CHANGED;
  update_voice(t.song, t.channel, &empty_sample, InstrumentRecord{});
  // The step is frequency × 2^32 / 48000, so FIXED_ONE advances one sample per output frame: 96000
  // Hz gives 2 × FIXED_ONE and 72000 Hz gives 1.5 × FIXED_ONE.
  EXPECT_EQ(t.voices[0].step, (std::uint64_t{8363} << 32) / 48000);
  EXPECT_EQ(step_for_frequency(96000), 2 * FIXED_ONE);
  EXPECT_EQ(step_for_frequency(72000), FIXED_ONE + FIXED_ONE / 2);
  // Amiga table.
  t.song.song_flags = 0;
  t.channel.period = 1712;
  t.channel.change_flags = PERIOD_CHANGED;
  update_voice(t.song, t.channel, &empty_sample, InstrumentRecord{});
  EXPECT_EQ(t.voices[0].step, (std::uint64_t{8362} << 32) / 48000);
}

TEST(UpdateVoice, ZeroPeriodSumKeepsTheStep) {
  OneChannel t;
  t.voices[0].step = 12345;
  t.channel.period = 100;
  // Period plus delta is 0, which gives no frequency, so the old step must survive.
  t.channel.period_delta = -100;
  t.channel.change_flags = PERIOD_CHANGED;
  update_voice(t.song, t.channel, &empty_sample, InstrumentRecord{});
  EXPECT_EQ(t.voices[0].step, 12345u);
}

TEST(UpdateVoice, NoteStartOnAnIdleVoiceStartsItAtItsOffset) {
  TestSample sample(std::vector<std::int16_t>(1000, 1));
  OneChannel t;
  t.voices[0].start_offset = 256;
  t.voices[0].position = 77;
  t.voices[0].direction = 1;
  t.voices[0].current_left = 50;
  t.channel.change_flags = TRIGGER | VOLUME_CHANGED | PERIOD_CHANGED;
  // A trigger on an idle voice starts it at start_offset in 32.32 fixed point, consumes the
  // offset, resets the ping-pong direction and ramps the volume up from 0.
  update_voice(t.song, t.channel, sample.get(), InstrumentRecord{});
  EXPECT_EQ(t.channel.voice, &t.voices[0]);
  EXPECT_EQ(t.voices[0].sample, sample.get());
  EXPECT_EQ(t.voices[0].position, std::uint64_t{256} << 32);
  EXPECT_EQ(t.voices[0].start_offset, 0u);
  EXPECT_EQ(t.voices[0].direction, 0);
  EXPECT_EQ(t.voices[0].current_left, 0);
  // The second voice of the pair is left alone when the current one is idle.
  EXPECT_EQ(t.voices[1].sample, nullptr);
}

TEST(UpdateVoice, NewNoteOnAPlayingChannelFadesTheOldVoiceOutAndTheNewOneIn) {
  TestSample sample(std::vector<std::int16_t>(64, 1000), LOOP_FORWARD, 0, 64);
  OneChannel t;
  t.channel.change_flags = TRIGGER | VOLUME_CHANGED | PANNING_CHANGED | PERIOD_CHANGED;
  update_voice(t.song, t.channel, sample.get(), InstrumentRecord{});
  std::vector<float> warmup(2 * 400, 0.0f);
  // 400 frames are enough for the start ramp to reach the targets 64 and 63.
  mix_voices(t.voices, 2, warmup.data(), 400);  // the first note is up to full volume
  ASSERT_EQ(t.voices[0].current_right, 64);
  ASSERT_EQ(t.voices[0].current_left, 63);

  t.channel.change_flags = TRIGGER | VOLUME_CHANGED | PERIOD_CHANGED;
  // The current voice is still sounding, so the note moves to the other voice and the old one gets
  // target 0 to fade out.
  update_voice(t.song, t.channel, sample.get(), InstrumentRecord{});
  EXPECT_EQ(t.channel.voice, &t.voices[1]);
  EXPECT_EQ(t.voices[0].target_right, 0);
  EXPECT_EQ(t.voices[0].out_volume, 0);
  EXPECT_EQ(t.voices[1].target_right, 64);
  EXPECT_EQ(t.voices[1].current_right, 0);
  // The new voice takes the channel's panning although PANNING_CHANGED is not set this time.
  EXPECT_EQ(t.voices[1].out_panning, 128);

  // Each voice alone: the old one falls to 0 and the new one rises from 0,
  // both over 139 frames.
  VoiceRecord old_voice = t.voices[0];
  // Copies, so mixing them one by one leaves the pair in t untouched.
  VoiceRecord new_voice = t.voices[1];
  std::vector<float> old_out(2 * 200, 0.0f), new_out(2 * 200, 0.0f);
  mix_voice(old_voice, old_out.data(), 200);
  mix_voice(new_voice, new_out.data(), 200);
  // Odd indices hold the right channel; frame 0 of the old voice is still at its full
  // current_right of 64.
  const float full = old_out[1];
  EXPECT_EQ(full, static_cast<float>(1000.0 * static_cast<double>(64.0f * VOLUME_TO_GAIN)));
  EXPECT_EQ(new_out[1], 0.0f);
  for (int i = 1; i < RAMP_FRAMES; ++i) {
    EXPECT_LT(old_out[2 * i + 1], old_out[2 * i - 1]) << i;
    EXPECT_GT(new_out[2 * i + 1], new_out[2 * i - 1]) << i;
    // Old and new ramps cross linearly, so their sum stays within 0.01 of full over every ramp
    // frame.
    EXPECT_NEAR(old_out[2 * i + 1] + new_out[2 * i + 1], full, 0.01f) << i;
  }
  for (int i = RAMP_FRAMES; i < 200; ++i) {
    EXPECT_EQ(old_out[2 * i + 1], 0.0f) << i;
    EXPECT_EQ(new_out[2 * i + 1], full) << i;
  }
  EXPECT_EQ(old_voice.current_right, 0);
  // The looped sample keeps the old voice playing at volume 0 rather than freeing it.
  EXPECT_NE(old_voice.sample, nullptr);  // looped: it plays on, silent

  // A third note takes the first voice back over.
  t.channel.change_flags = TRIGGER | VOLUME_CHANGED;
  update_voice(t.song, t.channel, sample.get(), InstrumentRecord{});
  // The next note on the channel sends the channel back to the first voice of the pair.
  EXPECT_EQ(t.channel.voice, &t.voices[0]);
}

TEST(UpdateVoice, AutoVibratoMovesThePitchEveryTick) {
  OneChannel t;
  InstrumentRecord ins{};
  ins.vibrato_type = 1;
  ins.vibrato_depth = 64;  // 64 x 64 >> 6 = 64 linear units: a semitone up
  // No change flags are passed: auto-vibrato sets PERIOD_CHANGED itself, and the square wave at
  // position 0 adds +64 to the period before the step is computed.
  update_voice(t.song, t.channel, &empty_sample, ins);
  EXPECT_EQ(t.voices[0].step, step_for_frequency(pitch_frequency(true, 4608, 64)));
  EXPECT_GT(t.voices[0].step, step_for_frequency(8363));
}

}  // namespace
}  // namespace music
