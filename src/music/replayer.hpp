// The pattern replayer: turns the order table and the patterns into channel
// state, one tick at a time.
//
// At tick 0 of every row row_step reads the row's cells and runs the note,
// instrument and volume columns and the effects' first-tick actions; at
// every other tick tick_step runs the effects' per-tick actions. Both walk
// the channels in order, channel 0 first, and finish each channel with
// update_voice. What comes after the row (the next position, the tick count)
// is the sequencer's (sequencer.hpp).
#pragma once

#include <cstdint>

#include "music/records.hpp"

namespace music {

// Runs tick 0 of row `row` of the pattern at order `order` on every channel
// and returns that pattern (an empty one where the order names no pattern).
// A row the pattern does not have plays as an empty row.
const PatternRecord& row_step(SongState& song);

// Runs one tick other than tick 0 of the current row on every channel.
void tick_step(SongState& song);

// What the trace hook sees after each channel's step.
struct TraceEvent {
  const SongState& song;          // order, row, tick (the tick just run), speed, ...
  std::uint32_t channel_index;
  std::uint8_t flags;             // the change flags handed to update_voice
  const ChannelRecord& channel;   // the channel after update_voice
};

// Installs a hook called after every channel's step of every row_step and
// tick_step of this song, on the thread that runs them; null removes it. For
// tests and debugging: unset, it costs one test per channel and tick. Loading
// a module into the song removes it.
void set_trace_hook(SongState& song, TraceHook hook, void* context);

// The instrument a channel's instrument index names, or an empty one (no
// samples, envelopes off) when the module has no such instrument.
const InstrumentRecord& channel_instrument(const SongState& song, std::uint32_t index);

// The sample an instrument plays for a note (0..95) through its sample map;
// null where the map or the slot holds none (the empty sample plays then).
SampleRecord* mapped_sample(const InstrumentRecord& instrument, std::uint32_t note);

}  // namespace music
