// The replayer's cost per channel and tick, on the corpus song with the most
// channels (18), looping: the sequencer runs row_step or tick_step, nothing
// is mixed. Run once with the trace hook unset and once with a hook that
// only counts, to show what the hook costs when it is not used.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/module_load.hpp"
#include "music/replayer.hpp"
#include "music/sequencer.hpp"

namespace {

const std::string song_path =
    std::string(PATCHER_SHARED_DIR) + "/xm-corpus/songs/powermanga-music_congratulations.xm";

struct LoadedSong {
  std::vector<std::uint8_t> bytes;
  music::ModuleHeap heap;
  music::SongState song{};
  music::TitleBuffer title{};
  bool loaded = false;

  LoadedSong() {
    std::ifstream in(song_path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty()) return;
    loaded = music::load_for_playing(bytes.data(), bytes.size(), heap, song, title);
  }
};

void count_step(void* context, const music::TraceEvent&) { ++*static_cast<std::uint64_t*>(context); }

void run_ticks(benchmark::State& state, bool with_hook) {
  LoadedSong loaded;
  if (!loaded.loaded) {
    state.SkipWithError(("cannot load " + song_path).c_str());
    return;
  }
  std::uint64_t steps = 0;
  music::set_trace_hook(loaded.song, with_hook ? count_step : nullptr, &steps);
  for (auto _ : state) {
    music::begin_tick(loaded.song, false);
    benchmark::DoNotOptimize(loaded.song.channels);
  }
  music::set_trace_hook(loaded.song, nullptr, nullptr);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * loaded.song.channel_count);
  state.counters["ns_per_channel_tick"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * loaded.song.channel_count,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(steps);
}

void BM_ticks_without_trace(benchmark::State& state) { run_ticks(state, false); }
void BM_ticks_with_trace(benchmark::State& state) { run_ticks(state, true); }

BENCHMARK(BM_ticks_without_trace);
BENCHMARK(BM_ticks_with_trace);

}  // namespace

BENCHMARK_MAIN();
