// Lays out an XM file from a Module, field by field, little-endian.
#include "xm_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace xmwriter {

namespace {

// A growing byte buffer in which every multi-byte value is built from u8 calls, low byte first.
class Out {
 public:
  void u8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint32_t v) { u8(v); u8(v >> 8); }
  // Example: u32(0x12345678) appends 78 56 34 12; u8 keeps only the low 8 bits.
  void u32(std::uint32_t v) { u16(v); u16(v >> 16); }
  void text(const std::string& s, std::size_t width) {
    // Longer strings are cut and shorter ones padded with zero bytes, so exactly width bytes are
    // written.
    for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
  }
  void append(const std::vector<std::uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
  // Makes the block that began at `start` exactly `size` bytes long.
  void fit(std::size_t start, std::size_t size) {
    // Sizes above 2^24 throw rather than allocate. The resize can also shrink the buffer, cutting
    // fields already written in the block.
    if (size > (std::size_t{1} << 24))
      throw std::invalid_argument("a block of " + std::to_string(size) + " bytes; set huge fields with poke");
    bytes.resize(start + size, 0);
  }
  std::size_t size() const { return bytes.size(); }
  std::vector<std::uint8_t> bytes;
};

// An explicit type wins. Otherwise the type is 0 when the envelope is off or has no points; else
// bit 0 is set, plus bit 1 for sustain and bit 2 for loop, so a sustain without a loop gives 3.
std::uint8_t envelope_type(const Envelope& e) {
  if (e.type) return *e.type;
  if (e.points.empty() || !e.on) return 0;
  std::uint8_t type = 1;
  if (e.sustain >= 0) type |= 2;
  if (e.loop_start >= 0) type |= 4;
  return type;
}

void write_envelope_points(Out& out, const Envelope& e) {
  // Always writes 12 tick/value pairs, 48 bytes, padding with default points.
  for (std::size_t i = 0; i < 12; ++i) {
    EnvelopePoint p = i < e.points.size() ? e.points[i] : EnvelopePoint{};
    out.u16(p.tick);
    out.u16(p.value);
  }
}

std::uint8_t point_count(const Envelope& e) {
  // An explicit count wins, so the stored count may differ from the points written.
  return e.count ? *e.count : static_cast<std::uint8_t>(std::min<std::size_t>(e.points.size(), 12));
}

// Negative indices are written as 0.
std::uint8_t index_or_zero(int index) { return index < 0 ? 0 : static_cast<std::uint8_t>(index); }

std::uint32_t sample_bytes_per_value(const Sample& s) { return s.is_16bit ? 2 : 1; }

// The data bytes of a sample as stored: delta-coded values, or the packed form.
std::vector<std::uint8_t> sample_data(const Sample& s) {
  // Raw data is stored as given, bypassing both encodings.
  if (s.raw_data) return *s.raw_data;
  std::vector<std::uint8_t> data;
  if (s.adpcm) {
    // Packed layout: the 16 table bytes first, then the packed nibbles.
    data.assign(s.adpcm_table.begin(), s.adpcm_table.end());
    auto packed = adpcm_encode(s.values, s.adpcm_table);
    data.insert(data.end(), packed.begin(), packed.end());
    return data;
  }
  // Delta coding: values 10, 12, 5 are stored as 10, 2, -7, i.e. 0A 02 F9. For 16-bit, each delta
  // is written low byte then high.
  std::int32_t previous = 0;
  for (std::int32_t v : s.values) {
    std::int32_t delta = v - previous;
    previous = v;
    data.push_back(static_cast<std::uint8_t>(delta));
    if (s.is_16bit) data.push_back(static_cast<std::uint8_t>(delta >> 8));
  }
  return data;
}

void write_sample_header(Out& out, const Sample& s, std::uint32_t header_size) {
  const std::size_t start = out.size();
  const std::uint32_t unit = sample_bytes_per_value(s);
  // Lengths and loop positions are in bytes, so 100 16-bit values give a length of 200.
  out.u32(s.length_bytes ? *s.length_bytes : static_cast<std::uint32_t>(s.values.size()) * unit);
  out.u32(s.loop_start_bytes ? *s.loop_start_bytes : s.loop_start * unit);
  out.u32(s.loop_length_bytes ? *s.loop_length_bytes : s.loop_length * unit);
  out.u8(s.volume);
  out.u8(static_cast<std::uint8_t>(s.finetune));
  // Unless type is given, the loop kind goes in bits 0-1 and 0x10 marks 16-bit data.
  out.u8(s.type ? *s.type : (s.loop_kind & 3) | (s.is_16bit ? 0x10 : 0));
  out.u8(s.panning);
  out.u8(static_cast<std::uint8_t>(s.relative_note));
  // Unless reserved is given, packed samples are marked with 0xAD.
  out.u8(s.reserved ? *s.reserved : (s.adpcm ? 0xAD : 0));
  out.text(s.name, 22);
  // The fields come to 40 bytes, and fit pads or cuts them to header_size.
  out.fit(start, header_size);
}

void write_instrument(Out& out, const Instrument& in) {
  const std::size_t start = out.size();
  const bool with_samples = !in.samples.empty();
  // The fields through the sample header size end at byte 33, so 33 keeps exactly those. The full
  // set ends at 241, and 263 adds 22 zero bytes.
  const std::uint32_t header_size = in.header_size ? *in.header_size : (with_samples ? 263 : 33);
  const std::uint32_t sample_header_size = in.sample_header_size ? *in.sample_header_size : 40;
  out.u32(header_size);
  out.text(in.name, 22);
  out.u8(in.type);
  out.u16(in.sample_count ? *in.sample_count : static_cast<std::uint32_t>(in.samples.size()));
  out.u32(sample_header_size);
  for (std::uint8_t s : in.sample_map) out.u8(s);
  write_envelope_points(out, in.volume_envelope);
  write_envelope_points(out, in.panning_envelope);
  out.u8(point_count(in.volume_envelope));
  out.u8(point_count(in.panning_envelope));
  out.u8(index_or_zero(in.volume_envelope.sustain));
  out.u8(index_or_zero(in.volume_envelope.loop_start));
  out.u8(index_or_zero(in.volume_envelope.loop_end));
  out.u8(index_or_zero(in.panning_envelope.sustain));
  out.u8(index_or_zero(in.panning_envelope.loop_start));
  out.u8(index_or_zero(in.panning_envelope.loop_end));
  out.u8(envelope_type(in.volume_envelope));
  out.u8(envelope_type(in.panning_envelope));
  out.u8(in.vibrato_type);
  out.u8(in.vibrato_sweep);
  out.u8(in.vibrato_depth);
  out.u8(in.vibrato_rate);
  out.u16(in.fadeout);
  out.fit(start, header_size);
  // All sample headers come first, then all sample data, both in the same order.
  for (const Sample& s : in.samples) write_sample_header(out, s, sample_header_size);
  for (const Sample& s : in.samples) out.append(sample_data(s));
}

}  // namespace

