// The empty sample and the tempo-to-tick conversion.
#include "music/records.hpp"

namespace music {

namespace {
std::int16_t empty_sample_data[SAMPLE_SPARE_VALUES] = {};
}

const SampleRecord empty_sample = {0, 0, 0, 0, 0, 0, 0, 0, 0, LOOP_NONE, empty_sample_data};

void set_tempo(SongState& song, std::uint32_t bpm) {
  // 120000 frames = 2.5 s at 48000 Hz; the division truncates and no
  // remainder is carried from tick to tick.
  song.samples_per_tick = bpm == 0 ? 120000 : 120000 / bpm;
}

}  // namespace music
