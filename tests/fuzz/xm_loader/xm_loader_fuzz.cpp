// libFuzzer target: the XM loader on arbitrary bytes. Every loaded module is
// walked (patterns, instruments, samples and their spare values) so that a
// record pointing outside its block shows up under AddressSanitizer. The
// tools' module check runs on the same bytes: a field it names as one the
// loader rejects must have made the loader reject the module.
#include <cstddef>
#include <cstdint>

#include "xm-analysis/module_check.hpp"
#include "music/module_load.hpp"

namespace {

// A heap ceiling below the fuzzer's memory limit: hostile headers are
// rejected rather than reported as out-of-memory.
constexpr std::size_t FUZZ_HEAP_CEILING = std::size_t{64} << 20;

volatile std::uint32_t sink;

void walk(const music::SongState& song) {
  std::uint32_t sum = 0;
  for (std::uint32_t p = 0; p < song.pattern_count; ++p) {
    const music::PatternRecord& pattern = song.pattern_table[p];
    const std::size_t cells = static_cast<std::size_t>(pattern.rows) * song.channel_count;
    if (cells != 0) sum += pattern.cells[0].note + pattern.cells[cells - 1].param;
  }
  for (std::uint32_t i = 0; i < (song.instrument_count & 0xFFu); ++i) {
    const music::InstrumentRecord& in = song.instruments[i];
    sum += in.volume_envelope[in.volume_points ? in.volume_points - 1 : 0].value;
    sum += in.panning_envelope[in.panning_points ? in.panning_points - 1 : 0].value;
    for (const music::SampleRecord* s : in.samples) {
      if (s == nullptr) continue;
      if (s->loop_start + s->loop_length > s->length) __builtin_trap();
      sum += static_cast<std::uint16_t>(s->data[s->loop_start + s->loop_length]);
      sum += static_cast<std::uint16_t>(s->data[s->length + music::SAMPLE_SPARE_VALUES - 1]);
    }
  }
  for (std::uint32_t c = 0; c < song.channel_count; ++c) sum += song.channels[c].voice->position != 0;
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  music::ModuleHeap heap(FUZZ_HEAP_CEILING);
  music::SongState song{};
  music::TitleBuffer title{};
  const bool loaded = music::load_for_playing(data, size, heap, song, title);
  if (loaded) walk(song);
  if (loaded && xm_analysis::check_module(data, size).verdict == xm_analysis::ModuleCheck::Verdict::REJECTED) __builtin_trap();
  return 0;
}
