// The fuzz target's regression inputs load (or are rejected) without fault,
// and whatever loads keeps the records' promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "music/loader.hpp"
#include "music/module_load.hpp"

namespace music {
namespace {

namespace fs = std::filesystem;

// Checks what a loaded song must keep: channel count 1..MAX_CHANNELS, cells for every pattern, and
// sustain and loop-end indexes below their point counts when their flags are set. It also checks
// volume envelope values ≤ 64 and every sample loop inside its sample's length.
void expect_records_safe(const SongState& song) {
  EXPECT_GE(song.channel_count, 1u);
  EXPECT_LE(song.channel_count, MAX_CHANNELS);
  EXPECT_LE(song.default_bpm, 255);
  for (std::uint32_t p = 0; p < song.pattern_count; ++p) ASSERT_NE(song.pattern_table[p].cells, nullptr) << p;
  // Only the low 8 bits of instrument_count bound the loop.
  for (std::uint32_t i = 0; i < (song.instrument_count & 0xFFu); ++i) {
    const InstrumentRecord& in = song.instruments[i];
    EXPECT_LE(in.volume_points, ENVELOPE_POINTS);
    EXPECT_LE(in.panning_points, ENVELOPE_POINTS);
    if (in.volume_type & ENVELOPE_SUSTAIN) {
      EXPECT_LT(in.volume_sustain, in.volume_points);
    }
    if (in.volume_type & ENVELOPE_LOOP) {
      EXPECT_LT(in.volume_loop_end, in.volume_points);
    }
    if (in.panning_type & ENVELOPE_SUSTAIN) {
      EXPECT_LT(in.panning_sustain, in.panning_points);
    }
    if (in.panning_type & ENVELOPE_LOOP) {
      EXPECT_LT(in.panning_loop_end, in.panning_points);
    }
    for (const EnvelopePoint& p : in.volume_envelope) EXPECT_LE(p.value, 64);
    for (const SampleRecord* s : in.samples) {
      // Null sample slots are skipped.
      if (s == nullptr) continue;
      EXPECT_LE(s->length, MAX_SAMPLE_LENGTH);
      EXPECT_LE(s->loop_start, s->length);
      EXPECT_LE(s->loop_length, s->length - s->loop_start);
    }
  }
}

TEST(RegressionInputs, LoadWithoutFault) {
  // Only files ending in .xm in this folder are loaded.
  const fs::path dir = fs::path(PATCHER_SOURCE_DIR) / "tests/fuzz/xm_loader/regressions";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".xm") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ModuleHeap heap;
    SongState song{};
    TitleBuffer title{};
    // A rejected file gets no record checks; one that loads must meet them all.
    if (load_for_playing(bytes.data(), bytes.size(), heap, song, title)) expect_records_safe(song);
    // The heap must be created and within MODULE_HEAP_CEILING whichever way the load went.
    ASSERT_TRUE(heap.is_created());
    EXPECT_LE(heap.used(), MODULE_HEAP_CEILING);
  }
  // At least one file must have been found, or the test would pass having checked nothing.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace music
