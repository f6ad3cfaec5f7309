// The looping wave output over waveOut: one buffer header for the whole ring,
// with the begin-loop and end-loop flags and an endless loop count, so the
// device plays the ring over and over without any further call.
#include <windows.h>
#include <mmsystem.h>

#include "platform/audio.hpp"

namespace platform {

namespace {

static_assert(sizeof(WAVEHDR) <= 64, "the header storage holds a WAVEHDR");

HWAVEOUT device_of(std::uintptr_t handle) { return reinterpret_cast<HWAVEOUT>(handle); }

}  // namespace

bool WaveDevice::open() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = WAVE_CHANNELS;
  format.nSamplesPerSec = WAVE_RATE;
  format.nAvgBytesPerSec = WAVE_BYTES_PER_SECOND;
  format.nBlockAlign = WAVE_FRAME_BYTES;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
  handle_ = reinterpret_cast<std::uintptr_t>(device);
  return true;
}

void WaveDevice::prepare_ring(void* ring, std::uint32_t bytes) {
  auto* header = reinterpret_cast<WAVEHDR*>(header_);
  *header = WAVEHDR{};
  header->lpData = static_cast<LPSTR>(ring);
  header->dwBufferLength = bytes;
  header->dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header->dwLoops = 0xFFFFFFFF;
  if (is_open()) waveOutPrepareHeader(device_of(handle_), header, sizeof(WAVEHDR));
}

bool WaveDevice::start() {
  if (!is_open()) return false;
  return waveOutWrite(device_of(handle_), reinterpret_cast<WAVEHDR*>(header_), sizeof(WAVEHDR)) ==
         MMSYSERR_NOERROR;
}

std::uint32_t WaveDevice::position() {
  MMTIME time{};
  time.wType = TIME_BYTES;
  if (!is_open() || waveOutGetPosition(device_of(handle_), &time, sizeof time) != MMSYSERR_NOERROR) return 0;
  return time.u.cb;
}

void WaveDevice::close() {
  if (!is_open()) return;
  HWAVEOUT device = device_of(handle_);
  handle_ = 0;
  waveOutReset(device);
  waveOutUnprepareHeader(device, reinterpret_cast<WAVEHDR*>(header_), sizeof(WAVEHDR));
  waveOutClose(device);
}

}  // namespace platform