std::vector<std::uint8_t> pack_cells(const Pattern& pattern, std::uint32_t channels) {
  std::vector<std::uint8_t> data;
  // Cells beyond pattern.cells count as empty, so a short grid packs as blank cells.
  const std::size_t count = static_cast<std::size_t>(pattern.rows) * channels;
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    const Cell c = i < pattern.cells.size() ? pattern.cells[i] : Cell{};
    any = any || !c.empty();
    const std::uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
    std::uint8_t mask = 0;
    // Bit f is set when field f is nonzero: note 1, instrument 2, volume 4, effect 8, param 16.
    for (int f = 0; f < 5; ++f) mask |= fields[f] != 0 ? (1 << f) : 0;
    // A full cell is 5 raw bytes, one fewer than packed. Note 49 with instrument 1 alone packs as
    // 83 31 01, and an empty cell packs as 80.
    if (pattern.unpacked || (mask == 0x1F && c.note < 0x80)) {
      data.insert(data.end(), fields, fields + 5);
    } else {
      data.push_back(0x80 | mask);
      for (int f = 0; f < 5; ++f)
        if (fields[f] != 0) data.push_back(fields[f]);
    }
  }
  // A pattern without a single note is stored without data, as trackers do.
  if (!any && !pattern.unpacked) data.clear();
  return data;
}

