// mix_voices on 32 playing voices: nanoseconds per voice-frame, the figure
// that decides how fast whole songs render. Each case mixes what the player
// mixes: blocks of a tick's length (960 frames at 125 BPM) with the volumes
// steady (also with every voice panned hard to one side), or stretches of a
// ramp's length with a new target every time so that every frame ramps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "music/mixer.hpp"

namespace {

using music::FIXED_ONE;
using music::SampleRecord;
using music::VoiceRecord;

constexpr std::uint32_t VOICES = 32;
constexpr std::uint32_t SAMPLE_LENGTH = 30000;

struct Bank {
  std::vector<std::unique_ptr<std::int16_t[]>> data;
  std::vector<SampleRecord> samples;
  std::vector<VoiceRecord> voices;
};

Bank make_bank(std::uint8_t loop_kind, bool hard_panned = false) {
  Bank bank;
  std::mt19937 random(7);
  bank.samples.resize(VOICES);
  for (std::uint32_t v = 0; v < VOICES; ++v) {
    auto values = std::make_unique<std::int16_t[]>(SAMPLE_LENGTH + 3);
    for (std::uint32_t i = 0; i < SAMPLE_LENGTH; ++i) values[i] = static_cast<std::int16_t>(random());
    SampleRecord& s = bank.samples[v];
    s = {};
    s.length = SAMPLE_LENGTH;
    s.loop_kind = loop_kind;
    // Loops of a few hundred to a few thousand values, as instruments have.
    s.loop_start = 1000 + v * 17;
    s.loop_length = 300 + v * 97;
    const std::uint32_t end = s.loop_start + s.loop_length;
    values[end] = loop_kind == music::LOOP_FORWARD ? values[s.loop_start] : values[end - 1];
    s.data = values.get();
    bank.data.push_back(std::move(values));
  }
  for (std::uint32_t v = 0; v < VOICES; ++v) {
    VoiceRecord voice{};
    voice.sample = &bank.samples[v];
    // Steps from about 0.2 to 2.5, odd fractions included.
    voice.step = FIXED_ONE / 5 + (FIXED_ONE / 7) * v + v * 12345;
    voice.target_left = voice.current_left = 40 + static_cast<std::int32_t>(v);
    voice.target_right = voice.current_right = 80 - static_cast<std::int32_t>(v);
    // Hard panning: every other voice on the left only, the rest on the right.
    if (hard_panned) (v % 2 == 0 ? voice.target_right : voice.target_left) = 0;
    if (hard_panned) (v % 2 == 0 ? voice.current_right : voice.current_left) = 0;
    bank.voices.push_back(voice);
  }
  return bank;
}

void run(benchmark::State& state, std::uint8_t loop_kind, bool ramps, bool hard_panned = false) {
  Bank bank = make_bank(loop_kind, hard_panned);
  const std::uint32_t frames = ramps ? music::RAMP_FRAMES : 960;
  std::vector<float> mix(2 * 1024, 0.0f);
  std::int32_t flip = 0;
  for (auto _ : state) {
    if (ramps) {
      flip ^= 1;
      for (VoiceRecord& v : bank.voices) {
        v.target_left = flip ? 100 : 20;
        v.target_right = flip ? 30 : 90;
      }
    }
    music::mix_voices(bank.voices.data(), VOICES, mix.data(), frames);
    benchmark::DoNotOptimize(mix.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_voice_frame"] = benchmark::Counter(
      static_cast<double>(VOICES) * frames,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void forward_steady(benchmark::State& state) { run(state, music::LOOP_FORWARD, false); }
void pingpong_steady(benchmark::State& state) { run(state, music::LOOP_PINGPONG, false); }
void forward_hard_panned(benchmark::State& state) { run(state, music::LOOP_FORWARD, false, true); }
void forward_ramps(benchmark::State& state) { run(state, music::LOOP_FORWARD, true); }
void pingpong_ramps(benchmark::State& state) { run(state, music::LOOP_PINGPONG, true); }

BENCHMARK(forward_steady);
BENCHMARK(pingpong_steady);
BENCHMARK(forward_hard_panned);
BENCHMARK(forward_ramps);
BENCHMARK(pingpong_ramps);

}  // namespace

BENCHMARK_MAIN();
