// The looping wave output over waveOut: one buffer header for the whole ring,
// with the begin-loop and end-loop flags and an endless loop count, so the
// device plays the ring over and over without any further call.
//
// winmm is not one of the system's known DLLs: a static import would be looked
// for in the program's own folder first, where anyone who can drop a file
// beside a downloaded patcher could plant one. So the program imports nothing
// from it and takes its functions from the copy in the system folder; when
// that cannot be loaded, the device does not open and the music stays silent,
// as with any other audio failure.
#include <windows.h>
#include <mmsystem.h>

#include "platform/audio.hpp"

namespace platform {

namespace {

static_assert(sizeof(WAVEHDR) <= 64, "the header storage holds a WAVEHDR");

HWAVEOUT device_of(std::uintptr_t handle) { return reinterpret_cast<HWAVEOUT>(handle); }

// The waveOut functions the device uses, from the system's winmm.dll.
struct WaveOutFunctions {
  decltype(&waveOutOpen) open;
  decltype(&waveOutPrepareHeader) prepare_header;
  decltype(&waveOutWrite) write;
  decltype(&waveOutGetPosition) get_position;
  decltype(&waveOutReset) reset;
  decltype(&waveOutUnprepareHeader) unprepare_header;
  decltype(&waveOutClose) close;
};

HMODULE load_system_winmm() {
  // LOAD_LIBRARY_SEARCH_SYSTEM32 needs Windows 8 or the update that brought
  // it to Windows 7; elsewhere the flag is refused and the full path serves.
  HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (winmm != nullptr) return winmm;
  wchar_t path[MAX_PATH + 16];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  lstrcpyW(path + length, L"\\winmm.dll");
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class Function>
bool take(HMODULE module, const char* name, Function& to) {
  to = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return to != nullptr;
}

// Loaded once, on the first open; null when winmm or one of its functions is
// missing. The module stays loaded for the life of the process.
const WaveOutFunctions* wave_out() {
  static WaveOutFunctions functions;
  static const WaveOutFunctions* loaded = [] () -> const WaveOutFunctions* {
    HMODULE winmm = load_system_winmm();
    if (winmm == nullptr) return nullptr;
    WaveOutFunctions& f = functions;
    bool all = take(winmm, "waveOutOpen", f.open) && take(winmm, "waveOutPrepareHeader", f.prepare_header) &&
               take(winmm, "waveOutWrite", f.write) && take(winmm, "waveOutGetPosition", f.get_position) &&
               take(winmm, "waveOutReset", f.reset) && take(winmm, "waveOutUnprepareHeader", f.unprepare_header) &&
               take(winmm, "waveOutClose", f.close);
    return all ? &functions : nullptr;
  }();
  return loaded;
}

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
  const WaveOutFunctions* api = wave_out();
  if (api == nullptr) return false;
  HWAVEOUT device = nullptr;
  if (api->open(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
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
  if (is_open()) wave_out()->prepare_header(device_of(handle_), header, sizeof(WAVEHDR));
}

bool WaveDevice::start() {
  if (!is_open()) return false;
  return wave_out()->write(device_of(handle_), reinterpret_cast<WAVEHDR*>(header_), sizeof(WAVEHDR)) ==
         MMSYSERR_NOERROR;
}

std::uint32_t WaveDevice::position() {
  MMTIME time{};
  time.wType = TIME_BYTES;
  if (!is_open() || wave_out()->get_position(device_of(handle_), &time, sizeof time) != MMSYSERR_NOERROR) return 0;
  return time.u.cb;
}

void WaveDevice::close() {
  if (!is_open()) return;
  HWAVEOUT device = device_of(handle_);
  handle_ = 0;
  const WaveOutFunctions* api = wave_out();
  api->reset(device);
  api->unprepare_header(device, reinterpret_cast<WAVEHDR*>(header_), sizeof(WAVEHDR));
  api->close(device);
}

}  // namespace platform
