// The mixer's steady-volume frame loop four frames at a time, for processors
// with AVX2 (chosen at run time; see mix_voice). It does per lane exactly
// what mix_frames does per frame, so the output is the same to the bit: the
// interpolation numerator s0 x 2^31 + weight x (s1 - s0) is formed as the
// same 64-bit integer and turned into the same double, and the gains,
// additions and float roundings are the same IEEE operations. No fused multiply-add is used, as it would
// round differently.
#include "music/mixer_frames.hpp"

#if MUSIC_MIXER_SSE2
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
    // Positions of four frames in 64-bit lanes; the weights come from their
    // low words.
    __m256i p = _mm256_set_epi64x(static_cast<long long>(position + 3 * increment),
                                  static_cast<long long>(position + 2 * increment),
                                  static_cast<long long>(position + increment), static_cast<long long>(position));
    const __m256i advance4 = _mm256_set1_epi64x(static_cast<long long>(4 * increment));
    const __m256i weight_mask = _mm256_set1_epi64x(0x7FFFFFFF);
    const __m256i two_to_16 = _mm256_set1_epi64x(65536);
    // 2^52 + 2^51: adding an integer below 2^51 in size to its bit pattern
    // gives the double of their sum, exactly.
    const __m256i magic_bits = _mm256_set1_epi64x(0x4338000000000000);
    const __m256d magic = _mm256_castsi256_pd(magic_bits);
    const __m256d g = _mm256_set_pd(right, left, right, left);
    for (; i + 4 <= frames; i += 4) {
      const std::uint64_t p0 = position;
      const std::uint64_t p1 = p0 + increment;
      const std::uint64_t p2 = p1 + increment;
      const std::uint64_t p3 = p2 + increment;
      position = p3 + increment;
      // s0 and s1 of each frame as one 32-bit word, in the low half of a lane.
      const __m256i pair = _mm256_cvtepu32_epi64(_mm_setr_epi32(load_word(data, p0), load_word(data, p1),
                                                                load_word(data, p2), load_word(data, p3)));
      const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
      const __m256i diff = _mm256_sub_epi32(_mm256_srai_epi32(pair, 16), s0);
      const __m256i weight = _mm256_and_si256(_mm256_srli_epi64(p, 1), weight_mask);
      // s0 x 2^31 + weight x (s1 - s0), from the low words' signed products.
      const __m256i numerator = _mm256_add_epi64(_mm256_slli_epi64(_mm256_mul_epi32(s0, two_to_16), 15),
                                                 _mm256_mul_epi32(weight, diff));
      const __m256d value = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(numerator, magic_bits)), magic);
      float* o = out + 2 * std::size_t{i};
      const __m256d first = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o)),
                                          _mm256_mul_pd(_mm256_permute4x64_pd(value, 0x50), g));
      const __m256d second = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o + 4)),
                                           _mm256_mul_pd(_mm256_permute4x64_pd(value, 0xFA), g));
      _mm_storeu_ps(o, _mm256_cvtpd_ps(first));
      _mm_storeu_ps(o + 4, _mm256_cvtpd_ps(second));
      p = _mm256_add_epi64(p, advance4);
    }
  }
  for (; i < frames; ++i) {
    add_frame(out + 2 * std::size_t{i}, frame_value(data, position), left, right);
    position += increment;
  }
  return position;
}

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace music
#endif
