// Loading modules described in make-xm's text, for the loader's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "music/loader.hpp"
#include "music/module_load.hpp"
#include "xm_description.hpp"

namespace music::test {

// Keeps the bytes, the heap and the loaded records in one object, so whatever the song points into
// lives as long as the test holds the Loaded; result is load_for_playing's return.
struct Loaded {
  explicit Loaded(std::size_t ceiling) : heap(ceiling) {}
  std::vector<std::uint8_t> bytes;
  ModuleHeap heap;
  SongState song{};
  TitleBuffer title{};
  int result = 0;

  // Finds a cell by pattern, row and channel, using the song's channel count as the row width.
  const PatternCell& cell(std::uint32_t pattern, std::uint32_t row, std::uint32_t channel) const {
    return pattern_cell(song.pattern_table[pattern], song.channel_count, row, channel);
  }
  // The instrument is counted from 1, as in a module, and the sample from 0; a missing sample is
  // dereferenced without a check.
  const SampleRecord& sample(std::uint32_t instrument, std::uint32_t index) const {
    return *song.instruments[instrument - 1].samples[index];
  }
};

// The heap must be created even when the load fails, which the header tests rely on when they read
// the title of a rejected module.
inline std::unique_ptr<Loaded> load_bytes(std::vector<std::uint8_t> bytes,
                                          std::size_t ceiling = MODULE_HEAP_CEILING) {
  auto loaded = std::make_unique<Loaded>(ceiling);
  loaded->bytes = std::move(bytes);
  loaded->result = load_for_playing(loaded->bytes.data(), loaded->bytes.size(), loaded->heap, loaded->song,
                                    loaded->title);
  EXPECT_TRUE(loaded->heap.is_created());
  return loaded;
}

inline std::unique_ptr<Loaded> load_text(std::string_view description,
                                         std::size_t ceiling = MODULE_HEAP_CEILING) {
  return load_bytes(xmwriter::xm_from_description(description), ceiling);
}

}  // namespace music::test
