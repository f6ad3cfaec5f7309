// The mixer's frame loops four frames at a time, for processors with AVX2
// (chosen at run time; see mix_voice). They do per lane exactly what
// mix_frames and mix_frames_ramp do per frame, so the output is the same to
// the bit: the interpolation numerator s0 x 2^31 + weight x (s1 - s0) comes
// out as the same double (its parts and their sum are whole numbers below
// 2^53, so no step rounds), and the gains, additions and float roundings are
// the same IEEE operations. No fused multiply-add is used, as it would round
// differently.
#include "music/mixer_frames.hpp"

#if MUSIC_MIXER_AVX2
#include <immintrin.h>

#include <cstring>

namespace music {

namespace {

// data[i] and data[i + 1] as one little-endian word, i the position's whole part.
inline int load_word(const std::int16_t* data, std::uint64_t position) {
  int word;
  std::memcpy(&word, data + (position >> 32), sizeof word);
  return word;
}

inline int low_word(std::uint64_t position) { return static_cast<int>(static_cast<std::uint32_t>(position)); }

// The positions of four frames in a row, from one the loop stands at, each a
// constant increment after the one before. The fractions' low words advance
// on their own, as the carry out of them only ever goes up; the weights come
// from them.
struct FourPositions {
  __attribute__((target("avx2"))) FourPositions(std::uint64_t position, std::uint64_t increment)
      : position(position),
        increment(increment),
        low(_mm_setr_epi32(low_word(position), low_word(position + increment), low_word(position + 2 * increment),
                           low_word(position + 3 * increment))),
        advance(_mm_set1_epi32(low_word(4 * increment))) {}

  // The interpolation numerators s0 x 2^31 + weight x (s1 - s0) of the next
  // four frames, in double; moves on past them. Both products and their sum
  // are whole numbers below 2^53, so each is exact and the value is the same
  // double as that of the 64-bit integer frame_value forms.
  __attribute__((target("avx2"), always_inline)) __m256d next_values(const std::int16_t* data) {
    const std::uint64_t p0 = position;
    const std::uint64_t p1 = p0 + increment;
    const std::uint64_t p2 = p1 + increment;
    const std::uint64_t p3 = p2 + increment;
    position = p3 + increment;
    // s0 and s1 of each frame as one 32-bit word.
    const __m128i pair = _mm_setr_epi32(load_word(data, p0), load_word(data, p1), load_word(data, p2),
                                        load_word(data, p3));
    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pair, 16), 16);
    const __m128i diff = _mm_sub_epi32(_mm_srai_epi32(pair, 16), s0);
    const __m128i weight = _mm_srli_epi32(low, 1);
    low = _mm_add_epi32(low, advance);
    return _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(s0), _mm256_set1_pd(2147483648.0)),
                         _mm256_mul_pd(_mm256_cvtepi32_pd(weight), _mm256_cvtepi32_pd(diff)));
  }

  std::uint64_t position;
  const std::uint64_t increment;
  __m128i low;
  const __m128i advance;
};

// Adds four frames' values, each times its (left, right) gains, to four
// interleaved frames: gains01 holds those of frames 0 and 1, gains23 of 2 and 3.
__attribute__((target("avx2"), always_inline)) inline void add_four_frames(float* out, __m256d value,
                                                                           __m256d gains01, __m256d gains23) {
  const __m256d first = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)),
                                      _mm256_mul_pd(_mm256_permute4x64_pd(value, 0x50), gains01));
  const __m256d second = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)),
                                       _mm256_mul_pd(_mm256_permute4x64_pd(value, 0xFA), gains23));
  _mm_storeu_ps(out, _mm256_cvtpd_ps(first));
  _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(second));
}

}  // namespace

__attribute__((target("avx2"))) std::uint64_t mix_frames_avx2(const std::int16_t* data, std::uint64_t position,
                                                               std::uint64_t step, bool backward, float* out,
                                                               std::uint32_t frames, Gains gains) {
  if (frames == 0) return position;
  const SteadyGains steady(gains);
  position = mix_first_frame(data, position, step, backward, out, steady);
  const std::uint64_t increment = later_increment(step, backward);
  const double left = steady.left;
  const double right = steady.right;

  std::uint32_t i = 1;
  if (frames - i >= 4) {
    FourPositions at(position, increment);
    const __m256d g = _mm256_set_pd(right, left, right, left);
    for (; i + 4 <= frames; i += 4) add_four_frames(out + 2 * std::size_t{i}, at.next_values(data), g, g);
    position = at.position;
  }
  for (; i < frames; ++i) {
    add_frame(out + 2 * std::size_t{i}, frame_value(data, position), left, right);
    position += increment;
  }
  return position;
}

