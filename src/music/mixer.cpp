// The sample mixer: see mixer.hpp.
//
// Position arithmetic is unsigned 64-bit and may wrap below 0 when a voice
// moving backward passes a loop that starts at sample 0; only the distance
// past the boundary is ever taken from such a position, and that distance is
// exact in wrapping arithmetic. The frame count to a boundary is exact, so no
// frame is ever mixed from a position that has crossed one: every value read
// lies between the loop start (or 0) and the loop end (or the sample's
// length) plus the one guard value after it.
#include "music/mixer.hpp"

#include <cmath>
#include <limits>

#include "music/mixer_frames.hpp"

namespace music {

namespace {

constexpr std::uint64_t FRACTION_MASK = 0xFFFFFFFFu;
constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();

// Positions of samples up to this length, steps below 2^63 and the distance
// past a boundary all fit the 64-bit arithmetic below (twice a loop's length
// in 32.32 included). Loaded samples are far shorter (under 2^22 values);
// a voice outside these limits is left alone.
constexpr std::uint32_t MAX_PLAYABLE_LENGTH = 0x7FFFFFFFu;
constexpr std::uint64_t MAX_PLAYABLE_STEP = std::uint64_t{1} << 63;

std::uint64_t whole(std::uint64_t samples) { return samples << 32; }

bool is_looped(const SampleRecord& sample) {
  return (sample.loop_kind == LOOP_FORWARD || sample.loop_kind == LOOP_PINGPONG) &&
         sample.loop_length != 0;
}

// Starts or continues the volume ramp at the start of a segment; true while
// one runs. A ramp goes on while the targets it was started for stay; any
// other target starts a new one from the volumes reached so far.
bool begin_ramp(VoiceRecord& voice) {
  const auto right16 = static_cast<std::uint16_t>(voice.target_right);
  const auto left16 = static_cast<std::uint16_t>(voice.target_left);
  if (voice.ramp_left > 0 && right16 == voice.ramp_target_right && left16 == voice.ramp_target_left) {
    return true;
  }
  voice.ramp_target_right = right16;
  voice.ramp_target_left = left16;
  const std::int64_t right_change = std::int64_t{voice.target_right} - voice.current_right;
  const std::int64_t left_change = std::int64_t{voice.target_left} - voice.current_left;
  voice.ramp_step_right = right_change != 0 ? static_cast<float>(right_change) * RAMP_STEP_FACTOR : 0.0f;
  voice.ramp_step_left = left_change != 0 ? static_cast<float>(left_change) * RAMP_STEP_FACTOR : 0.0f;
  voice.ramp_left = (right_change != 0 || left_change != 0) ? RAMP_FRAMES : 0;
  return voice.ramp_left != 0;
}

std::int32_t gain_to_volume(float gain) {
  return static_cast<std::int32_t>(std::nearbyint(gain * 255.0f));
}

// Puts a voice that has crossed a ping-pong loop's end (moving forward) or
// start (moving backward) back into the loop, mirrored at that end and, as
// often as needed, at the other one. Mirroring at a boundary b maps the
// 32.32 position p to 2b - 1 - p (the fraction word becomes its complement);
// all the mirrors together fold the distance travelled past the boundary
// over a period of twice the loop's length.
void mirror_into_loop(VoiceRecord& voice, std::uint64_t position, std::uint64_t loop_start,
                      std::uint64_t loop_end) {
  const std::uint64_t width = loop_end - loop_start;
  const std::uint64_t period = 2 * width;
  // r: where the voice is on the unfolded path, 0 at the loop start going
  // forward, `width` at the loop end going backward.
  std::uint64_t r;
  if (voice.direction == 0) {
    const std::uint64_t excess = (position - loop_end) % period;
    r = excess < width ? width + excess : excess - width;
  } else {
    const std::uint64_t depth = (loop_start - position) % period;  // at least 1 before the modulo
    r = depth == 0 ? period - 1 : depth - 1;
  }
  if (r < width) {
    voice.position = loop_start + r;
    voice.direction = 0;
  } else {
    voice.position = loop_start + (period - 1 - r);
    voice.direction = 1;
  }
}

// The voice has crossed its boundary after a segment that ended there.
// False when the voice has stopped.
bool cross_boundary(VoiceRecord& voice, const SampleRecord& sample, std::uint64_t position) {
  if (!is_looped(sample)) {
    voice.sample = nullptr;
    voice.position = 0;
    return false;
  }
  const std::uint64_t loop_start = whole(sample.loop_start);
  const std::uint64_t loop_end = whole(std::uint64_t{sample.loop_start} + sample.loop_length);
  if (sample.loop_kind == LOOP_FORWARD) {
    // Back by whole loop lengths, however far past the end the step went;
    // the fraction stays.
    const std::uint64_t excess = (position - loop_end) >> 32;
    voice.position = whole(sample.loop_start + excess % sample.loop_length) | (position & FRACTION_MASK);
  } else {
    mirror_into_loop(voice, position, loop_start, loop_end);
  }
  return true;
}

std::uint64_t mix_steady(const std::int16_t* data, std::uint64_t position, std::uint64_t step, bool backward,
                         float* out, std::uint32_t frames, Gains gains) {
#if MUSIC_MIXER_AVX2
  static const bool wide = cpu_has_avx2();
  if (wide) {
    // A voice panned hard to one side (a quarter to a half of the voice-frames
    // of many songs) mixes that side only.
    if (gains.left == 0.0f || gains.right == 0.0f) {
      return mix_frames_one_side_avx2(data, position, step, backward, out, frames, gains);
    }
    return mix_frames_avx2(data, position, step, backward, out, frames, gains);
  }
#endif
  return mix_frames(data, position, step, backward, out, frames, gains);
}

std::uint64_t mix_ramp(const std::int16_t* data, std::uint64_t position, std::uint64_t step, bool backward,
                       float* out, std::uint32_t frames, Gains& gains, float step_left, float step_right) {
#if MUSIC_MIXER_AVX2
  static const bool wide = cpu_has_avx2();
  if (wide) return mix_frames_ramp_avx2(data, position, step, backward, out, frames, gains, step_left, step_right);
#endif
  return mix_frames_ramp(data, position, step, backward, out, frames, gains, step_left, step_right);
}

}  // namespace

std::uint64_t frames_to_cross(std::uint64_t position, std::uint64_t step, std::uint64_t boundary,
                              bool backward) {
  // After the first frame the dropped fraction bit is always the step's own
  // lowest bit, so the k-th position (k >= 1) is
  //   forward:  even(position) + k x even(step) + odd,
  //   backward: even(position) - k x (step rounded up to even) + odd,
  // with odd = step & 1; the count is the smallest such k past the boundary.
  const std::uint64_t base = position & ~std::uint64_t{1};
  const std::uint64_t odd = step & 1;
  if (!backward) {
    if (base + odd >= boundary) return 1;
    const std::uint64_t per_frame = step - odd;
    if (per_frame == 0) return NEVER;
    const std::uint64_t distance = boundary - base - odd;
    return distance / per_frame + (distance % per_frame != 0 ? 1 : 0);
  }
  if (base + odd < boundary) return 1;
  const std::uint64_t per_frame = step + odd;
  if (per_frame == 0) return NEVER;
  return (base + odd - boundary) / per_frame + 1;
}

void mix_voice(VoiceRecord& voice, float* frames, std::uint32_t n) {
  if (voice.sample == nullptr) return;
  const SampleRecord& sample = *voice.sample;
  if (sample.length > MAX_PLAYABLE_LENGTH || voice.step >= MAX_PLAYABLE_STEP) return;
  // Only a ping-pong loop plays backward.
  if (sample.loop_kind != LOOP_PINGPONG) voice.direction = 0;

  const std::uint64_t loop_start = whole(sample.loop_start);
  const std::uint64_t loop_end = whole(std::uint64_t{sample.loop_start} + sample.loop_length);
  const std::uint64_t sample_end = whole(sample.length);
  const std::uint64_t step = voice.step;

  std::uint32_t done = 0;
  while (done < n) {
    const std::uint64_t position = voice.position;
    const bool backward = voice.direction != 0;
    std::uint64_t count;
    if (!backward) {
      const std::uint64_t boundary = position < loop_end ? loop_end : sample_end;
      if (position > boundary) return;  // beyond its data: left as it is
      count = position == boundary ? 0 : frames_to_cross(position, step, boundary, false);
    } else {
      if (position < loop_start || position >= loop_end) return;
      count = frames_to_cross(position, step, loop_start, true);
    }

    const std::uint32_t remaining = n - done;
    std::uint32_t length = count < remaining ? static_cast<std::uint32_t>(count) : remaining;
    const bool ramping = begin_ramp(voice);
    if (ramping && static_cast<std::uint32_t>(voice.ramp_left) < length) {
      length = static_cast<std::uint32_t>(voice.ramp_left);
    }

    float* out = frames + 2 * std::size_t{done};
    Gains gains{static_cast<float>(voice.current_left) * VOLUME_TO_GAIN,
                static_cast<float>(voice.current_right) * VOLUME_TO_GAIN};
    std::uint64_t end_position;
    if (ramping) {
      end_position = mix_ramp(sample.data, position, step, backward, out, length, gains,
                              voice.ramp_step_left, voice.ramp_step_right);
      voice.current_right = gain_to_volume(gains.right);
      voice.current_left = gain_to_volume(gains.left);
      voice.ramp_left = static_cast<std::int16_t>(voice.ramp_left - length);
      if (voice.ramp_left == 0) {
        voice.current_right = voice.target_right;
        voice.current_left = voice.target_left;
        voice.ramp_step_right = 0.0f;
        voice.ramp_step_left = 0.0f;
      }
    } else if (voice.current_left == 0 && voice.current_right == 0) {
      end_position = skip_frames(position, step, backward, length);
    } else {
      end_position = mix_steady(sample.data, position, step, backward, out, length, gains);
    }
    voice.position = end_position;
    done += length;

    if (length == count && !cross_boundary(voice, sample, end_position)) return;
  }
}

void mix_voices(VoiceRecord* voices, std::uint32_t count, float* frames, std::uint32_t n) {
  for (std::uint32_t i = 0; i < count; ++i) mix_voice(voices[i], frames, n);
}

}  // namespace music
