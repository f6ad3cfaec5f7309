// Bad or unusual data the replayer must play or ignore without harm:
// modules without instruments, instruments without samples, endless
// key-offs and slides.
#include "replay_harness.hpp"

#include "music/effects.hpp"
#include "music/mixer.hpp"

namespace music_test {
namespace {

TEST(Robustness, ModuleWithoutInstrumentsPlaysNothing) {
  ReplayedSong replay(fixture_path("robust_no_instruments"));
  ASSERT_TRUE(replay.loaded());
  EXPECT_EQ(replay.song().instrument_count & 0xFF, 0);
  replay.run_ticks(24);
  for (const Snapshot& s : replay.trace()) {
    // A started note gets the empty sample; nothing else is ever played.
    EXPECT_TRUE(s.voice.sample == nullptr || s.voice.sample == &music::empty_sample);
    EXPECT_EQ(s.voice.out_volume, 0);
  }
  EXPECT_EQ(music::empty_sample.finetune, 0);
}

TEST(Robustness, FinetuneOfTheEmptySampleIsNeverWritten) {
  ReplayedSong replay(fixture_path("robust_missing_sample"));
  ASSERT_TRUE(replay.loaded());
  replay.run_ticks(12);
  const std::vector<Snapshot> steps = replay.channel_trace(0);
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[0].voice.sample, &music::empty_sample);
  EXPECT_EQ(music::empty_sample.finetune, 0);
  // The next note, of an instrument with a sample, is in tune.
  EXPECT_NE(steps[6].voice.sample, &music::empty_sample);
  EXPECT_EQ(steps[6].channel.period, 4608);
}

TEST(Robustness, SampleMapPastTheSlotsPlaysTheEmptySample) {
  ReplayedSong replay(fixture_path("robust_map_past_slots"));
  ASSERT_TRUE(replay.loaded());
  replay.run_ticks(12);
  const std::vector<Snapshot> steps = replay.channel_trace(0);
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[0].voice.sample, &music::empty_sample);
  EXPECT_EQ(steps[0].channel.volume, 0);  // the empty sample's volume
  EXPECT_NE(steps[6].voice.sample, &music::empty_sample);
  EXPECT_EQ(steps[6].channel.volume, 64);
}

TEST(Robustness, OffsetPastTheEndTurnsABackwardVoiceForward) {
  ReplayedSong replay(fixture_path("robust_offset_turns_forward"));
  ASSERT_TRUE(replay.loaded());
  music::SongState& song = replay.song();
  std::vector<float> frames;
  int backward_rows = 0;
  for (int t = 0; t < 48; ++t) {
    const bool row_start = song.tick == 0;
    const bool was_backward = song.channels[0].voice->direction != 0;
    music::begin_tick(song, false);
    if (row_start && t > 0) {
      // 9FF is past the 64-sample loop: no start, position 0, forwards.
      const music::VoiceRecord& voice = *song.channels[0].voice;
      EXPECT_EQ(voice.direction, 0) << "row " << song.row;
      EXPECT_EQ(voice.position, 0u) << "row " << song.row;
      EXPECT_EQ(voice.start_offset, 0u);
      backward_rows += was_backward ? 1 : 0;
    }
    frames.assign(2 * static_cast<std::size_t>(song.samples_left_in_tick), 0.0f);
    music::mix_voices(song.voices, 2 * song.channel_count, frames.data(), song.samples_left_in_tick);
    song.samples_left_in_tick = 0;
  }
  // The case only shows something if the voice was going backwards at some 9FF.
  EXPECT_GT(backward_rows, 0);
}

TEST(Robustness, KeyOffCountHoldsAt255) {
  ReplayedSong replay(fixture_path("robust_key_off_saturates"));
  ASSERT_TRUE(replay.loaded());
  replay.run_ticks(254, false, false);
  EXPECT_EQ(replay.song().channels[0].key_off, 254);
  // The 256th key-off would wrap to 0 and hold a released note again.
  replay.run_ticks(10, false, false);
  EXPECT_EQ(replay.song().channels[0].key_off, 255);
}

TEST(Robustness, PortamentoDownStopsAtTheSlideLimit) {
  ReplayedSong replay(fixture_path("robust_porta_down_saturates"));
  ASSERT_TRUE(replay.loaded());
  // 1020 units a tick, 30 slide ticks a row: about 16500 ticks to 2^24.
  replay.run_ticks(20000, false, false);
  EXPECT_EQ(replay.song().channels[0].period, music::SLIDE_LIMIT);
}

TEST(Robustness, SaturatingAddKeepsBothBounds) {
  EXPECT_EQ(music::saturating_add(100, -40), 60);
  EXPECT_EQ(music::saturating_add(music::SLIDE_LIMIT - 1, 1020), music::SLIDE_LIMIT);
  EXPECT_EQ(music::saturating_add(-music::SLIDE_LIMIT + 3, -15), -music::SLIDE_LIMIT);
  EXPECT_EQ(music::saturating_add(INT32_MAX, INT32_MAX), music::SLIDE_LIMIT);
}

}  // namespace
}  // namespace music_test
