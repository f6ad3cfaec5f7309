// libFuzzer target: an XM module on arbitrary bytes, loaded and played for
// two seconds through render_block (the replayer, envelopes, voice update
// and mixer), then released; a module that loads is also handed to the
// player's interface, music_play from memory and music_stop, as the program
// starts its music (load, the 16-block prefill, the output thread and the
// virtual device).
//
// Besides what the sanitizers see, each block must keep the song clock
// running forward, fill the ring block by block, and record the time and
// levels it rendered. The input's size decides looping or play-once, its
// last byte the volume.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "music/module_load.hpp"
#include "music/player.hpp"

namespace {

// Below the fuzzer's memory limit: hostile headers are refused instead of
// reported as out-of-memory.
constexpr std::size_t FUZZ_HEAP_CEILING = std::size_t{64} << 20;
constexpr std::uint32_t TWO_SECONDS_OF_BLOCKS = (2 * music::OUTPUT_RATE + music::BLOCK_FRAMES - 1) / music::BLOCK_FRAMES;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "xm_play_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  {
    // First under a lower ceiling than the player's own.
    music::ModuleHeap heap(FUZZ_HEAP_CEILING);
    music::SongState song{};
    music::TitleBuffer title{};
    if (!music::load_for_playing(data, size, heap, song, title)) return 0;
  }
  auto renderer = std::make_unique<music::BlockRenderer>();
  music::BlockRenderer& r = *renderer;
  if (!music::load_for_playing(data, size, r.heap, r.song, r.title)) finding("a module loaded once and not twice");

  r.play_once = (size & 1) != 0;
  const std::uint32_t volume = size > 0 ? data[size - 1] : 64;
  r.volume_divisor.store(music::volume_divisor_of(volume));
  std::uint32_t last_time = r.song.time_ms;
  for (std::uint32_t i = 0; i < TWO_SECONDS_OF_BLOCKS; ++i) {
    const std::uint32_t block = r.write_index;
    if (music::render_block(r) == music::BlockOutcome::SONG_END) {
      if (!r.play_once) finding("a looping song ended");
      break;
    }
    if (r.write_index != (block + 1) % music::RING_BLOCKS) finding("the ring is not filled block by block");
    const std::uint32_t now = r.song.time_ms;
    // One block is 1024 frames: at most 21 whole milliseconds, never fewer
    // than the block's ticks cut it into (the remainders of each piece are
    // dropped), so the clock runs forward by 0 to 21 ms.
    if (now < last_time || now - last_time > 21) finding("the song clock did not run forward by one block");
    if (r.level_time[block].time.load() != now) finding("the block's time is not recorded");
    last_time = now;
  }
  // What music_stop does to the song: the heap goes as a whole.
  r.heap.destroy();
  r.clear_levels();

  // The player's own interface on the same bytes, then stopped.
  music::music_set_volume(volume);
  const std::uint32_t flags = music::MUSIC_SOURCE_MEMORY | (r.play_once ? music::MUSIC_PLAY_ONCE : 0);
  music::music_play(data, static_cast<std::uintptr_t>(size), flags);
  music::music_stop();
  if (music::music_time() != 0 || music::music_levels() != 0 || music::music_title()[0] != '\0') {
    finding("music_stop left time, levels or title behind");
  }
  return 0;
}
