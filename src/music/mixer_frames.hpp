// The mixer's frame loops: one segment of one voice, no boundary inside it.
//
// A frame's value is the linear interpolation s0 + t x (s1 - s0) with the
// weight t = (fraction >> 1) x 2^-31. Computed as the integer
// s0 x 2^31 + (fraction >> 1) x (s1 - s0), which needs 49 bits, it is exact
// in a double; the 2^-31 is folded into the gains, which changes no rounding
// (scaling by a power of two is exact). Each frame's contribution is formed in
// double and added to the float mix buffer, rounding once per frame and side.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define MUSIC_MIXER_SSE2 1
#endif

// The AVX2 loops, chosen at run time, are for the tools that render whole
// songs. The Windows build leaves them out: there the player serves the
// patcher, which plays in real time and spends a small fraction of a
// processor on mixing either way, so they (and the run-time processor check
// they need) would only add some 8 KiB to its image.
#if MUSIC_MIXER_SSE2 && !defined(_WIN32)
#define MUSIC_MIXER_AVX2 1
#endif

namespace music {

struct Gains {
  float left;   // unity gain 1.0
  float right;
};

inline constexpr double FRACTION_WEIGHT = 1.0 / 2147483648.0;  // 2^-31

// The frame value at a 32.32 position, times 2^31.
inline std::int64_t frame_value(const std::int16_t* data, std::uint64_t position) {
  const std::int16_t* at = data + (position >> 32);
  const std::int64_t s0 = at[0];
  const std::int64_t weight = static_cast<std::uint32_t>(position) >> 1;
  return s0 * 2147483648 + weight * (at[1] - s0);
}

inline void add_frame(float* out, std::int64_t value, double left, double right) {
  const double v = static_cast<double>(value);
  out[0] = static_cast<float>(static_cast<double>(out[0]) + v * left);
  out[1] = static_cast<float>(static_cast<double>(out[1]) + v * right);
}

// Two neighbouring frames at once: the same operations as add_frame, one
// side per lane.
inline void add_two_frames(float* out, std::int64_t value0, std::int64_t value1, double left, double right) {
#if MUSIC_MIXER_SSE2
  const __m128d gains = _mm_set_pd(right, left);
  __m128d v0 = _mm_cvtsi64_sd(_mm_setzero_pd(), value0);
  __m128d v1 = _mm_cvtsi64_sd(_mm_setzero_pd(), value1);
  v0 = _mm_unpacklo_pd(v0, v0);
  v1 = _mm_unpacklo_pd(v1, v1);
  const __m128 stored = _mm_loadu_ps(out);
  const __m128d frame0 = _mm_add_pd(_mm_cvtps_pd(stored), _mm_mul_pd(v0, gains));
  const __m128d frame1 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(stored, stored)), _mm_mul_pd(v1, gains));
  _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(frame0), _mm_cvtpd_ps(frame1)));
#else
  add_frame(out, value0, left, right);
  add_frame(out + 2, value1, left, right);
#endif
}

// One frame's advance: the fraction's lowest bit is dropped, then the step
// is added or subtracted.
inline std::uint64_t advance(std::uint64_t position, std::uint64_t step, bool backward) {
  const std::uint64_t even = position & ~std::uint64_t{1};
  return backward ? even - step : even + step;
}

// Gains of a segment without a ramp, with the interpolation's 2^-31 folded in.
struct SteadyGains {
  explicit SteadyGains(Gains gains)
      : left(static_cast<double>(gains.left) * FRACTION_WEIGHT),
        right(static_cast<double>(gains.right) * FRACTION_WEIGHT) {}
  double left;
  double right;
};

// A steady segment's first frame; returns the position after it.
inline std::uint64_t mix_first_frame(const std::int16_t* data, std::uint64_t position, std::uint64_t step,
                                     bool backward, float* out, const SteadyGains& gains) {
  add_frame(out, frame_value(data, position), gains.left, gains.right);
  return advance(position, step, backward);
}

// The advance of every frame after a segment's first: the dropped fraction
// bit is then always the step's own lowest bit.
inline std::uint64_t later_increment(std::uint64_t step, bool backward) {
  const std::uint64_t odd = step & 1;
  return backward ? std::uint64_t{0} - (step + odd) : step - odd;
}

