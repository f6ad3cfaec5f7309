// The XM loader: reads a module through a module source and builds the
// module records in the module heap.
#pragma once

#include <cstdint>

#include "music/module_heap.hpp"
#include "music/module_source.hpp"
#include "music/records.hpp"

namespace music {

// The largest sample the loader takes, in samples (one more rejects).
inline constexpr std::uint32_t MAX_SAMPLE_LENGTH = 4194303;
// Tempos above this are taken as it: faster ticks than any output keeps up with.
inline constexpr std::uint16_t MAX_BPM = 255;

// Reads the module from `source` (already opened) into `song`, allocating
// every record from `heap` (already created), and fills `title` with the
// cleaned module name. True when the module was built; false when it was
// rejected (the heap then holds whatever was allocated so far and the caller
// destroys it). `song` is reset first; it is valid only after success.
bool load_module(ModuleSource& source, ModuleHeap& heap, SongState& song, TitleBuffer& title);

}  // namespace music
