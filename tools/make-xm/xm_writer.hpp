// xmwriter: builds XM module files for tests and fixtures.
//
// `Module` describes a module in the terms of the file format; `write_xm`
// lays it out byte by byte. Every length and count field that a loader
// checks can be overridden, so broken and hostile files can be described as
// easily as good ones: an override changes only the field written, while the
// bytes that follow are laid out as the override says (an instrument header
// size of 29 makes the instrument take 29 bytes in the file).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xmwriter {

struct Cell {
  std::uint8_t note = 0;  // 0 none, 1..96 (C-0 = 1), 97 key off
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;  // the volume column byte as stored
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
  bool empty() const { return (note | instrument | volume | effect | param) == 0; }
};

struct Pattern {
  std::uint32_t rows = 64;                  // written as 16 bits
  std::vector<Cell> cells;                  // rows x channels, row by row (missing: empty)
  std::uint32_t header_length = 9;          // bytes the pattern header takes in the file
  std::uint8_t packing_type = 0;
  bool unpacked = false;                    // write every cell as its five bytes
  std::optional<std::uint16_t> packed_size; // field value; default: the data's size
  std::optional<std::vector<std::uint8_t>> raw_data;  // written instead of the cells
};

struct EnvelopePoint {
  std::uint16_t tick = 0;
  std::uint16_t value = 0;
};

struct Envelope {
  std::vector<EnvelopePoint> points;  // at most 12 are written
  int sustain = -1;                   // point index, -1 none
  int loop_start = -1;                // point index, -1 no loop
  int loop_end = -1;
  bool on = true;                     // with points: the on bit
  std::optional<std::uint8_t> type;   // raw type byte instead of the bits above
  std::optional<std::uint8_t> count;  // raw point count instead of points.size()
};

struct Sample {
  std::string name;
  std::vector<std::int32_t> values;  // in the sample's own units (8 or 16 bits)
  bool is_16bit = false;
  std::uint8_t loop_kind = 0;        // 0 none, 1 forward, 2 ping-pong
  std::uint32_t loop_start = 0;      // samples
  std::uint32_t loop_length = 0;     // samples
  std::uint8_t volume = 64;
  std::int8_t finetune = 0;
  std::uint8_t panning = 128;
  std::int8_t relative_note = 0;
  bool adpcm = false;                // store as 4-bit table-packed data (8-bit only)
  std::array<std::int8_t, 16> adpcm_table = {0, 1, 2, 4, 8, 16, 32, 64,
                                             -1, -2, -4, -8, -16, -32, -64, -128};
  // Raw overrides of the sample header's fields and data.
  std::optional<std::uint32_t> length_bytes;
  std::optional<std::uint32_t> loop_start_bytes;
  std::optional<std::uint32_t> loop_length_bytes;
  std::optional<std::uint8_t> type;
  std::optional<std::uint8_t> reserved;
  std::optional<std::vector<std::uint8_t>> raw_data;
};

struct Instrument {
  std::string name;
  std::uint8_t type = 0;
  std::vector<Sample> samples;
  std::array<std::uint8_t, 96> sample_map{};
  Envelope volume_envelope;
  Envelope panning_envelope;
  std::uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
  std::uint16_t fadeout = 0;  // as stored in the file
  // Bytes the header takes in the file; default 263 with samples, 33 without.
  std::optional<std::uint32_t> header_size;
  std::optional<std::uint32_t> sample_header_size;  // bytes per sample header; default 40
  std::optional<std::uint16_t> sample_count;        // field value; default samples.size()
};

struct Module {
  std::string name;  // at most 20 bytes are written
  std::string tracker = "make-xm";
  std::uint16_t channels = 4;
  std::uint16_t speed = 6;
  std::uint16_t bpm = 125;
  std::uint16_t flags = 1;  // bit 0: linear frequency table
  std::uint16_t restart = 0;
  std::vector<std::uint8_t> orders = {0};
  std::vector<Pattern> patterns;  // the header's count is patterns.size() unless overridden
  std::vector<Instrument> instruments;
  // Raw overrides of header fields.
  std::optional<std::uint32_t> header_size;  // default 276; the header takes 60 + this
  std::optional<std::uint16_t> channel_field;
  std::optional<std::uint16_t> pattern_count;
  std::optional<std::uint16_t> instrument_count;
  std::optional<std::uint16_t> song_length;
  std::uint16_t version = 0x0104;
  std::vector<std::uint8_t> tail;           // raw bytes after everything
  std::optional<std::size_t> truncate;      // cut the file to this many bytes
  // Raw bytes written over the finished file at the given offsets (the file
  // grows with zeros when an offset lies past its end).
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> pokes;
};

// The module as an XM file.
std::vector<std::uint8_t> write_xm(const Module& module);

// The bytes of one pattern's packed cells as the writer stores them.
std::vector<std::uint8_t> pack_cells(const Pattern& pattern, std::uint32_t channels);

// The 4-bit table-packed form of 8-bit values (lossy: each value becomes the
// nearest the table reaches); `decoded` receives what a decoder gets back.
std::vector<std::uint8_t> adpcm_encode(const std::vector<std::int32_t>& values,
                                       const std::array<std::int8_t, 16>& table,
                                       std::vector<std::int32_t>* decoded = nullptr);

}  // namespace xmwriter
