// Instrument envelopes and the fadeout.
//
// The volume and the panning envelope of a channel advance one tick per tick
// through the instrument's points: linear between points, holding at the
// sustain point until the note is released, jumping back at the loop end, and
// staying at the last point once reached. Values stay within 0..64 whatever
// the points say.
#pragma once

#include <cstdint>

#include "music/records.hpp"

namespace music {

enum EnvelopeKind : std::uint8_t { VOLUME_ENVELOPE = 0, PANNING_ENVELOPE = 1 };

inline constexpr std::int32_t ENVELOPE_MAX = 64;        // highest envelope value
inline constexpr std::int32_t FADE_VOLUME_FULL = 65536;  // fade_volume before the release

// Advances the chosen envelope of the channel by one tick, and flags the
// channel's volume (or panning) as changed. Called once per tick while the
// instrument's envelope is on.
void envelope_step(ChannelRecord& channel, const InstrumentRecord& instrument, EnvelopeKind which);

// Effect Lxx: moves the volume envelope to `tick`. Does nothing when the
// instrument's volume envelope is off; never touches the panning envelope.
void set_envelope_position(ChannelRecord& channel, const InstrumentRecord& instrument,
                           std::uint8_t tick);

// The fadeout of a released note: once key_off is nonzero, fade_volume falls
// by the instrument's fadeout, not below 0. Leaves the change flags alone.
void fadeout_step(ChannelRecord& channel, const InstrumentRecord& instrument);

}  // namespace music
