// The XM player's interface: one player per process that plays a module from
// a memory block, a file or a raw-data resource through the looping wave
// output, rendered block by block on an output thread of its own.
//
// The calls are made from one caller thread. music_play loads the module and
// renders the whole ring before it starts the device and the thread; every
// other call is small. Nonzero results mean success, 0 failure; nothing
// throws.
//
// The block renderer below is the part that turns a loaded song into 16-bit
// output; the player drives it from its thread, and xm-render from a loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/module_heap.hpp"
#include "music/records.hpp"

namespace music {

// Flags of music_play; only the low byte counts.
inline constexpr std::uint32_t MUSIC_SOURCE_RESOURCE = 0;  // neither memory nor file
inline constexpr std::uint32_t MUSIC_SOURCE_MEMORY = 1;    // takes precedence over FILE
inline constexpr std::uint32_t MUSIC_SOURCE_FILE = 2;
inline constexpr std::uint32_t MUSIC_PLAY_ONCE = 8;
inline constexpr std::uint32_t MUSIC_START_PAUSED = 16;

// Stops any playback, then loads the module and starts it. `source`: the
// memory block, a NUL-terminated file path, or a resource name (or numeric
// identifier); `param`: the block's size in bytes (low 32 bits), or the
// module handle that holds the resource; unused for a file. A null source
// only stops. The memory block may be freed as soon as this returns.
// Nonzero when playing.
std::uint32_t music_play(const void* source, std::uintptr_t param, std::uint32_t flags);
// Ends playback and releases the device, the thread and the module; harmless
// when idle. The volume is kept.
void music_stop();
// The paused flag: blocks still to be rendered become silence and the song
// stands still. Heard once the blocks already rendered have played.
void music_pause();
void music_resume();
// 0 silence, 1..64 a gain of 16 / (80 - volume), 65 and above unity. Kept
// across plays.
void music_set_volume(std::uint32_t volume);
// Mean absolute output of one block: left in the high 16 bits, right in the
// low 16 bits. 0 when idle.
std::uint32_t music_levels();
// Song time in milliseconds at the end of the block being played; 0 when idle.
std::uint32_t music_time();
// The module's cleaned name; an empty text when idle.
const char* music_title();

// The output ring: 16 blocks of 1024 stereo frames.
inline constexpr std::uint32_t RING_BLOCKS = 16;
inline constexpr std::uint32_t BLOCK_FRAMES = 1024;
inline constexpr std::uint32_t BLOCK_VALUES = BLOCK_FRAMES * 2;  // left, right
inline constexpr std::uint32_t BLOCK_BYTES = BLOCK_VALUES * 2;
inline constexpr std::uint32_t RING_BYTES = BLOCK_BYTES * RING_BLOCKS;

// Volume divisors: the output is sample x 16 / divisor.
inline constexpr std::int32_t UNITY_VOLUME_DIVISOR = 16;
inline constexpr std::int32_t SILENT_VOLUME_DIVISOR = 0x7FFFFFFF;  // every quotient 0
std::int32_t volume_divisor_of(std::uint32_t volume);

struct LevelTimeEntry {
  std::atomic<std::uint32_t> levels{0};  // high 16 bits left, low 16 bits right
  std::atomic<std::uint32_t> time{0};    // song time at the end of a block, ms
};

// A loaded song and everything needed to render it into the ring. Fields
// shared with a caller on another thread are atomics.
struct BlockRenderer {
  ModuleHeap heap;
  SongState song{};
  TitleBuffer title{};
  std::uint32_t write_index = 0;                 // ring block render_block fills next, 0..15
  bool play_once = false;                        // the song's end stops instead of looping
  std::atomic<std::uint8_t> paused{0};           // nonzero: silent blocks, the song stands
  std::atomic<std::int32_t> volume_divisor{0};   // 0: never set
  std::atomic<std::uint32_t> display_index{0};   // level/time entry the caller reads, 0..15
  LevelTimeEntry level_time[RING_BLOCKS];
  alignas(16) float mix[BLOCK_VALUES];           // 1.0 is one step of a 16-bit sample
  alignas(16) std::int16_t ring[BLOCK_VALUES * RING_BLOCKS];

  // Clears the level/time table and the display index.
  void clear_levels();
};

enum class BlockOutcome : std::uint8_t {
  RENDERED,  // ring block write_index - 1 holds new output
  SONG_END,  // play-once: the song ended inside this block, which is abandoned
};

// Fills ring block `write_index` with 1024 frames: ticks and rows as the
// sequencer runs them, the voices mixed between tick boundaries, the song
// time advanced by the whole milliseconds of each run, then the conversion to
// 16 bits with the volume, and the level/time table.
BlockOutcome render_block(BlockRenderer& renderer);

// Converts one block of the mix buffer: each value rounded to the nearest
// integer (ties to even), clamped to -32768..32767, times 16 divided by
// `divisor` truncating toward zero. Returns the sums of the absolute
// quotients, left and right.
struct LevelSums {
  std::uint32_t left;
  std::uint32_t right;
};
LevelSums convert_block(const float* mix, std::int16_t* out, std::int32_t divisor);

}  // namespace music
