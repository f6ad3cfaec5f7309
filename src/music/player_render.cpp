// The block renderer: one ring block of output from the song.
#include <algorithm>
#include <iterator>

#include "music/mixer.hpp"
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

// Unity volume: sample x 16 / 16 is the sample itself, so the loop needs no
// division and the compiler can run it on several values at once.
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

}  // namespace

LevelSums convert_block(const float* mix, std::int16_t* out, std::int32_t divisor) {
  if (divisor == UNITY_VOLUME_DIVISOR) return convert_block_unity(mix, out);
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
