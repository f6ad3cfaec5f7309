// The sample mixer: adds the voices' resampled sample data into the float mix
// buffer.
//
// Each voice is mixed in segments. A segment is a run of frames that crosses
// no loop or sample boundary and does not outlast the volume ramp; its length
// is worked out once, so the frame loops below test nothing per frame. The
// position is 32.32 fixed point, the interpolation linear between a sample
// value and the next (at the loop's last sample the next one is the guard
// value), and every volume change is smoothed by a ramp of RAMP_FRAMES frames.
#pragma once

#include <cstdint>

#include "music/records.hpp"

namespace music {

inline constexpr std::int16_t RAMP_FRAMES = 139;           // output frames of a volume ramp (about 2.9 ms)
inline constexpr std::uint32_t MIX_BLOCK_FRAMES = 1024;    // frames of the player's mix buffer
inline constexpr float RAMP_STEP_FACTOR = 1.0f / 35445.0f;  // 1 / (RAMP_FRAMES x 255): volume -> gain per frame
inline constexpr float VOLUME_TO_GAIN = 1.0f / 255.0f;      // a volume of 255 is unity gain

// Adds n frames of each of the `count` voices, voice 0 first, into `frames`:
// n interleaved (left, right) pairs starting at the frame the caller points at
// (the player passes its mix buffer plus twice the frames already done). Only
// adds, never overwrites. Leaves every voice's position, direction, volumes
// and ramp as they are after those n frames; a voice without a loop that
// reaches its end goes idle (sample null). Never fails.
void mix_voices(VoiceRecord* voices, std::uint32_t count, float* frames, std::uint32_t n);

// The same for one voice.
void mix_voice(VoiceRecord& voice, float* frames, std::uint32_t n);

// Frames a voice mixes before it crosses a boundary, from a 32.32 position
// that has not crossed it: forward, crossing means reaching `boundary`
// (32.32, a whole sample index) or beyond; backward, falling below it. Each
// frame drops the lowest fraction bit and then adds (or subtracts) the step,
// and the count is exact for that rule. UINT64_MAX when the voice never
// crosses (a step too small to move it).
std::uint64_t frames_to_cross(std::uint64_t position, std::uint64_t step, std::uint64_t boundary,
                              bool backward);

}  // namespace music
