// xm-render: plays an XM module through the player's block renderer, exactly
// as the program plays it, and writes what the device would play to a WAV
// file (48000 Hz, stereo, 16-bit).
//
//   xm-render [--seconds N] [--volume V] MODULE.xm OUTPUT.wav
//   xm-render --info MODULE.xm
//
// Without --seconds it renders one pass through the order list: it stops at
// the end of the last order, or when a jump (Bxx, Dxx) takes the song to a
// row it has already played, where the player would go round for ever; a
// song that does neither stops after an hour. With --seconds it loops as the program does, for N seconds
// rounded up to whole blocks. The file is read whole and played through the
// memory source, as the program hands its music file over.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "music/loader.hpp"
#include "music/module_source.hpp"
#include "music/module_summary.hpp"
#include "music/player.hpp"
#include "music/replayer.hpp"
#include "platform/files.hpp"

namespace {

constexpr std::uint32_t MAX_PASS_SECONDS = 3600;

int usage() {
  std::fprintf(stderr,
               "usage: xm-render [--seconds N] [--volume V] MODULE.xm OUTPUT.wav\n"
               "       xm-render --info MODULE.xm\n");
  return 2;
}

bool read_whole(const char* path, std::vector<std::uint8_t>& bytes) {
  try {
    platform::File file = platform::File::open_existing(path, platform::File::Access::read_only);
    bytes.resize(static_cast<std::size_t>(file.size()));
    if (!bytes.empty()) file.read(bytes.data(), bytes.size());
    file.close();
    return true;
  } catch (const platform::IoError& error) {
    std::fprintf(stderr, "xm-render: %s: %s\n", path, error.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "xm-render: %s: too large\n", path);
  }
  return false;
}

void put_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

// The 44-byte header of a PCM WAV file holding `data_bytes` of frames.
void wav_header(std::uint8_t* h, std::uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  put_u32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);  // PCM
  put_u16(h + 22, 2);
  put_u32(h + 24, music::OUTPUT_RATE);
  put_u32(h + 28, music::OUTPUT_RATE * 4);
  put_u16(h + 32, 4);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_bytes);
}

// Little-endian 16-bit values, whatever the machine.
void to_little_endian(const std::int16_t* values, std::uint8_t* out, std::uint32_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, values, std::size_t{count} * sizeof *values);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) put_u16(out + 2 * i, static_cast<std::uint16_t>(values[i]));
}

// Watches the rows the replayer steps for one pass: a jump to a row played
// before means the song has begun to go round.
struct PassWatch {
  std::vector<bool> played = std::vector<bool>(256 * 256);
  bool looped = false;

  static void hook(void* context, const music::TraceEvent& event) {
    auto& watch = *static_cast<PassWatch*>(context);
    const music::SongState& song = event.song;
    if (song.tick != 0) return;  // only row steps
    if (event.channel_index == 0) watch.played[index(song.order, song.row)] = true;
    // After the row's last channel, a pending order is a jump or a break
    // (pattern loops only set a pending row).
    if (event.channel_index + 1 == song.channel_count && song.pending_order >= 0) {
      const std::int32_t order = song.pending_order < song.song_length ? song.pending_order : 0;
      const std::int32_t row = song.pending_row >= 0 ? song.pending_row : 0;
      if (watch.played[index(order, row)]) watch.looped = true;
    }
  }
  static std::size_t index(std::int32_t order, std::int32_t row) {
    return static_cast<std::size_t>(order & 0xFF) * 256 + static_cast<std::size_t>(row & 0xFF);
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool info = false;
  long seconds = -1;
  long volume = -1;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--info") == 0) {
      info = true;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::strtol(argv[++i], nullptr, 10);
      if (seconds <= 0 || seconds > 86400) return usage();
    } else if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
      volume = std::strtol(argv[++i], nullptr, 10);
      if (volume < 0) return usage();
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != (info ? 1u : 2u)) return usage();

  std::vector<std::uint8_t> bytes;
  if (!read_whole(files[0], bytes)) return 1;

  auto renderer = std::make_unique<music::BlockRenderer>();
  music::BlockRenderer& r = *renderer;
  if (!r.heap.create()) return 1;
  music::MemorySource source(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  source.open();
  const int loaded = music::load_module(source, r.heap, r.song, r.title);
  source.close();
  if (!loaded) {
    std::fprintf(stderr, "xm-render: %s: rejected by the loader\n", files[0]);
    return 1;
  }
  if (info) {
    std::fputs(music::module_summary(r.song, r.title).c_str(), stdout);
    return 0;
  }
  std::vector<std::uint8_t>().swap(bytes);  // the module no longer needs its file

  r.play_once = seconds < 0;
  r.volume_divisor.store(volume < 0 ? music::UNITY_VOLUME_DIVISOR : music::volume_divisor_of(static_cast<std::uint32_t>(volume)));
  const std::uint64_t frame_limit =
      static_cast<std::uint64_t>(seconds < 0 ? MAX_PASS_SECONDS : seconds) * music::OUTPUT_RATE;

  std::FILE* out = std::fopen(files[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "xm-render: cannot write %s\n", files[1]);
    return 1;
  }
  // Large writes: a song's WAV file runs to tens of megabytes, and a system
  // call per block would cost a good part of the render's time.
  static char write_buffer[1 << 18];
  std::setvbuf(out, write_buffer, _IOFBF, sizeof write_buffer);
  std::uint8_t header[44];
  wav_header(header, 0);
  std::fwrite(header, 1, sizeof header, out);

  std::uint64_t frames = 0;
  PassWatch watch;
  if (r.play_once) music::set_trace_hook(PassWatch::hook, &watch);
  std::uint8_t block[music::BLOCK_BYTES];
  while (frames < frame_limit) {
    const std::uint32_t block_index = r.write_index;
    if (music::render_block(r) == music::BlockOutcome::SONG_END) break;
    // One pass: the block in which the song jumped back is left out.
    if (watch.looped) break;
    to_little_endian(r.ring + block_index * music::BLOCK_VALUES, block, music::BLOCK_VALUES);
    std::fwrite(block, 1, sizeof block, out);
    frames += music::BLOCK_FRAMES;
  }
  const std::uint64_t data_bytes = frames * 4;
  if (data_bytes > 0xFFFFFFFFu - 36) {
    std::fprintf(stderr, "xm-render: output too long for a WAV file\n");
    std::fclose(out);
    return 1;
  }
  wav_header(header, static_cast<std::uint32_t>(data_bytes));
  std::fseek(out, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, out);
  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "xm-render: cannot write %s\n", files[1]);
    return 1;
  }
  return 0;
}
