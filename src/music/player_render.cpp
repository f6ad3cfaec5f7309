// The block renderer: one ring block of output from the song.
#include <algorithm>
#include <iterator>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "music/mixer.hpp"
#include "music/mixer_frames.hpp"
#include "music/player.hpp"
#include "music/sequencer.hpp"

namespace music {

static_assert(MIX_BLOCK_FRAMES == BLOCK_FRAMES);

std::int32_t volume_divisor_of(std::uint32_t volume) {
  if (volume == 0) return SILENT_VOLUME_DIVISOR;
  if (volume <= 64) return static_cast<std::int32_t>(80 - volume);
  return UNITY_VOLUME_DIVISOR;
}

void BlockRenderer::clear_levels() {
  display_index.store(0);
  for (LevelTimeEntry& entry : level_time) {
    entry.levels.store(0);
    entry.time.store(0);
  }
}

namespace {

// Rounds to the nearest integer, ties to even, for |value| below 2^22:
// adding and taking away 1.5 x 2^23 leaves no fraction bits, and the
// processor's default rounding is to nearest even.
inline float round_half_even(float value) {
  constexpr float SHIFT = 12582912.0f;
  return (value + SHIFT) - SHIFT;
}

inline std::int32_t output_sample(float value, std::int32_t divisor, std::uint32_t& sum) {
  // Clamping first keeps the rounding within its range and gives the same
  // result as rounding first, since both limits are whole numbers.
  if (value != value) value = 0.0f;  // never produced by the mixer; no undefined cast
  value = std::clamp(value, -32768.0f, 32767.0f);
  const std::int32_t sample = static_cast<std::int32_t>(round_half_even(value));
  const std::int32_t quotient = sample * 16 / divisor;
  sum += static_cast<std::uint32_t>(quotient < 0 ? -quotient : quotient);
  return quotient;
}

// Unity volume: sample x 16 / 16 is the sample itself, so no division.
#if defined(__SSE2__)
// Four values at once, each by exactly the operations output_sample does:
// NaN to 0, the clamp (the same comparisons), the same float rounding, and
// a conversion of a value that is already whole.
inline __m128i unity_samples(const float* mix) {
  const __m128 value = _mm_loadu_ps(mix);
  const __m128 number = _mm_and_ps(value, _mm_cmpord_ps(value, value));
  const __m128 clamped = _mm_min_ps(_mm_max_ps(number, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128 shift = _mm_set1_ps(12582912.0f);
  return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(clamped, shift), shift));
}

inline __m128i magnitude(__m128i value) {
  const __m128i sign = _mm_srai_epi32(value, 31);
  return _mm_sub_epi32(_mm_xor_si128(value, sign), sign);
}

LevelSums convert_block_unity(const float* mix, std::int16_t* out) {
  static_assert(BLOCK_VALUES % 8 == 0);
  // Lanes: left, right, left, right (the values are interleaved).
  __m128i sums = _mm_setzero_si128();
  for (std::uint32_t i = 0; i < BLOCK_VALUES; i += 8) {
    const __m128i first = unity_samples(mix + i);
    const __m128i second = unity_samples(mix + i + 4);
    // Every value is within the 16-bit range, so the saturating pack is exact.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(first, second));
    sums = _mm_add_epi32(sums, _mm_add_epi32(magnitude(first), magnitude(second)));
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  return {lanes[0] + lanes[2], lanes[1] + lanes[3]};
}

#if MUSIC_MIXER_AVX2
// The same eight values at a time, on processors with AVX2.
__attribute__((target("avx2"))) inline __m256i unity_samples_avx2(const float* mix) {
  const __m256 value = _mm256_loadu_ps(mix);
  const __m256 number = _mm256_and_ps(value, _mm256_cmp_ps(value, value, _CMP_ORD_Q));
  const __m256 clamped =
      _mm256_min_ps(_mm256_max_ps(number, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
  const __m256 shift = _mm256_set1_ps(12582912.0f);
  return _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(clamped, shift), shift));
}

__attribute__((target("avx2"))) LevelSums convert_block_unity_avx2(const float* mix, std::int16_t* out) {
  static_assert(BLOCK_VALUES % 16 == 0);
  // Lanes: left, right, left, right, ...
  __m256i sums = _mm256_setzero_si256();
  for (std::uint32_t i = 0; i < BLOCK_VALUES; i += 16) {
    const __m256i first = unity_samples_avx2(mix + i);
    const __m256i second = unity_samples_avx2(mix + i + 8);
    // The pack works within each 128-bit half; put the values back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    sums = _mm256_add_epi32(sums, _mm256_add_epi32(_mm256_abs_epi32(first), _mm256_abs_epi32(second)));
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return {lanes[0] + lanes[2] + lanes[4] + lanes[6], lanes[1] + lanes[3] + lanes[5] + lanes[7]};
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif
#else
LevelSums convert_block_unity(const float* mix, std::int16_t* out) {
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (std::uint32_t i = 0; i < BLOCK_VALUES; i += 2) {
    float l = mix[i];
    float r = mix[i + 1];
    l = l == l ? std::clamp(l, -32768.0f, 32767.0f) : 0.0f;
    r = r == r ? std::clamp(r, -32768.0f, 32767.0f) : 0.0f;
    const std::int32_t ls = static_cast<std::int32_t>(round_half_even(l));
    const std::int32_t rs = static_cast<std::int32_t>(round_half_even(r));
    out[i] = static_cast<std::int16_t>(ls);
    out[i + 1] = static_cast<std::int16_t>(rs);
    left += static_cast<std::uint32_t>(ls < 0 ? -ls : ls);
    right += static_cast<std::uint32_t>(rs < 0 ? -rs : rs);
  }
  return {left, right};
}
#endif

}  // namespace

LevelSums convert_block(const float* mix, std::int16_t* out, std::int32_t divisor) {
  if (divisor == UNITY_VOLUME_DIVISOR) {
#if MUSIC_MIXER_AVX2
    static const bool wide = has_avx2();
    if (wide) return convert_block_unity_avx2(mix, out);
#endif
    return convert_block_unity(mix, out);
  }
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (std::uint32_t frame = 0; frame < BLOCK_FRAMES; ++frame) {
    out[2 * frame] = static_cast<std::int16_t>(output_sample(mix[2 * frame], divisor, left));
    out[2 * frame + 1] = static_cast<std::int16_t>(output_sample(mix[2 * frame + 1], divisor, right));
  }
  return {left, right};
}

BlockOutcome render_block(BlockRenderer& r) {
  std::fill(std::begin(r.mix), std::end(r.mix), 0.0f);
  // A paused block is silence: the song does not advance and no time counts.
  if (r.paused.load(std::memory_order_relaxed) == 0) {
    SongState& song = r.song;
    for (std::uint32_t done = 0; done < BLOCK_FRAMES;) {
      if (song.samples_left_in_tick == 0 && begin_tick(song, r.play_once) == TickOutcome::SONG_END) {
        return BlockOutcome::SONG_END;
      }
      const std::uint32_t n = std::min(BLOCK_FRAMES - done, song.samples_left_in_tick);
      mix_voices(song.voices, 2 * song.channel_count, r.mix + 2 * done, n);
      // Whole milliseconds of this run at 48 frames per millisecond; the
      // remainder is dropped, so a tick cut by a block end counts short.
      song.time_ms += n * 20 / 960;
      song.samples_left_in_tick -= n;
      done += n;
    }
    r.level_time[r.write_index].time.store(song.time_ms, std::memory_order_relaxed);
  }
  const std::int32_t divisor = r.volume_divisor.load(std::memory_order_relaxed);
  const LevelSums sums = convert_block(r.mix, r.ring + r.write_index * BLOCK_VALUES,
                                       divisor > 0 ? divisor : UNITY_VOLUME_DIVISOR);
  r.write_index = (r.write_index + 1) % RING_BLOCKS;
  r.level_time[r.write_index].levels.store((sums.left / BLOCK_FRAMES) << 16 | (sums.right / BLOCK_FRAMES),
                                           std::memory_order_relaxed);
  return BlockOutcome::RENDERED;
}

}  // namespace music
