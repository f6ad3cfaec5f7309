// A module made with make-xm that renders to silence when the mixer is
// right: a ping-pong loop against its unrolled, inverted copy (see
// tests/fixtures/xm/mixer/pingpong_cancel.txt), played whole through the
// block renderer, and its two samples driven at other steps. A wrong turn at either end
// of the ping-pong loop, a wrong guard value or a misplaced frame leaves a
// loud residue.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "music/envelopes.hpp"
#include "music/module_load.hpp"
#include "music/mixer.hpp"
#include "music/module_heap.hpp"
#include "music/module_source.hpp"
#include "music/player.hpp"
#include "music/voice.hpp"

namespace music {
namespace {

struct PitchSetting {
  const char* name;
  std::int32_t period;  // linear period; 0: use `step` directly
  std::uint64_t step;
};

std::ostream& operator<<(std::ostream& out, const PitchSetting& p) { return out << p.name; }

class PingPongCancelTest : public testing::TestWithParam<PitchSetting> {};

TEST_P(PingPongCancelTest, RendersToSilence) {
  const std::string path = std::string(PATCHER_BINARY_DIR) + "/fixtures/xm/pingpong_cancel.xm";
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is built by make-xm with the tests";
  ModuleHeap heap;
  SongState song{};
  TitleBuffer title{};
  FileSource source(path);
  ASSERT_TRUE(load_for_playing(source, heap, song, title));
  ASSERT_EQ(song.channel_count, 2u);
  ASSERT_EQ(song.instrument_count, 2u);

  const PitchSetting& pitch = GetParam();
  for (std::uint32_t c = 0; c < 2; ++c) {
    ChannelRecord& channel = song.channels[c];
    SampleRecord* sample = song.instruments[c].samples[0];
    ASSERT_NE(sample, nullptr);
    channel.volume = 64;
    channel.vol_env_value = 64;
    channel.pan_env_value = 32;
    channel.fade_volume = FADE_VOLUME_FULL;
    channel.panning = 128;
    channel.period = pitch.period != 0 ? pitch.period : 4608;
    channel.change_flags = TRIGGER | VOLUME_CHANGED | PANNING_CHANGED | PERIOD_CHANGED;
    update_voice(song, channel, sample, song.instruments[c]);
    if (pitch.period == 0) channel.voice->step = pitch.step;
  }

  float loudest_alone = 0.0f;
  float loudest_residue = 0.0f;
  std::vector<float> block(2 * 960);
  std::vector<float> alone(2 * 960);
  for (int tick = 0; tick < 150; ++tick) {
    if (pitch.period != 0) {
      for (std::uint32_t c = 0; c < 2; ++c) {
        song.channels[c].change_flags = 0;
        update_voice(song, song.channels[c], song.channels[c].voice->sample, song.instruments[c]);
      }
    }
    std::fill(block.begin(), block.end(), 0.0f);
    std::fill(alone.begin(), alone.end(), 0.0f);
    VoiceRecord first_alone = *song.channels[0].voice;
    mix_voice(first_alone, alone.data(), 960);
    mix_voices(song.voices, 2 * song.channel_count, block.data(), 960);
    for (std::size_t i = 0; i < block.size(); ++i) {
      loudest_alone = std::max(loudest_alone, std::fabs(alone[i]));
      loudest_residue = std::max(loudest_residue, std::fabs(block[i]));
    }
  }
  EXPECT_GT(loudest_alone, 500.0f);
  // Rounds to 0 in the 16-bit conversion.
  EXPECT_LT(loudest_residue, 0.5f);
  heap.destroy();
}

TEST(PingPongCancel, WholeSongRendersToSilence) {
  const std::string path = std::string(PATCHER_BINARY_DIR) + "/fixtures/xm/pingpong_cancel.xm";
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is built by make-xm with the tests";
  auto renderer = std::make_unique<BlockRenderer>();
  BlockRenderer& r = *renderer;
  FileSource source(path);
  ASSERT_TRUE(load_for_playing(source, r.heap, r.song, r.title));
  r.volume_divisor.store(UNITY_VOLUME_DIVISOR);
  // Ten seconds, the notes included.
  int nonzero = 0;
  for (int block = 0; block < 470; ++block) {
    const std::uint32_t index = r.write_index;
    ASSERT_EQ(render_block(r), BlockOutcome::RENDERED);
    const std::int16_t* values = r.ring + index * BLOCK_VALUES;
    for (std::uint32_t i = 0; i < BLOCK_VALUES; ++i) nonzero += values[i] != 0 ? 1 : 0;
  }
  EXPECT_EQ(nonzero, 0);
  // Both notes still sound, each on its own.
  EXPECT_NE(r.song.channels[0].voice->sample, nullptr);
  EXPECT_NE(r.song.channels[1].voice->sample, nullptr);
  EXPECT_GT(r.song.channels[0].voice->out_volume, 100);
  r.heap.destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PingPongCancelTest,
    testing::Values(PitchSetting{"StepOne", 0, FIXED_ONE}, PitchSetting{"StepHalf", 0, FIXED_ONE / 2},
                    PitchSetting{"OddStepFromSampleZero", 0, 0x2B7619F0},
                    PitchSetting{"C4", 4608, 0}, PitchSetting{"ThreeOctavesUp", 4608 - 3 * 768, 0},
                    PitchSetting{"OddPeriod", 4001, 0}),
    [](const testing::TestParamInfo<PitchSetting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace music