// The position after `frames` frames without mixing them: where mix_frames
// leaves the voice. For a voice whose gains are both zero, whose frames would
// each add a zero (of either sign) to the mix buffer: that changes no value
// other than a zero's sign, and the output conversion turns both zeros into 0.
inline std::uint64_t skip_frames(std::uint64_t position, std::uint64_t step, bool backward,
                                 std::uint32_t frames) {
  if (frames == 0) return position;
  return advance(position, step, backward) + (frames - 1) * later_increment(step, backward);
}

// Mixes `frames` frames at constant gains; returns the position after them.
// After the first frame the dropped bit is always the step's own lowest bit,
// so later frames advance by one constant and two frames go per round.
inline std::uint64_t mix_frames(const std::int16_t* data, std::uint64_t position, std::uint64_t step,
                                bool backward, float* out, std::uint32_t frames, Gains gains) {
  if (frames == 0) return position;
  const SteadyGains g(gains);
  position = mix_first_frame(data, position, step, backward, out, g);
  const std::uint64_t increment = later_increment(step, backward);
  const double left = g.left;
  const double right = g.right;
  std::uint32_t i = 1;
  for (; i + 1 < frames; i += 2) {
    const std::uint64_t next = position + increment;
    add_two_frames(out + 2 * std::size_t{i}, frame_value(data, position), frame_value(data, next), left, right);
    position = next + increment;
  }
  if (i < frames) {
    add_frame(out + 2 * std::size_t{i}, frame_value(data, position), left, right);
    position += increment;
  }
  return position;
}

// Mixes `frames` frames of a volume ramp: each frame uses the gains as they
// stand, then each gain grows by its step (so the ramp's first frame plays at
// the old volume). Leaves the ramped gains in `gains`.
inline std::uint64_t mix_frames_ramp(const std::int16_t* data, std::uint64_t position, std::uint64_t step,
                                     bool backward, float* out, std::uint32_t frames, Gains& gains,
                                     float step_left, float step_right) {
#if MUSIC_MIXER_SSE2
  // Both sides in the lanes of one register.
  __m128 g = _mm_setr_ps(gains.left, gains.right, 0.0f, 0.0f);
  const __m128 g_step = _mm_setr_ps(step_left, step_right, 0.0f, 0.0f);
  const __m128d weight = _mm_set1_pd(FRACTION_WEIGHT);
  for (std::uint32_t i = 0; i < frames; ++i) {
    auto* at = reinterpret_cast<__m128i*>(out + 2 * std::size_t{i});
    __m128d v = _mm_cvtsi64_sd(_mm_setzero_pd(), frame_value(data, position));
    v = _mm_unpacklo_pd(v, v);
    const __m128d stored = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(at)));
    const __m128d sum = _mm_add_pd(stored, _mm_mul_pd(v, _mm_mul_pd(_mm_cvtps_pd(g), weight)));
    _mm_storel_epi64(at, _mm_castps_si128(_mm_cvtpd_ps(sum)));
    g = _mm_add_ps(g, g_step);
    position = advance(position, step, backward);
  }
  gains.left = _mm_cvtss_f32(g);
  gains.right = _mm_cvtss_f32(_mm_shuffle_ps(g, g, 1));
#else
  for (std::uint32_t i = 0; i < frames; ++i) {
    add_frame(out + 2 * std::size_t{i}, frame_value(data, position),
              static_cast<double>(gains.left) * FRACTION_WEIGHT,
              static_cast<double>(gains.right) * FRACTION_WEIGHT);
    gains.left += step_left;
    gains.right += step_right;
    position = advance(position, step, backward);
  }
#endif
  return position;
}

#if MUSIC_MIXER_AVX2
// The same as mix_frames, four frames per round; only on processors with
// AVX2 (cpu_has_avx2).
std::uint64_t mix_frames_avx2(const std::int16_t* data, std::uint64_t position, std::uint64_t step,
                              bool backward, float* out, std::uint32_t frames, Gains gains);
// The same as mix_frames for a voice whose left or right gain is 0: only the
// other side is mixed, eight frames per round.
std::uint64_t mix_frames_one_side_avx2(const std::int16_t* data, std::uint64_t position, std::uint64_t step,
                                       bool backward, float* out, std::uint32_t frames, Gains gains);
// The same as mix_frames_ramp, four frames per round.
std::uint64_t mix_frames_ramp_avx2(const std::int16_t* data, std::uint64_t position, std::uint64_t step,
                                   bool backward, float* out, std::uint32_t frames, Gains& gains, float step_left,
                                   float step_right);
bool cpu_has_avx2();
#endif

}  // namespace music
