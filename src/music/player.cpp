// The player: the one static instance behind the music_* calls, the order in
// which a play call loads and starts, and the output thread that keeps the
// device's ring filled.
//
// Threads. The caller's thread runs music_play (the load and the 16-block
// prefill included) and the small calls; the output thread runs
// render_block. The device, the module heap and the song are touched by the
// output thread only while it runs, and by the caller only before it starts
// or after music_stop has joined it, so each is released exactly once. The
// words both sides touch while it runs are atomics: the stop request, the
// paused flag, the volume divisor, the display index, the level/time table
// and the song-ended word. The title buffer is written and cleared on the
// caller's side only: when a song played once ends on the output thread, the
// caller clears the title the next time it asks for it.
#include "music/player.hpp"

#include <cstring>

#include "music/module_load.hpp"
#include "music/module_source.hpp"
#include "platform/audio.hpp"
#include "platform/thread.hpp"

namespace music {

namespace {

constexpr std::uint32_t POLL_MS = 5;

struct Player {
  BlockRenderer renderer;
  platform::WaveDevice device;
  platform::Thread thread;
  std::atomic<std::uint32_t> stop_request{0};
  std::atomic<bool> song_ended{false};  // a play-once song released itself
};

// The player's state is never destroyed: the output thread may still run
// while static destructors do (the program never stops the music), and it
// must not find its heap or its device gone. It is allocated on first use
// rather than kept as a static block: the Windows toolchain stores a static
// block of this size (the 64 KiB ring and the mix buffer) in the image as
// initialised data, zeros and all.
Player& player() {
  static Player* const instance = new Player;
  return *instance;
}

// Releases what a song holds once the output thread is stopped or done: the
// device, then the module heap with the level/time table (the thread must no
// longer be rendering, since both are its). The table is cleared before the
// device goes, so a caller
// who sees the device closed (a play-once song that stopped itself) never
// reads the last song's time or levels. The title is the caller's to clear.
void release_output(Player& p) {
  p.renderer.write_index = 0;
  const bool loaded = p.renderer.heap.is_created();
  if (loaded) p.renderer.clear_levels();
  p.device.close();
  if (loaded) p.renderer.heap.destroy();
}

void clear_title(Player& p) { std::memset(p.renderer.title.text, 0, sizeof p.renderer.title.text); }

// render_block, and at the end of a song played once, the release of the
// output from the thread that found it (the prefill or the output thread).
BlockOutcome render(Player& p) {
  const BlockOutcome outcome = render_block(p.renderer);
  if (outcome == BlockOutcome::SONG_END) {
    // The song's end is announced before the device goes: whoever sees the
    // device closed also sees the title due for clearing.
    p.stop_request.store(1);
    p.song_ended.store(true, std::memory_order_release);
    release_output(p);
  }
  return outcome;
}

void output_thread(void* context) {
  Player& p = *static_cast<Player*>(context);
  BlockRenderer& r = p.renderer;
  for (;;) {
    const std::uint32_t playing = (p.device.position() / BLOCK_BYTES) % RING_BLOCKS;
    // Refill each block the device has left, one per pass; ask for the
    // position again only once caught up with the last one known.
    for (;;) {
      platform::sleep_ms(POLL_MS);
      if (p.stop_request.load() != 0) return;
      if (r.write_index == playing) break;
      if (r.paused.load(std::memory_order_relaxed) == 0) {
        r.display_index.store((r.display_index.load(std::memory_order_relaxed) + 1) % RING_BLOCKS);
      }
      render(p);
    }
  }
}

// Every resource of a failed play, as music_stop releases it.
std::uint32_t fail(Player& p) {
  release_output(p);
  clear_title(p);
  p.song_ended.store(false);
  return 0;
}

}  // namespace

std::uint32_t music_play(const void* source, std::uintptr_t param, std::uint32_t flags) {
  music_stop();
  if (source == nullptr) return 0;
  Player& p = player();
  BlockRenderer& r = p.renderer;
  flags &= 0xFF;
  r.play_once = (flags & MUSIC_PLAY_ONCE) != 0;
  r.paused.store((flags & MUSIC_START_PAUSED) != 0 ? 1 : 0);
  if (r.volume_divisor.load() == 0) r.volume_divisor.store(UNITY_VOLUME_DIVISOR);

  // A device that does not open shows when it refuses to start, below.
  p.device.open();

  bool loaded = false;
  if ((flags & MUSIC_SOURCE_MEMORY) != 0) {
    loaded = load_for_playing(source, param, r.heap, r.song, r.title);
  } else if ((flags & MUSIC_SOURCE_FILE) != 0) {
    FileSource file(static_cast<const char*>(source));
    loaded = load_for_playing(file, r.heap, r.song, r.title);
  } else {
    ResourceSource resource(reinterpret_cast<const void*>(param), static_cast<const char*>(source));
    loaded = load_for_playing(resource, r.heap, r.song, r.title);
  }
  if (!loaded) return fail(p);
  // The source is never touched again: its memory may go.

  p.device.prepare_ring(r.ring, RING_BYTES);
  // Prefill the whole ring, unless a song played once ends first: it has
  // released the device and the heap, and nothing is left to play.
  while (render(p) == BlockOutcome::RENDERED && r.write_index != 0) {
  }
  if (p.song_ended.load()) return fail(p);

  p.stop_request.store(0);
  if (!p.device.start()) return fail(p);
  if (!p.thread.start(output_thread, &p)) return fail(p);
  p.thread.set_time_critical();
  return 1;
}

void music_stop() {
  Player& p = player();
  // The thread ends at its next check of the stop request; after the join,
  // everything it touched is the caller's. A song played once that ended by
  // itself has released the device and the heap already; its thread still
  // needs the join.
  if (p.thread.is_started()) {
    p.stop_request.store(1);
    p.thread.join();
  }
  release_output(p);
  clear_title(p);
  p.song_ended.store(false);
}

void music_pause() { player().renderer.paused.store(1); }

void music_resume() { player().renderer.paused.store(0); }

void music_set_volume(std::uint32_t volume) { player().renderer.volume_divisor.store(volume_divisor_of(volume)); }

std::uint32_t music_levels() {
  BlockRenderer& r = player().renderer;
  return r.level_time[r.display_index.load() % RING_BLOCKS].levels.load(std::memory_order_relaxed);
}

std::uint32_t music_time() {
  BlockRenderer& r = player().renderer;
  return r.level_time[r.display_index.load() % RING_BLOCKS].time.load(std::memory_order_relaxed);
}

const char* music_title() {
  Player& p = player();
  if (p.song_ended.exchange(false, std::memory_order_acquire)) clear_title(p);
  return p.renderer.title.text;
}

}  // namespace music
