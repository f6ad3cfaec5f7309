// Instrument envelopes and the fadeout: see envelopes.hpp.
//
// Envelope points come from the module as they are. Whatever they hold, a
// value stays within 0..64: point values above 64 count as 64, and a segment
// whose tick falls (so its end is never reached) runs to 0 or 64 and stays
// there instead of growing without bound. Points with equal ticks keep the
// envelope at the earlier point's value. At most 12 points are read, and a
// loop whose start point does not exist is taken as no loop.
#include "music/envelopes.hpp"

#include <algorithm>

namespace music {

namespace {

constexpr std::int32_t FIXED_MAX = ENVELOPE_MAX << 16;

// One envelope of an instrument, as the routines below read it.
struct EnvelopeShape {
  const EnvelopePoint* points;
  std::int32_t count;  // 0..12
  std::uint8_t sustain;
  std::uint8_t loop_start;
  std::uint8_t loop_end;
  std::uint8_t type;
};

// A channel's state of one envelope.
struct EnvelopeState {
  std::int32_t& tick;
  std::int32_t& point;
  std::int32_t& slope;
  std::int32_t& fixed;
  std::int32_t& value;
  std::uint8_t& done;
};

EnvelopeShape shape_of(const InstrumentRecord& instrument, EnvelopeKind which) {
  if (which == VOLUME_ENVELOPE) {
    return {instrument.volume_envelope,
            std::min<std::int32_t>(instrument.volume_points, ENVELOPE_POINTS),
            instrument.volume_sustain,
            instrument.volume_loop_start,
            instrument.volume_loop_end,
            instrument.volume_type};
  }
  return {instrument.panning_envelope,
          std::min<std::int32_t>(instrument.panning_points, ENVELOPE_POINTS),
          instrument.panning_sustain,
          instrument.panning_loop_start,
          instrument.panning_loop_end,
          instrument.panning_type};
}

EnvelopeState state_of(ChannelRecord& channel, EnvelopeKind which) {
  if (which == VOLUME_ENVELOPE) {
    return {channel.vol_env_tick, channel.vol_env_point, channel.vol_env_slope,
            channel.vol_env_fixed, channel.vol_env_value, channel.vol_env_done};
  }
  return {channel.pan_env_tick, channel.pan_env_point, channel.pan_env_slope,
          channel.pan_env_fixed, channel.pan_env_value, channel.pan_env_done};
}

std::int32_t point_value(const EnvelopeShape& shape, std::int32_t i) {
  return std::min<std::int32_t>(shape.points[i].value, ENVELOPE_MAX);
}

// Change per tick from point i to point i + 1, 16.16, truncated toward zero;
// 0 when both lie on the same tick.
std::int32_t segment_slope(const EnvelopeShape& shape, std::int32_t i) {
  const std::int32_t ticks = std::int32_t{shape.points[i + 1].tick} - shape.points[i].tick;
  if (ticks == 0) return 0;
  return (point_value(shape, i + 1) - point_value(shape, i)) * 65536 / ticks;
}

std::int32_t clamp_fixed(std::int64_t fixed) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(fixed, 0, FIXED_MAX));
}

void next_tick(std::int32_t& tick) {
  // Wraps instead of overflowing after 2^31 ticks held between two points.
  tick = static_cast<std::int32_t>(static_cast<std::uint32_t>(tick) + 1);
}

}  // namespace

void envelope_step(ChannelRecord& channel, const InstrumentRecord& instrument, EnvelopeKind which) {
  channel.change_flags |= which == VOLUME_ENVELOPE ? VOLUME_CHANGED : PANNING_CHANGED;
  const EnvelopeShape shape = shape_of(instrument, which);
  const EnvelopeState s = state_of(channel, which);
  if (s.done) return;

  if (s.point < 0 || s.point >= shape.count) {
    s.value = clamp_fixed(s.fixed) >> 16;
    next_tick(s.tick);
    return;
  }
  if (s.tick != shape.points[s.point].tick) {  // between two points
    s.fixed = clamp_fixed(std::int64_t{s.fixed} + s.slope);
    s.value = s.fixed >> 16;
    next_tick(s.tick);
    return;
  }

  // A point is reached. The loop comes first, so a sustain point that is
  // also the loop end does not hold.
  if ((shape.type & ENVELOPE_LOOP) && s.point == shape.loop_end && shape.loop_start < shape.count) {
    s.point = shape.loop_start;
    s.tick = shape.points[shape.loop_start].tick;
  }
  const std::int32_t i = s.point;
  s.value = point_value(shape, i);
  if (i == shape.count - 1) {
    s.done = 1;
    return;
  }
  if ((shape.type & ENVELOPE_SUSTAIN) && i == shape.sustain && channel.key_off == 0) return;

  s.point = i + 1;
  s.fixed = s.value << 16;
  s.slope = segment_slope(shape, i);
  next_tick(s.tick);
}

void set_envelope_position(ChannelRecord& channel, const InstrumentRecord& instrument,
                           std::uint8_t tick) {
  if ((instrument.volume_type & ENVELOPE_ON) == 0) return;
  const EnvelopeShape shape = shape_of(instrument, VOLUME_ENVELOPE);
  if (shape.count == 0) return;

  std::int32_t i = 0;
  while (i <= shape.count - 2 && tick > shape.points[i + 1].tick) ++i;
  if (i > shape.count - 2) {  // at or beyond the last point
    channel.vol_env_done = 1;
    channel.vol_env_value = point_value(shape, shape.count - 1);
    return;
  }
  channel.vol_env_done = 0;
  channel.vol_env_tick = tick;
  channel.vol_env_slope = segment_slope(shape, i);
  channel.vol_env_fixed = clamp_fixed(std::int64_t{point_value(shape, i)} * 65536 +
                                      std::int64_t{tick - shape.points[i].tick} * channel.vol_env_slope);
  channel.vol_env_value = channel.vol_env_fixed >> 16;
  channel.vol_env_point = i + 1;
}

void fadeout_step(ChannelRecord& channel, const InstrumentRecord& instrument) {
  if (channel.key_off == 0) return;
  channel.fade_volume = std::max(channel.fade_volume - std::int32_t{instrument.fadeout}, 0);
}

}  // namespace music
