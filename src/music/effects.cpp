// The effect tables of the replayer: see effects.hpp.
//
// "if xx:" in the comments below means the store that follows happens only
// for a nonzero value; a zero leaves the memory as it is and the rest of the
// action runs with the remembered value.
#include "music/effects.hpp"

#include <algorithm>
#include <array>

#include "music/envelopes.hpp"
#include "music/periods.hpp"

namespace music {

namespace {

using EffectAction = void (*)(ChannelStep& step, std::uint8_t param);

constexpr std::uint8_t high_nibble(std::uint8_t value) { return value >> 4; }
constexpr std::uint8_t low_nibble(std::uint8_t value) { return value & 0x0F; }

void nothing(ChannelStep&, std::uint8_t) {}

// The volume column's panning slides: nothing holds them within 0..255
// (only the voice's panning is), so they are only kept from overflowing.
void pan_by(ChannelRecord& channel, std::int32_t amount) {
  channel.panning = saturating_add(channel.panning, amount);
  channel.change_flags |= PANNING_CHANGED;
}

// ---- shared pieces ----------------------------------------------------------

// The volume slide of Axy, 5xy and 6xy on the ticks after the first: up by
// the high nibble when it is set, else down by the low nibble.
void volume_slide(ChannelRecord& channel) {
  const std::uint8_t memory = channel.vol_slide_memory;
  if (high_nibble(memory) != 0) {
    channel.volume += high_nibble(memory);
  } else {
    channel.volume -= low_nibble(memory);
  }
  channel.change_flags |= VOLUME_CHANGED;
}

// Tone portamento takes the last note's period as its target, and the note
// of this row, if any, does not start.
void aim_tone_portamento(ChannelRecord& channel) {
  channel.porta_target = channel.note_period;
  channel.change_flags &= static_cast<std::uint8_t>(~(PERIOD_CHANGED | TRIGGER));
}

std::int32_t retrigger_volume(std::uint8_t action, std::int32_t v) {
  switch (action) {
    case 1: return v - 1;
    case 2: return v - 2;
    case 3: return v - 4;
    case 4: return v - 8;
    case 5: return v - 16;
    case 6: return 2 * v / 3;
    case 7: return v >> 1;
    case 9: return v + 1;
    case 10: return v + 2;
    case 11: return v + 4;
    case 12: return v + 8;
    case 13: return v + 16;
    case 14: return (3 * v) >> 1;
    case 15: return 2 * v;
    default: return v;  // 8 keeps the volume
  }
}

// ---- E sub-commands at tick 0 -------------------------------------------------

// E1y fine portamento up. if y: memory; then the slide.
void fine_porta_up(ChannelStep& step, std::uint8_t y) {
  if (y != 0) step.channel.fine_up_memory = y;
  step.channel.period = saturating_add(step.channel.period, -4 * step.channel.fine_up_memory);
}

// E2y fine portamento down.
void fine_porta_down(ChannelStep& step, std::uint8_t y) {
  if (y != 0) step.channel.fine_down_memory = y;
  step.channel.period = saturating_add(step.channel.period, 4 * step.channel.fine_down_memory);
}

// E4y vibrato control: waveform in bits 0-1, keep the position on a new
// instrument with bit 2 or 3.
void vibrato_control(ChannelStep& step, std::uint8_t y) {
  step.channel.wave_control = static_cast<std::uint8_t>((step.channel.wave_control & 0xF0) | y);
}

// E5y set finetune: y = 8 is in tune, each step is 1/8 semitone. The sample
// record itself changes, for every later note of it; without a sample for
// the note there is none to change.
void set_finetune(ChannelStep& step, std::uint8_t y) {
  if (step.instrument_sample == nullptr) return;
  step.instrument_sample->finetune = static_cast<std::int8_t>((static_cast<int>(y) - 8) * 16);
}

// E6y pattern loop: E60 marks the loop start; E6y then repeats from it y
// more times.
void pattern_loop(ChannelStep& step, std::uint8_t y) {
  ChannelRecord& channel = step.channel;
  if (y == 0) {
    channel.loop_row = step.song.row;
    return;
  }
  bool jump;
  if (channel.loop_count == 0) {
    channel.loop_count = y;
    jump = true;
  } else {
    channel.loop_count -= 1;
    jump = channel.loop_count != 0;
  }
  if (jump) step.song.pending_row = channel.loop_row;
}

// E7y tremolo control: waveform in bits 4-5 of wave_control.
void tremolo_control(ChannelStep& step, std::uint8_t y) {
  step.channel.wave_control = static_cast<std::uint8_t>((step.channel.wave_control & 0x0F) | (y << 4));
}

// E8y set panning, in steps of 16.
void set_coarse_panning(ChannelStep& step, std::uint8_t y) {
  step.channel.panning = 16 * y;
  step.channel.change_flags |= PANNING_CHANGED;
}

// EAy and EBy share one signed memory: EA stores -y, EB stores y, and both
// subtract it, so EA0 and EB0 repeat the last fine slide in its direction.
void fine_volume_up(ChannelStep& step, std::uint8_t y) {
  if (y != 0) step.channel.fine_vol_memory = static_cast<std::int8_t>(-static_cast<int>(y));
  step.channel.volume -= step.channel.fine_vol_memory;
}

void fine_volume_down(ChannelStep& step, std::uint8_t y) {
  if (y != 0) step.channel.fine_vol_memory = static_cast<std::int8_t>(y);
  step.channel.volume -= step.channel.fine_vol_memory;
}

// EDy note delay, tick 0: the row's note, volume and panning changes are
// taken back until tick y, and nothing reaches the voice.
void note_delay_row(ChannelStep& step, std::uint8_t) {
  step.channel.period = step.saved_period;
  step.channel.volume = step.saved_volume;
  step.channel.panning = step.saved_panning;
  step.channel.change_flags = 0;
}

// EEy pattern delay: the row lasts y more rows' worth of ticks.
void pattern_delay(ChannelStep& step, std::uint8_t y) { step.song.extra_ticks = y * step.song.speed; }

// ---- E sub-commands on the other ticks ----------------------------------------

// E9y retrigger every y ticks, counted from the row's start.
void retrigger_tick(ChannelStep& step, std::uint8_t y) {
  if (y != 0 && step.song.tick % y == 0) {
    step.channel.change_flags |= TRIGGER | VOLUME_CHANGED | PERIOD_CHANGED;
  }
}

// ECy note cut on tick y.
void note_cut_tick(ChannelStep& step, std::uint8_t y) {
  if (step.song.tick == y) {
    step.channel.volume = 0;
    step.channel.change_flags |= VOLUME_CHANGED;
  }
}

// The delayed start of EDy on tick y: the note starts as a note with an
// instrument column would have started it, from the sample's volume.
void delayed_note_start(ChannelStep& step) {
  ChannelRecord& channel = step.channel;
  channel.fade_volume = FADE_VOLUME_FULL;
  channel.volume = step.sample.volume;
  channel.vol_env_value = channel.vol_env_value > 9 ? ENVELOPE_MAX : 0;
  restart_envelopes_and_waves(channel);
  channel.period = channel.note_period;
  channel.change_flags |= TRIGGER | VOLUME_CHANGED | PERIOD_CHANGED;
  apply_volume_column(step, step.cell.volume);
}

// EDy on the other ticks: the delayed start on tick y; nothing reaches the
// voice on the others.
void note_delay_tick(ChannelStep& step, std::uint8_t y) {
  if (step.song.tick == y) {
    delayed_note_start(step);
  } else {
    step.channel.change_flags = 0;
  }
}

// The array's type fixes a table's length; an entry left out would leave
// its slot null and make that effect a call through null. Every slot must
// name an action ("nothing" where the effect has none).
template <std::size_t N>
constexpr bool every_slot_filled(const std::array<EffectAction, N>& table) {
  for (EffectAction action : table) {
    if (action == nullptr) return false;
  }
  return true;
}

// One row per sub-command, E0y to EFy.
constexpr std::array<EffectAction, EXTENDED_TABLE_SIZE> extended_row_actions = {
    nothing,            // E0y: no meaning
    fine_porta_up,      // E1y fine portamento up
    fine_porta_down,    // E2y fine portamento down
    nothing,            // E3y: no meaning
    vibrato_control,    // E4y vibrato waveform
    set_finetune,       // E5y set finetune
    pattern_loop,       // E6y pattern loop
    tremolo_control,    // E7y tremolo waveform
    set_coarse_panning, // E8y set panning
    nothing,            // E9y retrigger: other ticks only
    fine_volume_up,     // EAy fine volume slide up
    fine_volume_down,   // EBy fine volume slide down
    nothing,            // ECy note cut: other ticks only
    note_delay_row,     // EDy note delay
    pattern_delay,      // EEy pattern delay
    nothing,            // EFy: no meaning
};
static_assert(every_slot_filled(extended_row_actions), "an E sub-command has no action at tick 0");

constexpr std::array<EffectAction, EXTENDED_TABLE_SIZE> extended_tick_actions = {
    nothing,          // E0y
    nothing,          // E1y: tick 0 only
    nothing,          // E2y: tick 0 only
    nothing,          // E3y
    nothing,          // E4y
    nothing,          // E5y
    nothing,          // E6y
    nothing,          // E7y
    nothing,          // E8y
    retrigger_tick,   // E9y retrigger
    nothing,          // EAy: tick 0 only
    nothing,          // EBy: tick 0 only
    note_cut_tick,    // ECy note cut
    note_delay_tick,  // EDy note delay
    nothing,          // EEy: tick 0 only
    nothing,          // EFy
};
static_assert(every_slot_filled(extended_tick_actions), "an E sub-command has no action at the other ticks");

// ---- effects at tick 0 --------------------------------------------------------

// 1xx portamento up. if xx: memory.
void porta_up_row(ChannelStep& step, std::uint8_t xx) {
  if (xx != 0) step.channel.porta_up_memory = xx;
}

// 2xx portamento down. if xx: memory.
void porta_down_row(ChannelStep& step, std::uint8_t xx) {
  if (xx != 0) step.channel.porta_down_memory = xx;
}

// 3xx tone portamento. if xx: speed; the target is the last note's period.
void tone_porta_row(ChannelStep& step, std::uint8_t xx) {
  if (xx != 0) step.channel.porta_speed = xx;
  aim_tone_portamento(step.channel);
}

// 4xy vibrato. if x: speed; if y: depth; one vibrato step at tick 0 too.
void vibrato_row(ChannelStep& step, std::uint8_t xy) {
  if (high_nibble(xy) != 0) step.channel.vib_speed = high_nibble(xy);
  if (low_nibble(xy) != 0) step.channel.vib_depth = static_cast<std::int8_t>(low_nibble(xy));
  vibrato_step(step.channel);
}

// 5xy tone portamento with volume slide. if xy: slide memory; the speed of
// the tone portamento is left as it is.
void tone_porta_slide_row(ChannelStep& step, std::uint8_t xy) {
  if (xy != 0) step.channel.vol_slide_memory = xy;
  aim_tone_portamento(step.channel);
}

// 6xy vibrato with volume slide. if xy: slide memory.
void vibrato_slide_row(ChannelStep& step, std::uint8_t xy) {
  if (xy != 0) step.channel.vol_slide_memory = xy;
  vibrato_step(step.channel);
}

// 7xy tremolo. if x: speed; if y: depth.
void tremolo_row(ChannelStep& step, std::uint8_t xy) {
  if (high_nibble(xy) != 0) step.channel.trem_speed = high_nibble(xy);
  if (low_nibble(xy) != 0) step.channel.trem_depth = static_cast<std::int8_t>(low_nibble(xy));
}

// 8xx set panning.
void set_panning(ChannelStep& step, std::uint8_t xx) {
  step.channel.panning = xx;
  step.channel.change_flags |= PANNING_CHANGED;
}

// 9xx sample offset, in units of 256 samples. An offset within the sample
// (within its loop end, where it has a loop) is where the next note in this
// voice starts; one at or past the end starts no note, and the voice's
// sample, if still playing, starts over forwards from its beginning.
void sample_offset(ChannelStep& step, std::uint8_t xx) {
  ChannelRecord& channel = step.channel;
  if (xx != 0) channel.offset_memory = OFFSET_UNIT * xx;
  VoiceRecord& voice = *channel.voice;
  const std::uint64_t end = std::uint64_t{step.sample.loop_start} + step.sample.loop_length;
  if (channel.offset_memory < end) {
    voice.start_offset = channel.offset_memory;
  } else {
    channel.change_flags &= static_cast<std::uint8_t>(~TRIGGER);
    voice.position = 0;
    voice.start_offset = 0;
    voice.direction = 0;
  }
}

// Axy volume slide. if xy: memory.
void volume_slide_row(ChannelStep& step, std::uint8_t xy) {
  if (xy != 0) step.channel.vol_slide_memory = xy;
}

// Bxx position jump: to order xx (order 0 if the song has no such order),
// row 0.
void position_jump(ChannelStep& step, std::uint8_t xx) {
  SongState& song = step.song;
  song.pending_order = xx < song.song_length ? xx : 0;
  song.pending_row = 0;
  step.jump_seen = true;
}

// Cxx set volume; nothing bounds it here, the voice update clamps.
void set_volume(ChannelStep& step, std::uint8_t xx) { step.channel.volume = xx; }

// Dxy pattern break: to row 10x + y of the next order, or of the order a
// Bxx in an earlier channel of this row chose.
void pattern_break(ChannelStep& step, std::uint8_t xy) {
  SongState& song = step.song;
  song.pending_row = 10 * high_nibble(xy) + low_nibble(xy);
  if (!step.jump_seen) {
    const std::int32_t next = song.order + 1;
    song.pending_order = next < song.song_length ? next : 0;
  }
}

// Exy: the sub-command's tick-0 action.
void extended_row(ChannelStep& step, std::uint8_t xy) {
  extended_row_actions[high_nibble(xy)](step, low_nibble(xy));
}

// Fxx: speed below 32, tempo from 32 on.
void set_speed_or_tempo(ChannelStep& step, std::uint8_t xx) {
  if (xx < 32) {
    step.song.speed = xx;
  } else {
    set_tempo(step.song, xx);
  }
}

// Gxx set global volume, at most 64.
void set_global_volume(ChannelStep& step, std::uint8_t xx) {
  step.song.global_volume = std::min<std::int32_t>(xx, 64);
}

// Hxy global volume slide. if xy: the song-wide memory.
void global_slide_row(ChannelStep& step, std::uint8_t xy) {
  if (xy != 0) step.song.global_slide_memory = xy;
}

// Lxx set envelope position.
void envelope_position(ChannelStep& step, std::uint8_t xx) {
  set_envelope_position(step.channel, step.instrument, xx);
}

// Pxy panning slide. if xy: memory, and the panning is sent again.
void panning_slide_row(ChannelStep& step, std::uint8_t xy) {
  if (xy != 0) {
    step.channel.pan_slide_memory = xy;
    step.channel.change_flags |= PANNING_CHANGED;
  }
}

// Rxy multi retrigger. if xy: volume action x and interval y, together.
void multi_retrigger_row(ChannelStep& step, std::uint8_t xy) {
  if (xy != 0) {
    step.channel.retrig_volume = high_nibble(xy);
    step.channel.retrig_interval = low_nibble(xy);
  }
}

// Txy tremor. if xy: on and off times; one tremor step at tick 0 too.
void tremor_row(ChannelStep& step, std::uint8_t xy) {
  if (xy != 0) {
    step.channel.tremor_on = high_nibble(xy);
    step.channel.tremor_off = low_nibble(xy);
  }
  tremor_step(step.channel);
}

// Xxy extra fine portamento, one period unit a step: X1y up, X2y down.
void extra_fine_porta(ChannelStep& step, std::uint8_t xy) {
  ChannelRecord& channel = step.channel;
  const std::uint8_t y = low_nibble(xy);
  switch (high_nibble(xy)) {
    case 1:
      if (y != 0) channel.xfine_up_memory = y;
      channel.period = saturating_add(channel.period, -channel.xfine_up_memory);
      break;
    case 2:
      if (y != 0) channel.xfine_down_memory = y;
      channel.period = saturating_add(channel.period, channel.xfine_down_memory);
      break;
    default:
      break;
  }
}

// ---- effects on the other ticks -----------------------------------------------

// 0xy arpeggio: the note, then x, then y semitones up, by tick modulo 3.
void arpeggio_tick(ChannelStep& step, std::uint8_t xy) {
  if (xy == 0) return;
  ChannelRecord& channel = step.channel;
  const std::int32_t phase = step.song.tick % 3;
  const std::int32_t k = phase == 1 ? high_nibble(xy) : phase == 2 ? low_nibble(xy) : 0;
  if (step.song.song_flags & SONG_LINEAR_FREQUENCIES) {
    channel.period_delta = 64 * k;
  } else {
    channel.period_delta = amiga_period(channel.real_note + k, step.sample) -
                           amiga_period(channel.real_note, step.sample);
  }
  channel.change_flags |= PERIOD_CHANGED;
}

// 1xx portamento up, 4 units a step, never below period 56.
void porta_up_tick(ChannelStep& step, std::uint8_t) {
  ChannelRecord& channel = step.channel;
  channel.period = std::max(saturating_add(channel.period, -4 * channel.porta_up_memory), 56);
  channel.period_delta = 0;
  channel.change_flags |= PERIOD_CHANGED;
}

// 2xx portamento down, 4 units a step.
void porta_down_tick(ChannelStep& step, std::uint8_t) {
  ChannelRecord& channel = step.channel;
  channel.period = saturating_add(channel.period, 4 * channel.porta_down_memory);
  channel.period_delta = 0;
  channel.change_flags |= PERIOD_CHANGED;
}

void tone_porta_tick(ChannelStep& step, std::uint8_t) { tone_porta_step(step.channel); }

void vibrato_tick(ChannelStep& step, std::uint8_t) { vibrato_step(step.channel); }

void tone_porta_slide_tick(ChannelStep& step, std::uint8_t) {
  tone_porta_step(step.channel);
  volume_slide(step.channel);
}

void vibrato_slide_tick(ChannelStep& step, std::uint8_t) {
  vibrato_step(step.channel);
  volume_slide(step.channel);
}

void tremolo_tick(ChannelStep& step, std::uint8_t) { tremolo_step(step.channel); }

void volume_slide_tick(ChannelStep& step, std::uint8_t) { volume_slide(step.channel); }

void extended_tick(ChannelStep& step, std::uint8_t xy) {
  extended_tick_actions[high_nibble(xy)](step, low_nibble(xy));
}

// Hxy global volume slide within 0..64.
void global_slide_tick(ChannelStep& step, std::uint8_t) {
  SongState& song = step.song;
  const std::uint8_t memory = song.global_slide_memory;
  if (high_nibble(memory) != 0) {
    song.global_volume = std::min(song.global_volume + high_nibble(memory), 64);
  } else {
    song.global_volume = std::max(song.global_volume - low_nibble(memory), 0);
  }
}

// Pxy panning slide within 0..255.
void panning_slide_tick(ChannelStep& step, std::uint8_t) {
  ChannelRecord& channel = step.channel;
  const std::uint8_t memory = channel.pan_slide_memory;
  if (high_nibble(memory) != 0) {
    channel.panning = std::min(channel.panning + high_nibble(memory), 255);
  } else {
    channel.panning = std::max(channel.panning - low_nibble(memory), 0);
  }
  channel.change_flags |= PANNING_CHANGED;
}

// Rxy: retrigger every y ticks from the row's start, with the volume action x.
void multi_retrigger_tick(ChannelStep& step, std::uint8_t) {
  ChannelRecord& channel = step.channel;
  const std::uint8_t interval = channel.retrig_interval;
  if (interval == 0 || step.song.tick % interval != 0) return;
  channel.change_flags |= TRIGGER;
  if (channel.retrig_volume != 0) {
    channel.volume = retrigger_volume(channel.retrig_volume, channel.volume);
    channel.change_flags |= VOLUME_CHANGED;
  }
}

void tremor_tick(ChannelStep& step, std::uint8_t) { tremor_step(step.channel); }

// One row per effect number, 0 to 33 (X); numbers without a meaning do
// nothing, and numbers from 34 on are not looked up.
constexpr std::array<EffectAction, EFFECT_TABLE_SIZE> row_actions = {
    nothing,               // 0xy arpeggio: other ticks only
    porta_up_row,          // 1xx portamento up
    porta_down_row,        // 2xx portamento down
    tone_porta_row,        // 3xx tone portamento
    vibrato_row,           // 4xy vibrato
    tone_porta_slide_row,  // 5xy tone portamento + volume slide
    vibrato_slide_row,     // 6xy vibrato + volume slide
    tremolo_row,           // 7xy tremolo
    set_panning,           // 8xx set panning
    sample_offset,         // 9xx sample offset
    volume_slide_row,      // Axy volume slide
    position_jump,         // Bxx position jump
    set_volume,            // Cxx set volume
    pattern_break,         // Dxy pattern break
    extended_row,          // Exy sub-commands
    set_speed_or_tempo,    // Fxx set speed or tempo
    set_global_volume,     // Gxx set global volume
    global_slide_row,      // Hxy global volume slide
    nothing,               // I: no meaning
    nothing,               // J: no meaning
    nothing,               // Kxx key-off: done by row_step with the key-off note
    envelope_position,     // Lxx set envelope position
    nothing,               // M: no meaning
    nothing,               // N: no meaning
    nothing,               // O: no meaning
    panning_slide_row,     // Pxy panning slide
    nothing,               // Q: no meaning
    multi_retrigger_row,   // Rxy multi retrigger
    nothing,               // S: no meaning
    tremor_row,            // Txy tremor
    nothing,               // U: no meaning
    nothing,               // V: no meaning
    nothing,               // W: no meaning
    extra_fine_porta,      // Xxy extra fine portamento
};
static_assert(every_slot_filled(row_actions), "an effect number has no action at tick 0");

constexpr std::array<EffectAction, EFFECT_TABLE_SIZE> tick_actions = {
    arpeggio_tick,          // 0xy arpeggio
    porta_up_tick,          // 1xx portamento up
    porta_down_tick,        // 2xx portamento down
    tone_porta_tick,        // 3xx tone portamento
    vibrato_tick,           // 4xy vibrato
    tone_porta_slide_tick,  // 5xy tone portamento + volume slide
    vibrato_slide_tick,     // 6xy vibrato + volume slide
    tremolo_tick,           // 7xy tremolo
    nothing,                // 8xx: tick 0 only
    nothing,                // 9xx: tick 0 only
    volume_slide_tick,      // Axy volume slide
    nothing,                // Bxx: tick 0 only
    nothing,                // Cxx: tick 0 only
    nothing,                // Dxy: tick 0 only
    extended_tick,          // Exy sub-commands
    nothing,                // Fxx: tick 0 only
    nothing,                // Gxx: tick 0 only
    global_slide_tick,      // Hxy global volume slide
    nothing,                // I
    nothing,                // J
    nothing,                // Kxx: tick 0 only
    nothing,                // Lxx: tick 0 only
    nothing,                // M
    nothing,                // N
    nothing,                // O
    panning_slide_tick,     // Pxy panning slide
    nothing,                // Q
    multi_retrigger_tick,   // Rxy multi retrigger
    nothing,                // S
    tremor_tick,            // Txy tremor
    nothing,                // U
    nothing,                // V
    nothing,                // W
    nothing,                // Xxy: tick 0 only
};
static_assert(every_slot_filled(tick_actions), "an effect number has no action at the other ticks");

}  // namespace

std::int32_t saturating_add(std::int32_t value, std::int64_t amount) {
  const std::int64_t sum = std::int64_t{value} + amount;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, -SLIDE_LIMIT, SLIDE_LIMIT));
}

