// Formats a loaded module's summary.
#include "music/module_summary.hpp"

#include <cstdarg>
#include <cstdio>

namespace music {

namespace {

// Formats into a 256-byte line, so vsnprintf cuts any longer line to its first 255 characters
// before it is appended.
void append(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

// Any kind other than the three named constants prints as "kind 3".
const char* loop_name(std::uint8_t kind) {
  switch (kind) {
    case LOOP_NONE: return "none";
    case LOOP_FORWARD: return "forward";
    case LOOP_PINGPONG: return "ping-pong";
    default: return "kind 3";
  }
}

}  // namespace

std::string module_summary(const SongState& song, const TitleBuffer& title) {
  std::string out;
  // Only the low byte of the count is used, so 0x102 gives 2 instruments, and every loop below
  // stays within that count.
  const std::uint32_t instrument_count = song.instrument_count & 0xFF;
  std::uint32_t sample_count = 0;
  // Counts the non-null sample slots of each instrument; the per-instrument listing below skips
  // the same null slots.
  for (std::uint32_t i = 0; i < instrument_count; ++i)
    for (const SampleRecord* s : song.instruments[i].samples) sample_count += s != nullptr;
  append(out, "Title:       %s\n", title.text);
  append(out, "Channels:    %u\n", song.channel_count);
  append(out, "Patterns:    %u\n", song.pattern_count);
  append(out, "Instruments: %u\n", instrument_count);
  append(out, "Samples:     %u\n", sample_count);
  append(out, "Song length: %u (restart %u)\n", song.song_length, song.restart_order);
  append(out, "Speed/BPM:   %u/%u\n", song.default_speed, song.default_bpm);
  append(out, "Frequencies: %s\n", song.song_flags & SONG_LINEAR_FREQUENCIES ? "linear" : "amiga");
  out += "Orders:     ";
  // Prints one order entry for each song position, all on one line after the label.
  for (std::uint32_t k = 0; k < song.song_length; ++k) append(out, " %u", song.order_table[k]);
  out += "\n";
  for (std::uint32_t p = 0; p < song.pattern_count; ++p) {
    const PatternRecord& pattern = song.pattern_table[p];
    append(out, "Pattern %3u: %u rows, %u packed bytes\n", p, pattern.rows, pattern.packed_size);
  }
  // Instruments are printed numbered from 1, while their samples keep their 0-based slot index.
  for (std::uint32_t i = 0; i < instrument_count; ++i) {
    const InstrumentRecord& in = song.instruments[i];
    append(out, "Instrument %3u: volume envelope %u points (type %u), panning envelope %u points (type %u), "
                "fadeout %u, vibrato %u/%u/%u/%u\n",
           i + 1, in.volume_points, in.volume_type, in.panning_points, in.panning_type, in.fadeout,
           in.vibrato_type, in.vibrato_sweep, in.vibrato_depth, in.vibrato_rate);
    for (std::uint32_t k = 0; k < MAX_SAMPLES_PER_INSTRUMENT; ++k) {
      const SampleRecord* s = in.samples[k];
      // An empty slot prints nothing, and the following samples keep their own slot numbers, so
      // gaps stay visible.
      if (s == nullptr) continue;
      append(out, "  sample %2u: %u samples, %s%s, loop %s %u+%u, volume %u, finetune %d, panning %u, "
                  "relative note %d\n",
             k, s->length, s->is_16bit ? "16-bit" : "8-bit", s->packing == SAMPLE_PACKING_ADPCM ? " 4-bit packed" : "",
             loop_name(s->loop_kind), s->loop_start, s->loop_length, s->volume, s->finetune, s->panning,
             s->relative_note);
    }
  }
  return out;
}

}  // namespace music
