// The voice update: see voice.hpp.
#include "music/voice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace music {

namespace {

// The other voice of the pair that `voice` belongs to; the pair of channel c
// is voices 2c and 2c + 1.
VoiceRecord& pair_partner(SongState& song, VoiceRecord* voice) {
  const std::ptrdiff_t index = voice - song.voices;
  return song.voices[index ^ 1];
}

// A note start while the channel's voice still plays: the other voice of the
// pair takes over what the channel set (volume, panning, offset, targets,
// position, step and ramp), and the old voice is left to fade out to silence
// through the mixer's ramp.
void hand_over(SongState& song, ChannelRecord& channel) {
  VoiceRecord& old_voice = *channel.voice;
  VoiceRecord& next = pair_partner(song, channel.voice);
  next.out_volume = old_voice.out_volume;
  next.out_panning = old_voice.out_panning;
  next.start_offset = old_voice.start_offset;
  next.target_right = old_voice.target_right;
  next.target_left = old_voice.target_left;
  next.position = old_voice.position;
  next.step = old_voice.step;
  next.ramp_target_right = old_voice.ramp_target_right;
  next.ramp_target_left = old_voice.ramp_target_left;
  next.ramp_step_right = old_voice.ramp_step_right;
  next.ramp_step_left = old_voice.ramp_step_left;
  channel.voice = &next;
  old_voice.out_volume = 0;
  old_voice.target_right = 0;
  old_voice.target_left = 0;
}

void start_note(SongState& song, ChannelRecord& channel, const SampleRecord* sample) {
  if (channel.voice->sample != nullptr) hand_over(song, channel);
  VoiceRecord& voice = *channel.voice;
  voice.sample = sample;
  voice.current_right = 0;
  voice.current_left = 0;
  voice.ramp_left = 0;
  voice.direction = 0;
  voice.position = std::uint64_t{voice.start_offset} << 32;  // fraction 0
  voice.start_offset = 0;
}

void set_targets(VoiceRecord& voice) {
  voice.target_right = voice.out_volume * voice.out_panning / 255;
  voice.target_left = voice.out_volume * (255 - voice.out_panning) / 255;
}

}  // namespace

std::int32_t auto_vibrato_wave(std::uint8_t type, std::int32_t position) {
  const std::int32_t p = position & 255;
  switch (type) {
    case 0:
      return static_cast<std::int32_t>(std::lround(64.0 * std::sin(p * std::numbers::pi / 128.0)));
    case 1:
      return p < 128 ? 64 : -64;
    case 2:  // 0 down to -64, then 64 down to 0; the halvings round down
      return p < 128 ? -((p + 1) >> 1) : (256 - p) >> 1;
    default:  // 0 up to 64, then -64 up to -1
      return p <= 128 ? p >> 1 : (p - 256) >> 1;
  }
}

void auto_vibrato_step(ChannelRecord& channel, const InstrumentRecord& instrument) {
  std::int32_t d = std::int32_t{instrument.vibrato_depth} *
                   auto_vibrato_wave(instrument.vibrato_type, channel.autovib_pos);
  if (instrument.vibrato_sweep != 0) d = channel.autovib_sweep * d / instrument.vibrato_sweep;
  channel.period_delta += d >> 6;
  channel.autovib_sweep = std::min<std::int32_t>(channel.autovib_sweep + 1, instrument.vibrato_sweep);
  channel.change_flags |= PERIOD_CHANGED;
  channel.autovib_pos = (channel.autovib_pos + instrument.vibrato_rate) & 255;
}

std::uint32_t pitch_frequency(bool linear, std::int32_t period, std::int32_t period_delta) {
  // Worked out in floating point, and only a frequency known to be in range
  // becomes an integer: a high note with a wide arpeggio reaches billions of
  // Hz, and an odd period may give no number at all.
  double frequency;
  if (linear) {
    const double exponent = (4608.0 - period + period_delta) / 768.0;
    frequency = std::round(LINEAR_C4_FREQUENCY * std::exp2(exponent));
  } else {
    const std::int64_t sum = std::int64_t{period} + period_delta;
    frequency = sum == 0 ? 0.0 : static_cast<double>(std::int64_t{AMIGA_CLOCK} / sum);
  }
  if (!(frequency >= MIN_FREQUENCY && frequency <= MAX_FREQUENCY)) return MIN_FREQUENCY;
  return static_cast<std::uint32_t>(frequency);
}

std::uint64_t step_for_frequency(std::uint32_t frequency) {
  const std::uint64_t whole = frequency / OUTPUT_RATE;
  const std::uint64_t fraction = (std::uint64_t{frequency % OUTPUT_RATE} << 32) / OUTPUT_RATE;
  return (whole << 32) | fraction;
}

std::int32_t voice_volume(const ChannelRecord& channel, std::int32_t global_volume) {
  // The product needs up to 46 bits; the double holds it exactly, and the
  // division by 2^35 is exact too, so the rounding is the only one.
  const std::int64_t volume = std::int64_t{channel.volume} + channel.volume_delta;
  const double scaled = static_cast<double>(volume * channel.vol_env_value) *
                        static_cast<double>(std::int64_t{channel.fade_volume} * global_volume * 255) /
                        34359738368.0;  // 2^35
  return static_cast<std::int32_t>(std::nearbyint(scaled));
}

std::int32_t voice_panning(const ChannelRecord& channel) {
  const std::int64_t q = channel.panning;
  const std::int64_t reach = (128 - std::abs(q - 128)) >> 5;
  const std::int64_t panning = q + (std::int64_t{channel.pan_env_value} - 32) * reach;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(panning, 0, 255));
}

void update_voice(SongState& song, ChannelRecord& channel, const SampleRecord* sample,
                  const InstrumentRecord& instrument) {
  auto_vibrato_step(channel, instrument);

  if (channel.change_flags & TRIGGER) start_note(song, channel, sample);
  VoiceRecord& voice = *channel.voice;

  channel.volume = std::clamp(channel.volume, 0, 64);
  if (channel.change_flags & VOLUME_CHANGED) {
    voice.out_volume = voice_volume(channel, song.global_volume);
    set_targets(voice);
  }
  if (channel.change_flags & PANNING_CHANGED) {
    voice.out_panning = voice_panning(channel);
    set_targets(voice);
  }
  if (channel.change_flags & PERIOD_CHANGED) {
    const std::int64_t sum = std::int64_t{channel.period} + channel.period_delta;
    if (sum != 0) {
      const bool linear = (song.song_flags & SONG_LINEAR_FREQUENCIES) != 0;
      voice.step = step_for_frequency(pitch_frequency(linear, channel.period, channel.period_delta));
    }
  }
}

}  // namespace music