void restart_envelopes_and_waves(ChannelRecord& channel) {
  channel.vol_env_tick = 0;
  channel.vol_env_point = 0;
  channel.vol_env_slope = 0;
  channel.vol_env_done = 0;
  channel.pan_env_tick = 0;
  channel.pan_env_point = 0;
  channel.pan_env_slope = 0;
  channel.pan_env_done = 0;
  channel.autovib_sweep = 0;
  channel.autovib_pos = 0;
  channel.key_off = 0;
  // The tremolo test reads the control as a signed byte: only 0x4F..0x7F
  // keep the tremolo position, a control of 8 or more restarts it.
  if (static_cast<std::int8_t>(channel.wave_control) < 0x4F) channel.trem_pos = 0;
  if ((channel.wave_control & 0x0C) == 0) channel.vib_pos = 0;
}

void apply_volume_column(ChannelStep& step, std::uint8_t value) {
  ChannelRecord& channel = step.channel;
  const std::uint8_t x = low_nibble(value);
  switch (high_nibble(value)) {
    case 0x1: case 0x2: case 0x3: case 0x4:
      channel.volume = value - 0x10;
      break;
    case 0x5:
      if (value == 0x50) channel.volume = 64;
      break;
    case 0x6: case 0x8:
      channel.volume -= x;
      break;
    case 0x7: case 0x9:
      channel.volume += x;
      break;
    case 0xA:
      channel.vib_speed = x;
      break;
    case 0xB:
      channel.vib_depth = static_cast<std::int8_t>(x);
      break;
    case 0xC:
      channel.panning = 16 * x;
      channel.change_flags |= PANNING_CHANGED;
      break;
    case 0xD:
      pan_by(channel, -x);
      break;
    case 0xE:
      pan_by(channel, x);
      break;
    case 0xF:
      if (x != 0) channel.porta_speed = static_cast<std::uint8_t>(16 * x);
      channel.change_flags &= static_cast<std::uint8_t>(~TRIGGER);
      channel.porta_target = channel.note_period;
      break;
    default:
      break;  // 0x00..0x0F: nothing
  }
}