namespace {

// The steady loop for a voice heard on one side only (SIDE 0 left, 1 right;
// the other side's gain is 0), eight frames per round. The other side would
// only have a zero added, which changes no value other than a zero's sign
// (the output conversion turns both zeros into 0), so it is left as it is.
template <int SIDE>
__attribute__((target("avx2"))) std::uint64_t mix_one_side(const std::int16_t* data, std::uint64_t position,
                                                          std::uint64_t step, bool backward, float* out,
                                                          std::uint32_t frames, double gain) {
  position = advance(position, step, backward);
  const std::uint64_t increment = later_increment(step, backward);
  std::uint32_t i = 1;
  if (frames - i >= 8) {
    FourPositions at(position, increment);
    const __m256d g = _mm256_set1_pd(gain);
    // One side of frames 0, 1, 4, 5 | 2, 3, 6, 7 in the order _mm256_shuffle_ps
    // gathers them from two registers of four interleaved frames each.
    constexpr int HEARD = SIDE == 0 ? 0x88 : 0xDD;
    constexpr int OTHER = SIDE == 0 ? 0xDD : 0x88;
    for (; i + 8 <= frames; i += 8) {
      const __m256d v03 = at.next_values(data);
      const __m256d v47 = at.next_values(data);
      float* o = out + 2 * std::size_t{i};
      const __m256 a = _mm256_loadu_ps(o);
      const __m256 b = _mm256_loadu_ps(o + 8);
      const __m256 heard = _mm256_shuffle_ps(a, b, HEARD);
      const __m256 other = _mm256_shuffle_ps(a, b, OTHER);
      const __m256d sum0145 = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(heard)),
                                            _mm256_mul_pd(_mm256_permute2f128_pd(v03, v47, 0x20), g));
      const __m256d sum2367 = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(heard, 1)),
                                            _mm256_mul_pd(_mm256_permute2f128_pd(v03, v47, 0x31), g));
      const __m256 mixed = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(sum0145)),
                                                _mm256_cvtpd_ps(sum2367), 1);
      if (SIDE == 0) {
        _mm256_storeu_ps(o, _mm256_unpacklo_ps(mixed, other));
        _mm256_storeu_ps(o + 8, _mm256_unpackhi_ps(mixed, other));
      } else {
        _mm256_storeu_ps(o, _mm256_unpacklo_ps(other, mixed));
        _mm256_storeu_ps(o + 8, _mm256_unpackhi_ps(other, mixed));
      }
    }
    position = at.position;
  }
  for (; i < frames; ++i) {
    float& o = out[2 * std::size_t{i} + SIDE];
    o = static_cast<float>(static_cast<double>(o) + static_cast<double>(frame_value(data, position)) * gain);
    position += increment;
  }
  return position;
}

}  // namespace

__attribute__((target("avx2"))) std::uint64_t mix_frames_one_side_avx2(const std::int16_t* data,
                                                                        std::uint64_t position, std::uint64_t step,
                                                                        bool backward, float* out,
                                                                        std::uint32_t frames, Gains gains) {
  if (frames == 0) return position;
  const SteadyGains steady(gains);
  // The first frame as mix_frames mixes it, both sides.
  add_frame(out, frame_value(data, position), steady.left, steady.right);
  if (gains.right == 0.0f) return mix_one_side<0>(data, position, step, backward, out, frames, steady.left);
  return mix_one_side<1>(data, position, step, backward, out, frames, steady.right);
}

namespace {

// One frame of a ramp at the gains g (left, right in the low lanes): the
// operations of mix_frames_ramp.
inline void ramp_frame(const std::int16_t* data, std::uint64_t position, float* out, __m128 g) {
  auto* at = reinterpret_cast<__m128i*>(out);
  __m128d v = _mm_cvtsi64_sd(_mm_setzero_pd(), frame_value(data, position));
  v = _mm_unpacklo_pd(v, v);
  const __m128d stored = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(at)));
  const __m128d sum = _mm_add_pd(stored, _mm_mul_pd(v, _mm_mul_pd(_mm_cvtps_pd(g), _mm_set1_pd(FRACTION_WEIGHT))));
  _mm_storel_epi64(at, _mm_castps_si128(_mm_cvtpd_ps(sum)));
}

}  // namespace

__attribute__((target("avx2"))) std::uint64_t mix_frames_ramp_avx2(const std::int16_t* data, std::uint64_t position,
                                                                    std::uint64_t step, bool backward, float* out,
                                                                    std::uint32_t frames, Gains& gains,
                                                                    float step_left, float step_right) {
  if (frames == 0) return position;
  __m128 g = _mm_setr_ps(gains.left, gains.right, 0.0f, 0.0f);
  const __m128 g_step = _mm_setr_ps(step_left, step_right, 0.0f, 0.0f);
  ramp_frame(data, position, out, g);
  g = _mm_add_ps(g, g_step);
  position = advance(position, step, backward);
  const std::uint64_t increment = later_increment(step, backward);

  std::uint32_t i = 1;
  if (frames - i >= 4) {
    // The gains of the four frames are added up one frame at a time, as the
    // frame loop does.
    FourPositions at(position, increment);
    const __m256d weight = _mm256_set1_pd(FRACTION_WEIGHT);
    for (; i + 4 <= frames; i += 4) {
      const __m128 g0 = g;
      const __m128 g1 = _mm_add_ps(g0, g_step);
      const __m128 g2 = _mm_add_ps(g1, g_step);
      const __m128 g3 = _mm_add_ps(g2, g_step);
      g = _mm_add_ps(g3, g_step);
      const __m256d gains01 = _mm256_mul_pd(_mm256_cvtps_pd(_mm_movelh_ps(g0, g1)), weight);
      const __m256d gains23 = _mm256_mul_pd(_mm256_cvtps_pd(_mm_movelh_ps(g2, g3)), weight);
      add_four_frames(out + 2 * std::size_t{i}, at.next_values(data), gains01, gains23);
    }
    position = at.position;
  }
  for (; i < frames; ++i) {
    ramp_frame(data, position, out + 2 * std::size_t{i}, g);
    g = _mm_add_ps(g, g_step);
    position += increment;
  }
  gains.left = _mm_cvtss_f32(g);
  gains.right = _mm_cvtss_f32(_mm_shuffle_ps(g, g, 1));
  return position;
}

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace music
#endif