std::vector<std::uint8_t> adpcm_encode(const std::vector<std::int32_t>& values,
                                       const std::array<std::int8_t, 16>& table,
                                       std::vector<std::int32_t>* decoded) {
  // Two values per byte, so 5 values take 3 bytes.
  std::vector<std::uint8_t> packed((values.size() + 1) / 2, 0);
  std::int8_t running = 0;
  if (decoded) decoded->clear();
  for (std::size_t i = 0; i < values.size(); ++i) {
    int best = 0;
    int best_error = 1 << 30;
    // Greedy choice of the step bringing the running value nearest the target, with ties going to
    // the lowest index. The running sum wraps as a signed byte.
    for (int k = 0; k < 16; ++k) {
      const auto next = static_cast<std::int8_t>(running + table[k]);
      const int error = std::abs(next - values[i]);
      if (error < best_error) best = k, best_error = error;
    }
    running = static_cast<std::int8_t>(running + table[best]);
    if (decoded) decoded->push_back(running);
    // Even indices fill the low nibble and odd indices the high nibble.
    packed[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? best : best << 4);
  }
  return packed;
}

std::vector<std::uint8_t> write_xm(const Module& m) {
  Out out;
  // The fixed opening of 17 + 20 + 1 + 20 + 2 = 60 bytes comes before the header size field.
  out.text("Extended Module: ", 17);
  out.text(m.name, 20);
  out.u8(0x1A);
  out.text(m.tracker, 20);
  out.u16(m.version);
  const std::size_t header_start = out.size();
  // The default of 276 covers the 4-byte size, eight 16-bit fields and 256 order bytes.
  const std::uint32_t header_size = m.header_size ? *m.header_size : 276;
  if (m.orders.size() > 256) throw std::invalid_argument("more than 256 orders");
  out.u32(header_size);
  out.u16(m.song_length ? *m.song_length : static_cast<std::uint32_t>(m.orders.size()));
  out.u16(m.restart);
  out.u16(m.channel_field ? *m.channel_field : m.channels);
  out.u16(m.pattern_count ? *m.pattern_count : static_cast<std::uint32_t>(m.patterns.size()));
  out.u16(m.instrument_count ? *m.instrument_count
                             : static_cast<std::uint32_t>(m.instruments.size()));
  out.u16(m.flags);
  out.u16(m.speed);
  out.u16(m.bpm);
  // Orders are padded with zeros to 256 entries.
  for (std::size_t i = 0; i < 256; ++i) out.u8(i < m.orders.size() ? m.orders[i] : 0);
  out.fit(header_start, header_size);

  for (const Pattern& p : m.patterns) {
    const std::size_t start = out.size();
    // Raw data replaces the packed cells, and packed_size defaults to the data's length.
    std::vector<std::uint8_t> data = p.raw_data ? *p.raw_data : pack_cells(p, m.channels);
    out.u32(p.header_length);
    out.u8(p.packing_type);
    out.u16(p.rows);
    out.u16(p.packed_size ? *p.packed_size : static_cast<std::uint32_t>(data.size()));
    // Nine header bytes are written, then fitted to header_length.
    out.fit(start, p.header_length);
    out.append(data);
  }
  for (const Instrument& in : m.instruments) write_instrument(out, in);
  out.append(m.tail);
  // truncate only ever shortens the output.
  if (m.truncate && *m.truncate < out.bytes.size()) out.bytes.resize(*m.truncate);
  // Pokes go last, in order, so they overwrite the final bytes, extending with zeros past the end
  // when needed.
  for (const auto& [offset, bytes] : m.pokes) {
    if (out.bytes.size() < offset + bytes.size()) out.bytes.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), out.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return out.bytes;
}

}  // namespace xmwriter
