// The voice update: turns a channel's state after a tick into what the mixer
// reads from its voice.
//
// Once per channel per tick, last in the channel's step: the instrument's
// auto-vibrato, a note start in the channel's voice pair (the old voice hands
// its state to the other one and fades to silence), the voice volume from the
// channel volume, the envelopes, the fadeout and the global volume, the
// panning with its envelope, and the resampling step from the period.
#pragma once

#include <cstdint>

#include "music/records.hpp"

namespace music {

inline constexpr std::uint32_t LINEAR_C4_PERIOD = 4608;   // linear period of 8363 Hz
inline constexpr std::uint32_t LINEAR_C4_FREQUENCY = 8363;
inline constexpr std::uint32_t AMIGA_CLOCK = 14317056;     // Amiga period x frequency
inline constexpr std::uint32_t MIN_FREQUENCY = 100;        // Hz; also what out-of-range pitches play at
inline constexpr std::uint32_t MAX_FREQUENCY = 768000;     // Hz

// Updates the channel's voice for this tick (see above) from the channel's
// change flags; `sample` is what the channel's instrument and note select
// (the empty sample when there is none). Reads the song's global volume,
// frequency table and voice array (for the pair). Clamps the channel volume
// to 0..64.
void update_voice(SongState& song, ChannelRecord& channel, const SampleRecord* sample,
                  const InstrumentRecord& instrument);

// Auto-vibrato waveform `type` (0 sine, 1 square, 2 ramp down, 3 and above
// ramp up) at position 0..255: -64..64.
std::int32_t auto_vibrato_wave(std::uint8_t type, std::int32_t position);

// Adds this tick's auto-vibrato to period_delta and advances its sweep and
// position (the first thing update_voice does).
void auto_vibrato_step(ChannelRecord& channel, const InstrumentRecord& instrument);

// Playback frequency in Hz of period + period_delta in the linear or the
// Amiga table, 100..768000; a pitch outside that range (or not a number)
// plays at 100 Hz. The sum must not be 0.
std::uint32_t pitch_frequency(bool linear, std::int32_t period, std::int32_t period_delta);

// The 32.32 resampling step of a frequency at 48000 output frames a second.
std::uint64_t step_for_frequency(std::uint32_t frequency);

// out_volume from the channel: (volume + volume_delta) x envelope x fadeout x
// global volume x 255 / 2^35, rounded to the nearest (ties to even). 128 at
// full scale.
std::int32_t voice_volume(const ChannelRecord& channel, std::int32_t global_volume);

// out_panning from the channel panning and the panning envelope, 0..255.
std::int32_t voice_panning(const ChannelRecord& channel);

}  // namespace music
