// Loading a module for playing: see module_load.hpp.
#include "music/module_load.hpp"

#include <cstdint>

#include "music/loader.hpp"

namespace music {

// Creates the heap before opening the source, so a heap that cannot be created returns false with
// the source never opened.
bool load_for_playing(ModuleSource& source, ModuleHeap& heap, SongState& song, TitleBuffer& title) {
  if (!heap.create()) return false;
  source.open();
  // Any nonzero loader result counts as built; the source closes on both outcomes.
  const bool loaded = load_module(source, heap, song, title) != 0;
  source.close();
  return loaded;
}

bool load_for_playing(const void* bytes, std::size_t size, ModuleHeap& heap, SongState& song, TitleBuffer& title) {
  // Only the low 32 bits of the size count: a size of 2^32 + 10 reads as a 10-byte block.
  MemorySource source(bytes, static_cast<std::uint32_t>(size));
  return load_for_playing(source, heap, song, title);
}

}  // namespace music