void volume_column_tick(ChannelStep& step, std::uint8_t value) {
  ChannelRecord& channel = step.channel;
  const std::uint8_t x = low_nibble(value);
  switch (high_nibble(value)) {
    case 0x6:
      channel.volume -= x;
      channel.change_flags |= VOLUME_CHANGED;
      break;
    case 0x7:
      channel.volume += x;
      channel.change_flags |= VOLUME_CHANGED;
      break;
    case 0xB:
      channel.vib_depth = static_cast<std::int8_t>(x);
      vibrato_step(channel);
      break;
    case 0xD:
      pan_by(channel, -x);
      break;
    case 0xE:
      pan_by(channel, x);
      break;
    case 0xF:
      tone_porta_step(channel);
      break;
    default:
      break;  // set volume, fine slides, vibrato speed and set panning act at tick 0 only
  }
}

void row_effect(ChannelStep& step) {
  const std::uint8_t effect = step.cell.effect;
  if (effect < EFFECT_TABLE_SIZE) row_actions[effect](step, step.cell.param);
}

void tick_effect(ChannelStep& step) {
  const std::uint8_t effect = step.cell.effect;
  if (effect < EFFECT_TABLE_SIZE) tick_actions[effect](step, step.cell.param);
}

void vibrato_step(ChannelRecord& channel) {
  const std::int32_t value = waveform_value(channel.wave_control & 3, channel.vib_pos);
  channel.vib_pos = static_cast<std::uint8_t>((channel.vib_pos + channel.vib_speed) & 63);
  channel.period_delta = (value * channel.vib_depth) >> 6;
  channel.change_flags |= PERIOD_CHANGED;
}

void tremolo_step(ChannelRecord& channel) {
  const std::int32_t value = waveform_value((channel.wave_control >> 4) & 3, channel.trem_pos);
  channel.trem_pos = static_cast<std::uint8_t>((channel.trem_pos + channel.trem_speed) & 63);
  channel.volume_delta = (value * channel.trem_depth) >> 5;
  channel.change_flags |= VOLUME_CHANGED;
}

void tone_porta_step(ChannelRecord& channel) {
  channel.change_flags |= PERIOD_CHANGED;
  const std::int32_t amount = 4 * channel.porta_speed;
  if (channel.period > channel.porta_target) {
    channel.period = std::max(channel.period - amount, channel.porta_target);
  } else {
    channel.period = std::min(channel.period + amount, channel.porta_target);
  }
}

void tremor_step(ChannelRecord& channel) {
  channel.change_flags |= VOLUME_CHANGED;
  if (channel.tremor_count > channel.tremor_on) channel.volume_delta = -channel.volume;
  const std::uint32_t cycle = (channel.tremor_on + channel.tremor_off) % 256;
  channel.tremor_count =
      channel.tremor_count > cycle ? 0 : static_cast<std::uint8_t>(channel.tremor_count + 1);
}

}  // namespace music
