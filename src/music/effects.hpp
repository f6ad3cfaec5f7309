// The effects of the pattern replayer: the volume column, the effect column
// with its E sub-commands, and the per-tick routines they share (vibrato,
// tremolo, tone portamento, tremor).
//
// Each effect has two actions, one at the row's first tick (tick 0, run from
// row_step) and one for every other tick of the row (run from tick_step).
// They are dispatched through tables indexed by the effect number, one for
// each kind of tick, and one more pair for the E sub-commands.
#pragma once

#include <cstdint>

#include "music/records.hpp"

namespace music {

// Effect numbers of the effect column (the letters count on from A = 10).
inline constexpr std::uint8_t EFFECT_ARPEGGIO = 0x00;
inline constexpr std::uint8_t EFFECT_TONE_PORTA = 0x03;
inline constexpr std::uint8_t EFFECT_TONE_PORTA_VOLUME_SLIDE = 0x05;
inline constexpr std::uint8_t EFFECT_TREMOLO = 0x07;
inline constexpr std::uint8_t EFFECT_EXTENDED = 0x0E;
inline constexpr std::uint8_t EFFECT_KEY_OFF = 20;         // K
inline constexpr std::uint8_t EFFECT_TABLE_SIZE = 34;      // 0..33 (X is the last with a meaning)
inline constexpr std::uint8_t EXTENDED_TABLE_SIZE = 16;    // E0y..EFy

// The period and the channel panning are kept within +/- this bound: slides
// without a limit of their own would otherwise overflow on long play.
// Beyond it every period already plays at the lowest frequency.
inline constexpr std::int32_t SLIDE_LIMIT = 1 << 24;

// Sample offsets of 9xx are in units of 256 samples.
inline constexpr std::uint32_t OFFSET_UNIT = 256;

// What an effect of one channel's cell works on during one tick.
struct ChannelStep {
  SongState& song;
  ChannelRecord& channel;
  const PatternCell& cell;             // the channel's cell of the current row
  const SampleRecord& sample;          // selected by instrument and note; empty_sample when none
  SampleRecord* instrument_sample;     // the same, writable, when the instrument has it; else null
  const InstrumentRecord& instrument;  // the channel's instrument, or an empty one
  bool& jump_seen;                     // a Bxx stood in an earlier channel of this row
  std::int32_t saved_period = 0;       // the channel's period before the cell (for EDy)
  std::int32_t saved_volume = 0;       // the channel's volume before the cell (for EDy)
  std::int32_t saved_panning = 0;      // the channel's panning before the cell (for EDy)
};

// The volume column at tick 0 and at the other ticks of the row.
void apply_volume_column(ChannelStep& step, std::uint8_t value);
void volume_column_tick(ChannelStep& step, std::uint8_t value);

// The effect column at tick 0 and at the other ticks of the row.
void row_effect(ChannelStep& step);
void tick_effect(ChannelStep& step);

// The per-tick routines of vibrato, tremolo, tone portamento and tremor.
void vibrato_step(ChannelRecord& channel);
void tremolo_step(ChannelRecord& channel);
void tone_porta_step(ChannelRecord& channel);
void tremor_step(ChannelRecord& channel);

// What an instrument column and a delayed note start both do to the
// envelopes, the auto-vibrato and the waveform positions: the envelope
// states (tick, point, slope, done), the auto-vibrato sweep and position and
// key_off are cleared; the tremolo and vibrato positions restart unless the
// waveform control asks to keep them.
void restart_envelopes_and_waves(ChannelRecord& channel);

// period + amount, kept within +/- SLIDE_LIMIT.
std::int32_t saturating_add(std::int32_t value, std::int64_t amount);

}  // namespace music
