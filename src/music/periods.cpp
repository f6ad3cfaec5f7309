// Periods and waveforms: see periods.hpp.
#include "music/periods.hpp"

#include <cmath>
#include <numbers>

namespace music {

std::int32_t linear_period(std::int32_t real_note, std::int32_t finetune) {
  return 7680 - 64 * real_note - finetune / 2;
}

std::int32_t amiga_note_period(std::int32_t k) {
  return static_cast<std::int32_t>(std::lround(13.375 * std::exp2((132.0 - k) / 12.0)));
}

std::int32_t amiga_period(std::int32_t real_note, std::int32_t finetune) {
  const std::int32_t base = amiga_note_period(real_note);
  // The neighbour is the next note up in pitch number for a positive
  // finetune (a smaller period), the next one down for a negative one.
  const std::int32_t neighbour = amiga_note_period(finetune >= 0 ? real_note + 1 : real_note - 1);
  const std::int32_t reach = finetune >= 0 ? finetune : -finetune;
  return base + reach * (neighbour - base) / 128;
}

std::int32_t amiga_period(std::int32_t real_note, const SampleRecord& sample) {
  return amiga_period(real_note, sample.finetune);
}

std::int32_t note_period(const SongState& song, std::int32_t real_note, const SampleRecord& sample) {
  if (song.song_flags & SONG_LINEAR_FREQUENCIES) return linear_period(real_note, sample.finetune);
  return amiga_period(real_note, sample.finetune);
}

std::int32_t waveform_value(std::uint32_t waveform, std::uint32_t position) {
  const std::int32_t p = static_cast<std::int32_t>(position & 63);
  switch (waveform & 3) {
    case 0:
      return static_cast<std::int32_t>(std::lround(127.0 * std::sin(p * std::numbers::pi / 32.0)));
    case 1:
      // A falling saw: 0 down to -124 over the first half, then from 127 down
      // to 3, so it stays within the range the depth scaling is made for.
      return p < 32 ? -4 * p : 255 - 4 * p;
    default:
      return p < 32 ? 127 : -127;
  }
}

std::int32_t real_note_of(std::uint32_t note_value, std::int32_t relative_note) {
  const auto wrapped = static_cast<std::uint8_t>(note_value + static_cast<std::uint32_t>(relative_note));
  return static_cast<std::int32_t>(wrapped) - 1;
}

}  // namespace music
