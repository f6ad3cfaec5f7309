// The looping wave output: one device playing one ring of 16-bit stereo
// frames at 48000 Hz over and over, without further calls, while the caller
// rewrites the parts of the ring the device has left.
//
// On Windows this is waveOut with a single buffer header carrying the
// begin-loop and end-loop flags and an endless loop count. Elsewhere it is a
// virtual device: its play position advances with a clock that tests hold,
// step or speed up, and it records every frame it plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr std::uint32_t WAVE_RATE = 48000;          // frames per second
inline constexpr std::uint32_t WAVE_CHANNELS = 2;          // left, then right
inline constexpr std::uint32_t WAVE_FRAME_BYTES = 4;       // two signed 16-bit samples
inline constexpr std::uint32_t WAVE_BYTES_PER_SECOND = WAVE_RATE * WAVE_FRAME_BYTES;

// One output device with one ring. Only one thread at a time calls open,
// start and close; position may be called from another thread while the
// ring plays.
class WaveDevice {
 public:
  WaveDevice() = default;
  WaveDevice(const WaveDevice&) = delete;
  WaveDevice& operator=(const WaveDevice&) = delete;

  // Opens the default device for 48000 Hz stereo 16-bit PCM without a
  // callback. False when there is no such device.
  bool open();
  bool is_open() const noexcept { return handle_ != 0; }
  // Describes the ring (`bytes`, a multiple of the frame size) to the device
  // as one header looped forever. The ring must stay valid until close.
  void prepare_ring(void* ring, std::uint32_t bytes);
  // Starts playing the prepared ring from its start. False when the device
  // refuses (or is not open).
  bool start();
  // Bytes played since the start (wrapping at 2^32); the block being played
  // is (position / block bytes) mod blocks.
  std::uint32_t position();
  // Stops playback at once, releases the header and closes the device.
  // Harmless when not open.
  void close();

 private:
  std::uintptr_t handle_ = 0;
  alignas(8) unsigned char header_[64] = {};  // the system's buffer header
};

#if !defined(_WIN32)
// Control of the virtual device, for tests. The device is the machine's one
// sound card: these settings apply to every WaveDevice.
namespace virtual_audio {

// Whether open succeeds (a machine without a sound card when false).
void set_available(bool available);
// The clock: `frames_per_second` of real time advance the play position
// (0 holds it still; 48000 is real time, more runs faster). Steps add
// frames at once. Both apply from the next position query on.
void set_speed(std::uint32_t frames_per_second);
void step(std::uint32_t frames);
// Forgets what was played and resets the counters (not the settings).
void reset();

struct Statistics {
  std::uint64_t opens;       // successful opens
  std::uint64_t closes;      // closes of an open device
  std::uint64_t starts;      // successful starts
  std::uint64_t queries;     // position queries
  std::uint32_t position;    // bytes played as of the last query
  bool open;                 // a device is open now
};
Statistics statistics();

// Keep what is played (from the ring, as it stands when the device passes
// it), up to `max_frames` frames; 0 stops recording.
void record(std::size_t max_frames);
// The frames played so far: interleaved left, right.
std::vector<std::int16_t> recorded();

}  // namespace virtual_audio
#endif

}  // namespace platform
