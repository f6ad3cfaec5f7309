// Loading a module for playing: the module heap created afresh, the source
// opened, the module read by the loader and the source closed. The player,
// the tools, the tests and the benchmarks all load through here, so a module
// is read the same way wherever it is played.
#pragma once

#include <cstddef>

#include "music/module_heap.hpp"
#include "music/module_source.hpp"
#include "music/records.hpp"

namespace music {

// Creates `heap` (releasing any module it held), opens `source`, loads the
// module into `song` and `title`, and closes the source. True when the module
// was built; false when the heap cannot be created or the loader rejects the
// module, and the heap then holds whatever was allocated so far.
bool load_for_playing(ModuleSource& source, ModuleHeap& heap, SongState& song, TitleBuffer& title);

// The same from a block of memory, read in place, as the program hands over
// its music file; only the low 32 bits of `size` count, as for music_play.
// The block may go as soon as this returns.
bool load_for_playing(const void* bytes, std::size_t size, ModuleHeap& heap, SongState& song, TitleBuffer& title);

}  // namespace music
