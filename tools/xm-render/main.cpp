// xm-render: plays an XM module through the player's block renderer, exactly
// as the program plays it, and writes what the device would play to a WAV
// file (48000 Hz, stereo, 16-bit). See HELP below.
//
// One pass ends where the looping program goes round (song_pass.hpp); the
// trace hook counts the frames of every tick, so the file ends on that exact
// frame.
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "xm-analysis/song_pass.hpp"
#include "xm-analysis/module_check.hpp"
#include "music/module_load.hpp"
#include "music/module_summary.hpp"
#include "music/player.hpp"
#include "music/replayer.hpp"

namespace {

const char HELP_USAGE[] = R"(xm-render: plays an XM module through the patcher's own player and writes
what the sound device would play to a WAV file (48000 Hz, stereo, 16-bit).

Usage:
  xm-render [--seconds N] [--volume V] MODULE.xm OUTPUT.wav
  xm-render --info MODULE.xm

  Without --seconds, one pass through the song: it ends where the patcher,
  which loops, goes round (after the last row of the last order has played
  all its ticks), or where a jump (Bxx, Dxx) takes the song back to a row it
  has already played. A song that does neither stops after an hour.
  Example: xm-render tune.xm tune.wav

Options:
)";

const tools::Option OPTIONS[] = {
    {"seconds", 0, "N",
     "render N seconds (1..22369, the most a WAV file holds), looping at the song's restart\n"
     "position as the patcher does; rounded up to whole blocks of\n"
     "1024 frames"},
    {"volume", 0, "V", "the player's volume: 0 is silence, 1..64 a gain of\n16 / (80 - V), 65 and above full (the default)"},
    {"info", 0, nullptr, "print what the loader made of the file instead of rendering"},
    tools::HELP_OPTION,
    tools::VERSION_OPTION,
};

const tools::Tool TOOL{"xm-render", "", OPTIONS};

const char HELP_NOTES[] = R"(
A module the loader rejects is an error that names the field at fault. A
module cut short plays as the patcher plays it, with zeros for the missing
bytes, after a warning that says which part is missing.
Exit code: 0 done, 1 the work failed (nothing is written), 2 a mistake on the
command line. OUTPUT.wav is written whole or not at all and is never the
module itself.
)";

constexpr std::uint32_t MAX_PASS_SECONDS = 3600;
// The most seconds a WAV file's 32-bit sizes hold, whole blocks included.
constexpr long MAX_SECONDS = 22369;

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

// Renders into `out` (already holding a placeholder header): `seconds` of
// looping playback, or one pass when `seconds` is 0. False on a write error.
bool render(music::BlockRenderer& r, std::uint32_t seconds, std::FILE* out, std::uint64_t& frames) {
  const std::uint64_t frame_limit = std::uint64_t{seconds != 0 ? seconds : MAX_PASS_SECONDS} * music::OUTPUT_RATE;
  xm_analysis::PassWatch watch;
  if (seconds == 0) music::set_trace_hook(r.song, xm_analysis::PassWatch::hook, &watch);
  std::uint8_t block[music::BLOCK_BYTES];
  frames = 0;
  while (frames < frame_limit) {
    const std::uint32_t block_index = r.write_index;
    music::render_block(r);
    std::uint64_t count = music::BLOCK_FRAMES;
    if (watch.ended()) count = watch.end_frame() - frames;
    to_little_endian(r.ring + block_index * music::BLOCK_VALUES, block, music::BLOCK_VALUES);
    std::fwrite(block, 4, count, out);
    frames += count;
    if (watch.ended()) break;
  }
  music::set_trace_hook(r.song, nullptr, nullptr);
  std::uint8_t header[44];
  wav_header(header, static_cast<std::uint32_t>(frames * 4));
  std::fseek(out, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, out);
  return std::ferror(out) == 0;
}

// Writes the WAV file through a partial file beside it (see finish_partial).
int write_wav(music::BlockRenderer& r, std::uint32_t seconds, const std::string& path) {
  std::FILE* out = std::fopen(tools::partial_name(path).c_str(), "wb");
  bool written = out != nullptr;
  if (written) {
    // Large writes: a song's WAV file runs to tens of megabytes, and a system
    // call per block would cost a good part of the render's time.
    static char write_buffer[1 << 18];
    std::setvbuf(out, write_buffer, _IOFBF, sizeof write_buffer);
    std::uint8_t header[44];
    wav_header(header, 0);
    std::fwrite(header, 1, sizeof header, out);
    std::uint64_t frames = 0;
    written = render(r, seconds, out, frames);
    written = std::fclose(out) == 0 && written;
  }
  if (!tools::finish_partial(path, written)) {
    std::fprintf(stderr, "%s: %s: cannot be written\n", TOOL.name, path.c_str());
    return tools::EXIT_WORK_FAILED;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line = tools::read_command_line(argc, argv, OPTIONS);
  const std::string help = HELP_USAGE + tools::options_help(OPTIONS, 0, 14) + HELP_NOTES;
  if (const int answered = tools::answer_or_refuse(line, TOOL, help); answered >= 0) return answered;
  long seconds = 0;
  long volume = 65;
  if (line.has("seconds") && !tools::read_whole_number(line.value("seconds"), 1, MAX_SECONDS, seconds))
    return tools::usage_mistake(TOOL, "--seconds takes a whole number from 1 to " + std::to_string(MAX_SECONDS) +
                                          ", not \"" + line.value("seconds") + "\"");
  if (line.has("volume") && !tools::read_whole_number(line.value("volume"), 0, 0x7FFFFFFF, volume))
    return tools::usage_mistake(TOOL, "--volume takes a whole number from 0 up, not \"" + line.value("volume") + "\"");
  const bool info = line.has("info");
  if (line.operands.size() != (info ? 1u : 2u))
    return tools::usage_mistake(TOOL, info ? "--info takes one MODULE.xm" : "give MODULE.xm and OUTPUT.wav");
  const std::string& module = line.operands[0];
  if (!info && tools::same_file(module, line.operands[1]))
    return tools::usage_mistake(TOOL, "OUTPUT.wav \"" + line.operands[1] + "\" is the module itself");

  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!tools::read_whole_file(module, bytes, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", TOOL.name, module.c_str(), error.c_str());
    return tools::EXIT_WORK_FAILED;
  }
  auto renderer = std::make_unique<music::BlockRenderer>();
  music::BlockRenderer& r = *renderer;
  const bool loaded = music::load_for_playing(bytes.data(), bytes.size(), r.heap, r.song, r.title);
  const xm_analysis::ModuleCheck check = xm_analysis::check_module(bytes.data(), bytes.size());
  if (!loaded) {
    std::fprintf(stderr, "%s: %s: rejected by the loader: %s\n", TOOL.name, module.c_str(),
                 check.problem.empty() ? "the module needs more memory than the player allows" : check.problem.c_str());
    return tools::EXIT_WORK_FAILED;
  }
  if (check.verdict == xm_analysis::ModuleCheck::Verdict::CUT_SHORT)
    std::fprintf(stderr, "%s: %s: warning: cut short: %s; the player reads zeros for the missing bytes\n", TOOL.name,
                 module.c_str(), check.problem.c_str());
  if (info) {
    std::fputs(music::module_summary(r.song, r.title).c_str(), stdout);
    return 0;
  }
  std::vector<std::uint8_t>().swap(bytes);  // the module no longer needs its file
  r.volume_divisor.store(music::volume_divisor_of(static_cast<std::uint32_t>(volume)));
  return write_wav(r, static_cast<std::uint32_t>(seconds), line.operands[1]);
}
