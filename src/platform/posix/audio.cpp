// The virtual wave device: the machine's one "sound card" for native builds.
// Its play position advances with a clock that tests control (held still,
// stepped, or running at any speed), and it plays lazily: whenever someone
// asks for the position, and when it is closed, it takes the frames between
// the last position and the new one from the ring as they stand and, when
// asked to, records them. Frames are read on the thread that asks, which in
// the player is the thread that writes the ring, so the device never reads
// a block while it is being written.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/audio.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Card {
  std::mutex lock;
  bool available = true;
  std::uint32_t speed = 0;           // frames per second of real time
  std::uint64_t base_frames = 0;     // frames counted up to `since`
  Clock::time_point since{};
  bool playing = false;
  const std::uint8_t* ring = nullptr;
  std::uint32_t ring_bytes = 0;
  std::uint64_t played_frames = 0;   // frames taken from the ring so far
  std::size_t record_limit = 0;      // frames
  std::vector<std::int16_t> recording;
  virtual_audio::Statistics statistics{};
};

// Never destroyed: a device left open by a thread still running at exit
// must not find its card gone.
Card& card() {
  static Card* const the_card = new Card;
  return *the_card;
}

std::uint64_t clock_frames(Card& c) {
  const auto now = Clock::now();
  if (c.speed == 0) return c.base_frames;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - c.since).count();
  return c.base_frames + static_cast<std::uint64_t>(elapsed) * c.speed / 1000000000u;
}

// Folds the running clock into base_frames (before the speed changes).
void settle_clock(Card& c) {
  c.base_frames = clock_frames(c);
  c.since = Clock::now();
}

// Plays up to the clock: takes the frames passed since the last time.
void play_to_clock(Card& c) {
  if (!c.playing) return;
  const std::uint64_t to = clock_frames(c);
  const std::uint32_t ring_frames = c.ring_bytes / WAVE_FRAME_BYTES;
  if (ring_frames == 0) return;
  for (; c.played_frames < to; ++c.played_frames) {
    if (c.recording.size() / WAVE_CHANNELS >= c.record_limit) {
      c.played_frames = to;
      break;
    }
    const std::uint8_t* frame = c.ring + (c.played_frames % ring_frames) * WAVE_FRAME_BYTES;
    std::int16_t values[2];
    std::memcpy(values, frame, sizeof values);
    c.recording.push_back(values[0]);
    c.recording.push_back(values[1]);
  }
}

}  // namespace

bool WaveDevice::open() {
  Card& c = card();
  std::lock_guard guard(c.lock);
  if (!c.available || c.statistics.open) return false;
  c.statistics.open = true;
  ++c.statistics.opens;
  handle_ = 1;
  return true;
}

void WaveDevice::prepare_ring(void* ring, std::uint32_t bytes) {
  if (!is_open()) return;
  Card& c = card();
  std::lock_guard guard(c.lock);
  c.ring = static_cast<const std::uint8_t*>(ring);
  c.ring_bytes = bytes;
}

bool WaveDevice::start() {
  if (!is_open()) return false;
  Card& c = card();
  std::lock_guard guard(c.lock);
  if (c.ring == nullptr) return false;
  // The clock counts from the start of playback.
  c.base_frames = 0;
  c.since = Clock::now();
  c.played_frames = 0;
  c.playing = true;
  ++c.statistics.starts;
  return true;
}

std::uint32_t WaveDevice::position() {
  if (!is_open()) return 0;
  Card& c = card();
  std::lock_guard guard(c.lock);
  play_to_clock(c);
  ++c.statistics.queries;
  c.statistics.position = c.playing ? static_cast<std::uint32_t>(clock_frames(c) * WAVE_FRAME_BYTES) : 0;
  return c.statistics.position;
}

void WaveDevice::close() {
  if (!is_open()) return;
  handle_ = 0;
  Card& c = card();
  std::lock_guard guard(c.lock);
  play_to_clock(c);
  c.playing = false;
  c.ring = nullptr;
  c.ring_bytes = 0;
  c.statistics.open = false;
  ++c.statistics.closes;
}

namespace virtual_audio {

void set_available(bool available) {
  Card& c = card();
  std::lock_guard guard(c.lock);
  c.available = available;
}

void set_speed(std::uint32_t frames_per_second) {
  Card& c = card();
  std::lock_guard guard(c.lock);
  settle_clock(c);
  c.speed = frames_per_second;
}

void step(std::uint32_t frames) {
  Card& c = card();
  std::lock_guard guard(c.lock);
  c.base_frames += frames;
}

void reset() {
  Card& c = card();
  std::lock_guard guard(c.lock);
  const bool open = c.statistics.open;
  c.statistics = Statistics{};
  c.statistics.open = open;
  c.recording.clear();
}

Statistics statistics() {
  Card& c = card();
  std::lock_guard guard(c.lock);
  return c.statistics;
}

void record(std::size_t max_frames) {
  Card& c = card();
  std::lock_guard guard(c.lock);
  c.record_limit = max_frames;
  c.recording.reserve(std::min<std::size_t>(max_frames, std::size_t{1} << 22) * WAVE_CHANNELS);
}

std::vector<std::int16_t> recorded() {
  Card& c = card();
  std::lock_guard guard(c.lock);
  return c.recording;
}

}  // namespace virtual_audio

}  // namespace platform
