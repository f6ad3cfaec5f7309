// Test harness for the replayer: loads a fixture module made by make-xm,
// drives the sequencer tick by tick (no mixing, no output device) and
// records what the trace hook sees after each channel's step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/module_load.hpp"
#include "music/module_heap.hpp"
#include "music/records.hpp"
#include "music/replayer.hpp"
#include "music/sequencer.hpp"

namespace music_test {

// One channel after one step.
struct Snapshot {
  std::int32_t order;
  std::int32_t row;
  std::int32_t tick;  // the tick that ran (0: row_step)
  std::int32_t speed;
  std::int32_t extra_ticks;
  std::int32_t global_volume;
  std::uint32_t samples_per_tick;
  std::uint32_t channel_index;
  std::uint8_t flags;  // as handed to update_voice
  music::ChannelRecord channel;
  music::VoiceRecord voice;  // the channel's voice after update_voice
};

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string fixture_path(const std::string& name) {
  return std::string(PATCHER_BINARY_DIR) + "/fixtures/xm/" + name + ".xm";
}

// A loaded module with its song state and a trace of every step run on it.
class ReplayedSong {
 public:
  // Loads a file into a fresh heap; loaded() tells whether that worked.
  explicit ReplayedSong(const std::string& path) : bytes_(read_file(path)) {
    if (bytes_.empty()) return;
    loaded_ = music::load_for_playing(bytes_.data(), bytes_.size(), heap_, song_, title_);
  }
  ~ReplayedSong() {
    music::set_trace_hook(song_, nullptr, nullptr);
    heap_.destroy();
  }
  ReplayedSong(const ReplayedSong&) = delete;
  ReplayedSong& operator=(const ReplayedSong&) = delete;

  bool loaded() const { return loaded_; }
  music::SongState& song() { return song_; }
  const std::vector<Snapshot>& trace() const { return trace_; }

  // Runs `count` ticks, with the trace on unless `traced` is false; stops
  // early at the song's end in play-once mode and returns that outcome.
  music::TickOutcome run_ticks(int count, bool play_once = false, bool traced = true) {
    if (traced) music::set_trace_hook(song_, &ReplayedSong::record, this);
    music::TickOutcome outcome = music::TickOutcome::PLAYING;
    for (int i = 0; i < count && outcome == music::TickOutcome::PLAYING; ++i) {
      outcome = music::begin_tick(song_, play_once);
    }
    music::set_trace_hook(song_, nullptr, nullptr);
    return outcome;
  }

  // The steps of one channel, in order.
  std::vector<Snapshot> channel_trace(std::uint32_t channel) const {
    std::vector<Snapshot> steps;
    for (const Snapshot& s : trace_) {
      if (s.channel_index == channel) steps.push_back(s);
    }
    return steps;
  }

  // (order, row) of every row started, in order.
  std::vector<std::pair<int, int>> rows_played() const {
    std::vector<std::pair<int, int>> rows;
    for (const Snapshot& s : trace_) {
      if (s.channel_index == 0 && s.tick == 0) rows.emplace_back(s.order, s.row);
    }
    return rows;
  }

 private:
  static void record(void* context, const music::TraceEvent& event) {
    auto* self = static_cast<ReplayedSong*>(context);
    const music::SongState& s = event.song;
    self->trace_.push_back(Snapshot{s.order, s.row, s.tick, s.speed, s.extra_ticks, s.global_volume,
                                    s.samples_per_tick, event.channel_index, event.flags,
                                    event.channel, *event.channel.voice});
  }

  std::vector<std::uint8_t> bytes_;
  music::ModuleHeap heap_;
  music::SongState song_{};
  music::TitleBuffer title_{};
  bool loaded_ = false;
  std::vector<Snapshot> trace_;
};

// One row of an effect table: in fixture `fixture`, on `channel`, the value
// `field` picks out of steps first..first + expected.size() - 1 of that
// channel (one step a tick) must be `expected`.
using Field = std::int64_t (*)(const Snapshot&);

struct TickCase {
  const char* fixture;
  std::uint32_t channel;
  int first;
  Field field;
  std::vector<std::int64_t> expected;
};

inline void PrintTo(const TickCase& c, std::ostream* os) {
  *os << c.fixture << " channel " << c.channel << " from step " << c.first;
}

inline std::string case_name(const testing::TestParamInfo<TickCase>& info) {
  return std::string(info.param.fixture) + "_ch" + std::to_string(info.param.channel) + "_from" +
         std::to_string(info.param.first) + "_" + std::to_string(info.index);
}

// Runs the fixture far enough and compares the field's values tick by tick.
inline void check_tick_case(const TickCase& c) {
  ReplayedSong replay(fixture_path(c.fixture));
  ASSERT_TRUE(replay.loaded()) << "fixture " << c.fixture << " did not load";
  const int needed = c.first + static_cast<int>(c.expected.size());
  replay.run_ticks(needed);
  const std::vector<Snapshot> steps = replay.channel_trace(c.channel);
  ASSERT_GE(static_cast<int>(steps.size()), needed);
  std::vector<std::int64_t> actual;
  for (int i = c.first; i < needed; ++i) actual.push_back(c.field(steps[i]));
  EXPECT_EQ(actual, c.expected);
}

// Fields the tables read.
inline std::int64_t period(const Snapshot& s) { return s.channel.period; }
inline std::int64_t period_delta(const Snapshot& s) { return s.channel.period_delta; }
inline std::int64_t volume(const Snapshot& s) { return s.channel.volume; }
inline std::int64_t volume_delta(const Snapshot& s) { return s.channel.volume_delta; }
inline std::int64_t panning(const Snapshot& s) { return s.channel.panning; }
inline std::int64_t out_panning(const Snapshot& s) { return s.voice.out_panning; }
inline std::int64_t global_volume(const Snapshot& s) { return s.global_volume; }
inline std::int64_t triggered(const Snapshot& s) { return (s.flags & music::TRIGGER) ? 1 : 0; }
inline std::int64_t flags(const Snapshot& s) { return s.flags; }
inline std::int64_t vol_env_value(const Snapshot& s) { return s.channel.vol_env_value; }
inline std::int64_t fade_volume(const Snapshot& s) { return s.channel.fade_volume; }
inline std::int64_t instrument(const Snapshot& s) { return s.channel.instrument; }
inline std::int64_t tick(const Snapshot& s) { return s.tick; }

}  // namespace music_test

namespace music_test {

// n copies of v.
inline std::vector<std::int64_t> times(std::int64_t v, int n) { return std::vector<std::int64_t>(n, v); }

// The lists one after the other.
inline std::vector<std::int64_t> then(std::initializer_list<std::vector<std::int64_t>> parts) {
  std::vector<std::int64_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace music_test
