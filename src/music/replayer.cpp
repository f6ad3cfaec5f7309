// The pattern replayer: see replayer.hpp.
#include "music/replayer.hpp"

#include <algorithm>

#include "music/effects.hpp"
#include "music/envelopes.hpp"
#include "music/periods.hpp"
#include "music/voice.hpp"

namespace music {

namespace {

constexpr std::uint8_t NOTE_LAST = 96;          // notes 1..96; 97 and above release
constexpr std::uint8_t INSTRUMENT_LAST = 128;   // columns 1..128 choose an instrument
constexpr std::uint8_t KEY_OFF_LIMIT = 255;     // key_off saturates: a wrap would hold the note again
constexpr std::uint8_t VOLUME_COLUMN_TONE_PORTA = 0xF0;
constexpr std::int32_t PANNING_ENVELOPE_CENTRE = 32;

const PatternCell empty_cell{};
const PatternRecord empty_pattern{};
const InstrumentRecord empty_instrument{};

const PatternRecord& current_pattern(const SongState& song) {
  if (song.order < 0 || song.order > 255 || song.pattern_table == nullptr) return empty_pattern;
  const std::uint8_t number = song.order_table[song.order];
  if (number >= song.pattern_count) return empty_pattern;
  return song.pattern_table[number];
}

// The channel's cell of the current row; an empty cell for a row the
// pattern does not have (a break or loop to a row past its end).
const PatternCell& current_cell(const SongState& song, const PatternRecord& pattern,
                                std::uint32_t channel) {
  if (song.row < 0 || song.row >= pattern.rows || pattern.cells == nullptr) return empty_cell;
  return pattern_cell(pattern, song.channel_count, static_cast<std::uint32_t>(song.row), channel);
}

// Last in every channel's step: the trace, then the voice update.
void finish_channel(ChannelStep& step, std::uint32_t index) {
  const std::uint8_t flags = step.channel.change_flags;
  update_voice(step.song, step.channel, &step.sample, step.instrument);
  if (step.song.trace_hook != nullptr) [[unlikely]] {
    step.song.trace_hook(step.song.trace_context, TraceEvent{step.song, index, flags, step.channel});
  }
}

// The envelopes and the fadeout of one tick, shared by both kinds of tick.
void advance_envelopes(ChannelRecord& channel, const InstrumentRecord& instrument) {
  if (instrument.volume_type & ENVELOPE_ON) {
    envelope_step(channel, instrument, VOLUME_ENVELOPE);
  } else if (channel.key_off != 0) {
    // Without a volume envelope a release cuts the note at once.
    channel.vol_env_value = 0;
  }
  if (instrument.panning_type & ENVELOPE_ON) envelope_step(channel, instrument, PANNING_ENVELOPE);
}

// The note and instrument columns, tick 0.
void start_row_channel(SongState& song, const PatternCell& cell, std::uint32_t index, bool& jump_seen) {
  ChannelRecord& channel = song.channels[index];
  const bool tone_porta = cell.effect == EFFECT_TONE_PORTA ||
                          cell.effect == EFFECT_TONE_PORTA_VOLUME_SLIDE ||
                          cell.volume >= VOLUME_COLUMN_TONE_PORTA;
  const bool has_note = cell.note >= 1 && cell.note <= NOTE_LAST;
  if (!tone_porta) {
    if (cell.instrument >= 1 && cell.instrument <= INSTRUMENT_LAST) channel.instrument = cell.instrument - 1;
    if (has_note) channel.note = cell.note - 1;
  }
  const InstrumentRecord& instrument = channel_instrument(song, channel.instrument);
  SampleRecord* const mapped = mapped_sample(instrument, channel.note);
  const SampleRecord& sample = mapped != nullptr ? *mapped : empty_sample;
  ChannelStep step{song, channel, cell, sample, mapped, instrument, jump_seen,
                   channel.period, channel.volume, channel.panning};

  // The last tremolo offset stays in the volume when the tremolo ends.
  if (cell.effect != EFFECT_TREMOLO && channel.last_effect == EFFECT_TREMOLO) {
    channel.volume += channel.volume_delta;
  }
  channel.last_effect = cell.effect;
  channel.volume_delta = 0;
  channel.period_delta = 0;
  channel.change_flags = PERIOD_CHANGED | VOLUME_CHANGED;

  if (has_note) {
    channel.real_note = real_note_of(cell.note, sample.relative_note);
    channel.note_period = note_period(song, channel.real_note, sample);
    if (!tone_porta) channel.period = channel.note_period;
    channel.change_flags |= TRIGGER;
  }
  // Any instrument column resets the note's volume, panning and envelopes,
  // on a tone-portamento row too, where the instrument itself stays.
  if (cell.instrument != 0) {
    channel.volume = sample.volume;
    channel.panning = sample.panning;
    channel.vol_env_value = ENVELOPE_MAX;
    channel.pan_env_value = PANNING_ENVELOPE_CENTRE;
    channel.fade_volume = FADE_VOLUME_FULL;
    restart_envelopes_and_waves(channel);
    channel.change_flags |= VOLUME_CHANGED | PANNING_CHANGED;
  }
  apply_volume_column(step, cell.volume);
  if (cell.note > NOTE_LAST || cell.effect == EFFECT_KEY_OFF) {
    channel.key_off = static_cast<std::uint8_t>(std::min<int>(channel.key_off + 1, KEY_OFF_LIMIT));
  }
  advance_envelopes(channel, instrument);
  fadeout_step(channel, instrument);
  row_effect(step);
  finish_channel(step, index);
}

void tick_channel(SongState& song, const PatternCell& cell, std::uint32_t index, bool& jump_seen) {
  ChannelRecord& channel = song.channels[index];
  const InstrumentRecord& instrument = channel_instrument(song, channel.instrument);
  SampleRecord* const mapped = mapped_sample(instrument, channel.note);
  ChannelStep step{song, channel, cell, mapped != nullptr ? *mapped : empty_sample, mapped, instrument, jump_seen};

  channel.volume_delta = 0;
  channel.period_delta = 0;
  channel.change_flags = 0;
  advance_envelopes(channel, instrument);
  if (channel.key_off != 0) {
    fadeout_step(channel, instrument);
    channel.change_flags |= VOLUME_CHANGED;
  }
  volume_column_tick(step, cell.volume);
  tick_effect(step);
  finish_channel(step, index);
}

}  // namespace

const InstrumentRecord& channel_instrument(const SongState& song, std::uint32_t index) {
  const std::uint32_t count = song.instrument_count & 0xFF;
  if (song.instruments == nullptr || index >= count) return empty_instrument;
  return song.instruments[index];
}

SampleRecord* mapped_sample(const InstrumentRecord& instrument, std::uint32_t note) {
  if (note >= NOTE_COUNT) return nullptr;
  const std::uint8_t slot = instrument.sample_map[note];
  if (slot >= MAX_SAMPLES_PER_INSTRUMENT) return nullptr;
  return instrument.samples[slot];
}

const PatternRecord& row_step(SongState& song) {
  const PatternRecord& pattern = current_pattern(song);
  bool jump_seen = false;
  for (std::uint32_t index = 0; index < song.channel_count; ++index) {
    start_row_channel(song, current_cell(song, pattern, index), index, jump_seen);
  }
  return pattern;
}

void tick_step(SongState& song) {
  const PatternRecord& pattern = current_pattern(song);
  bool jump_seen = false;  // no effect reads it after tick 0
  for (std::uint32_t index = 0; index < song.channel_count; ++index) {
    tick_channel(song, current_cell(song, pattern, index), index, jump_seen);
  }
}

void set_trace_hook(SongState& song, TraceHook hook, void* context) {
  song.trace_hook = hook;
  song.trace_context = context;
}

}  // namespace music
