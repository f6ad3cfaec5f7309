// The XM loader: one sequential pass over the module, building the song
// state, the unpacked patterns, the instruments and their decoded samples.
//
// The file is untrusted. Every count that sizes a table is checked or
// bounded, every size is computed in 64 bits, reads that come up short read
// zeros, and the module heap's ceiling stops a small file from claiming
// huge amounts of memory.
#include "music/loader.hpp"

#include <algorithm>
#include <cstring>

#include "music/xm_layout.hpp"
#include "music/xm_reader.hpp"

namespace music {

namespace {

using namespace xm;

void clean_title(const std::uint8_t* name, TitleBuffer& title) {
  std::memset(title.text, 0, sizeof title.text);
  std::size_t length = 0;
  // Control bytes and bytes from 0x80 up are left out; at most 20 remain,
  // followed by at least four zero bytes.
  for (std::size_t i = 0; i < 20; ++i)
    if (name[i] >= 0x20 && name[i] < 0x80) title.text[length++] = static_cast<char>(name[i]);
}

// Unpacks a pattern's cells from at most packed_size bytes; cells past them
// stay empty.
void unpack_cells(ByteReader packed, PatternCell* cells, std::size_t count, std::uint8_t instrument_count) {
  for (std::size_t i = 0; i < count && !packed.exhausted(); ++i) {
    PatternCell& cell = cells[i];
    const std::uint8_t lead = packed.next_u8();
    if (lead & 0x80) {
      if (lead & 0x01) cell.note = packed.next_u8();
      if (lead & 0x02) cell.instrument = packed.next_u8();
      if (lead & 0x04) cell.volume = packed.next_u8();
      if (lead & 0x08) cell.effect = packed.next_u8();
      if (lead & 0x10) cell.param = packed.next_u8();
    } else {
      cell.note = lead;
      cell.instrument = packed.next_u8();
      cell.volume = packed.next_u8();
      cell.effect = packed.next_u8();
      cell.param = packed.next_u8();
    }
    if (cell.instrument > instrument_count) cell.instrument = 0;
  }
}

// Reads the patterns the header declares, then creates the missing ones
// that the order table names.
bool load_patterns(ModuleSource& source, ModuleHeap& heap, SongState& song, std::uint16_t declared) {
  const std::uint8_t instrument_count = static_cast<std::uint8_t>(song.instrument_count);
  // Packed data is at most 65535 bytes: one reusable buffer.
  auto* packed = heap.allocate_array<std::uint8_t>(0xFFFF);
  if (packed == nullptr) return false;
  for (std::uint32_t p = 0; p < declared; ++p) {
    std::uint8_t header[PATTERN_HEADER_BYTES];
    source.read(header, sizeof header);
    const ByteReader h(header, sizeof header);
    // The packed data follows the header at the header's own length, but
    // never inside the header's nine bytes: a length below 9 would read
    // them again as cells and shift everything after.
    const std::uint32_t header_length = std::max(h.u32(P_HEADER_LENGTH), PATTERN_HEADER_BYTES);
    PatternRecord& pattern = song.pattern_table[p];
    pattern.rows = h.u16(P_ROWS);
    pattern.packed_size = h.u16(P_PACKED_SIZE);
    source.seek(static_cast<std::int64_t>(header_length) - PATTERN_HEADER_BYTES, SeekOrigin::current);
    const std::size_t count = static_cast<std::size_t>(pattern.rows) * song.channel_count;
    pattern.cells = heap.allocate_array<PatternCell>(count);
    if (pattern.cells == nullptr) return false;
    if (pattern.packed_size == 0) continue;
    // One read of exactly packed_size bytes: the next pattern starts right
    // after them, however many the cells actually used.
    source.read(packed, pattern.packed_size);
    unpack_cells(ByteReader(packed, pattern.packed_size), pattern.cells, count, instrument_count);
  }
  for (std::uint32_t p = declared; p < song.pattern_count; ++p) {
    PatternRecord& pattern = song.pattern_table[p];
    pattern.rows = EMPTY_PATTERN_ROWS;
    pattern.packed_size = 0;
    pattern.cells = heap.allocate_array<PatternCell>(std::size_t{EMPTY_PATTERN_ROWS} * song.channel_count);
    if (pattern.cells == nullptr) return false;
  }
  return true;
}

// An envelope as stored, made safe: at most 12 points, values within 0..64,
// a sustain or loop whose point does not exist switched off, and no
// envelope at all with fewer than 2 points.
void normalise_envelope(EnvelopePoint* points, std::uint8_t& count, std::uint8_t sustain,
                        std::uint8_t loop_start, std::uint8_t loop_end, std::uint8_t& type) {
  count = std::min<std::uint8_t>(count, ENVELOPE_POINTS);
  for (std::uint32_t i = 0; i < ENVELOPE_POINTS; ++i) points[i].value = std::min<std::uint16_t>(points[i].value, 64);
  if (sustain >= count) type &= ~ENVELOPE_SUSTAIN;
  if (loop_start >= count || loop_end >= count) type &= ~ENVELOPE_LOOP;
  if (count < 2) type = 0;
}

void read_instrument_body(const std::uint8_t* body, InstrumentRecord& in) {
  const ByteReader r(body, INSTRUMENT_BODY_BYTES);
  std::memcpy(in.sample_map, body, NOTE_COUNT);
  // Each envelope point: its position in ticks, then its value.
  for (std::uint32_t i = 0; i < ENVELOPE_POINTS; ++i) {
    const std::size_t volume_point = I_VOLUME_ENVELOPE + I_ENVELOPE_POINT_BYTES * i;
    const std::size_t panning_point = I_PANNING_ENVELOPE + I_ENVELOPE_POINT_BYTES * i;
    in.volume_envelope[i] = {r.u16(volume_point), r.u16(volume_point + 2)};
    in.panning_envelope[i] = {r.u16(panning_point), r.u16(panning_point + 2)};
  }
  in.volume_points = r.u8(I_VOLUME_POINTS);
  in.panning_points = r.u8(I_PANNING_POINTS);
  in.volume_sustain = r.u8(I_VOLUME_SUSTAIN);
  in.volume_loop_start = r.u8(I_VOLUME_LOOP_START);
  in.volume_loop_end = r.u8(I_VOLUME_LOOP_END);
  in.panning_sustain = r.u8(I_PANNING_SUSTAIN);
  in.panning_loop_start = r.u8(I_PANNING_LOOP_START);
  in.panning_loop_end = r.u8(I_PANNING_LOOP_END);
  in.volume_type = r.u8(I_VOLUME_TYPE);
  in.panning_type = r.u8(I_PANNING_TYPE);
  in.vibrato_type = r.u8(I_VIBRATO_TYPE);
  in.vibrato_sweep = r.u8(I_VIBRATO_SWEEP);
  in.vibrato_depth = r.u8(I_VIBRATO_DEPTH);
  in.vibrato_rate = r.u8(I_VIBRATO_RATE);
  in.fadeout = r.u16(I_FADEOUT);
}

// A sample header as stored, with its loop normalised; null when the module
// must be rejected.
SampleRecord* read_sample_header(ModuleSource& source, ModuleHeap& heap, std::uint32_t header_size) {
  std::uint8_t header[SAMPLE_HEADER_BYTES] = {};
  // A header shorter than 40 bytes: the fields beyond it are zero.
  source.read(header, header_size);
  const ByteReader r(header, sizeof header);
  std::uint32_t length = r.u32(S_LENGTH);
  std::uint32_t loop_start = r.u32(S_LOOP_START);
  std::uint32_t loop_length = r.u32(S_LOOP_LENGTH);
  const std::uint8_t type = r.u8(S_TYPE);
  const bool is_16bit = (type & S_TYPE_16BIT) != 0;
  if (is_16bit) {
    length >>= 1;
    loop_start >>= 1;
    loop_length >>= 1;
  }
  if (length > MAX_SAMPLE_LENGTH) return nullptr;
  if (loop_start >= length) loop_start = length;
  if (loop_length > length - loop_start) loop_length = length - loop_start;
  std::uint8_t loop_kind = type & 3;
  if (loop_kind == LOOP_NONE || loop_length == 0) {
    loop_kind = LOOP_NONE;
    loop_start = 0;
    loop_length = length;
  }
  // The record and its data in one block: length values and three spare.
  const std::size_t data_bytes = (std::size_t{length} + SAMPLE_SPARE_VALUES) * sizeof(std::int16_t);
  auto* block = static_cast<std::uint8_t*>(heap.allocate(sizeof(SampleRecord) + data_bytes));
  if (block == nullptr) return nullptr;
  auto* sample = reinterpret_cast<SampleRecord*>(block);
  sample->length = length;
  sample->loop_start = loop_start;
  sample->loop_length = loop_length;
  sample->volume = r.u8(S_VOLUME);
  sample->finetune = static_cast<std::int8_t>(r.u8(S_FINETUNE));
  sample->is_16bit = is_16bit ? 1 : 0;
  sample->panning = r.u8(S_PANNING);
  sample->relative_note = static_cast<std::int8_t>(r.u8(S_RELATIVE_NOTE));
  sample->packing = r.u8(S_PACKING);
  sample->loop_kind = loop_kind;
  sample->data = reinterpret_cast<std::int16_t*>(block + sizeof(SampleRecord));
  return sample;
}

// 4-bit table-packed data: a table of 16 signed deltas, then two samples a
// byte, low nibble first. The packed bytes are read into the tail of the
// sample's own data block and decoded forward: decoding byte k writes bytes
// 4k..4k+3, which stay below the bytes not yet read.
void read_packed_4bit(ModuleSource& source, SampleRecord& s) {
  std::int8_t table[16];
  source.read(table, sizeof table);
  const std::uint32_t packed_count = (s.length + 1) / 2;
  auto* bytes = reinterpret_cast<std::uint8_t*>(s.data);
  const std::size_t block_bytes = (std::size_t{s.length} + SAMPLE_SPARE_VALUES) * 2;
  const std::size_t tail = block_bytes - packed_count;
  source.read(bytes + tail, packed_count);
  std::int8_t running = 0;
  for (std::uint32_t k = 0; k < packed_count; ++k) {
    const std::uint8_t b = bytes[tail + k];
    running = static_cast<std::int8_t>(running + table[b & 0x0F]);
    s.data[2 * k] = static_cast<std::int16_t>(running * 256);
    running = static_cast<std::int8_t>(running + table[b >> 4]);
    s.data[2 * k + 1] = static_cast<std::int16_t>(running * 256);
  }
  // An odd length decoded one value into the first spare value; the bytes
  // read stayed in the tail: the spare values start as 0 again.
  for (std::uint32_t i = s.length; i < s.length + SAMPLE_SPARE_VALUES; ++i) s.data[i] = 0;
}

void read_plain(ModuleSource& source, SampleRecord& s) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(s.data);
  if (s.is_16bit) {
    source.read(bytes, s.length * 2);
    for (std::uint32_t i = 0; i < s.length; ++i)
      s.data[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  } else {
    // 8-bit values into the high half; widened from the end so that no
    // byte is overwritten before it is read.
    source.read(bytes, s.length);
    for (std::uint32_t i = s.length; i-- > 0;)
      s.data[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i]) << 8);
  }
  // Undo the delta coding: a running 16-bit sum, wrapping.
  std::uint16_t sum = 0;
  for (std::uint32_t i = 0; i < s.length; ++i) {
    sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(s.data[i]));
    s.data[i] = static_cast<std::int16_t>(sum);
  }
}

// The value after the loop that the mixer's interpolation reads when it
// stands on the loop's last sample.
void set_guard_value(SampleRecord& s) {
  const std::uint32_t end = s.loop_start + s.loop_length;
  switch (s.loop_kind) {
    case LOOP_FORWARD: s.data[end] = s.data[s.loop_start]; break;
    case LOOP_PINGPONG: s.data[end] = s.data[end - 1]; break;
    default:
      // Without a loop the voice ends at `length`: it fades toward 0.
      s.data[s.length] = 0;
      break;
  }
}

bool load_instrument(ModuleSource& source, ModuleHeap& heap, InstrumentRecord& in) {
  std::uint8_t head[INSTRUMENT_HEAD_BYTES];
  source.read(head, sizeof head);
  const ByteReader h(head, sizeof head);
  const std::uint32_t header_size = h.u32(I_HEADER_SIZE);
  const std::uint8_t sample_count = h.u8(I_SAMPLE_COUNT);
  const std::uint32_t sample_header_size = h.u32(I_SAMPLE_HEADER_SIZE);
  std::int64_t header_read = INSTRUMENT_HEAD_BYTES;
  if (sample_count != 0) {
    if (sample_header_size > SAMPLE_HEADER_BYTES || sample_count > MAX_SAMPLES_PER_INSTRUMENT) return false;
    std::uint8_t body[INSTRUMENT_BODY_BYTES];
    source.read(body, sizeof body);
    read_instrument_body(body, in);
    header_read += INSTRUMENT_BODY_BYTES;
  }
  // The rest of the header is skipped; a header shorter than what was read
  // (29 bytes without samples) seeks back.
  source.seek(static_cast<std::int64_t>(header_size) - header_read, SeekOrigin::current);
  in.fadeout = static_cast<std::uint16_t>(std::min<std::uint32_t>(in.fadeout * 2u, 0xFFFF));
  normalise_envelope(in.volume_envelope, in.volume_points, in.volume_sustain, in.volume_loop_start,
                     in.volume_loop_end, in.volume_type);
  normalise_envelope(in.panning_envelope, in.panning_points, in.panning_sustain, in.panning_loop_start,
                     in.panning_loop_end, in.panning_type);
  for (std::uint32_t i = 0; i < sample_count; ++i) {
    in.samples[i] = read_sample_header(source, heap, sample_header_size);
    if (in.samples[i] == nullptr) return false;
  }
  for (std::uint32_t i = 0; i < sample_count; ++i) {
    SampleRecord& s = *in.samples[i];
    if (s.packing == SAMPLE_PACKING_ADPCM) read_packed_4bit(source, s);
    else read_plain(source, s);
    if (s.length != 0) set_guard_value(s);
  }
  return true;
}

}  // namespace

bool load_module(ModuleSource& source, ModuleHeap& heap, SongState& song, TitleBuffer& title) {
  // Everything not read below starts at 0: playback begins at order 0, row 0
  // (pending_order and pending_row), at tick 0 and song time 0.
  song = SongState{};
  std::uint8_t header[HEADER_BYTES];
  source.read(header, sizeof header);
  const ByteReader h(header, sizeof header);
  source.seek(std::int64_t{H_HEADER_SIZE} + h.u32(H_HEADER_SIZE), SeekOrigin::start);
  clean_title(header + H_NAME, title);

  const std::uint16_t declared_patterns = h.u16(H_PATTERNS);
  song.song_length = h.u16(H_SONG_LENGTH);
  if (declared_patterns == 0 || song.song_length == 0 || song.song_length > 256) return false;

  std::memcpy(song.order_table, header + H_ORDERS, sizeof song.order_table);
  const std::uint8_t highest = *std::max_element(song.order_table, song.order_table + song.song_length);
  song.pattern_count = std::max<std::uint16_t>(declared_patterns, highest + 1);

  // Only the channel field's low byte counts channels. The field fills two
  // bytes side by side in the song record, the channel count and the Hxy
  // memory, so its high byte (0 unless the field is 256 or more) is where
  // that memory starts: in such a module an H00 before any other Hxy slides
  // by it.
  const std::uint16_t channel_field = h.u16(H_CHANNELS);
  song.header_channels = static_cast<std::uint8_t>(channel_field);
  song.global_slide_memory = static_cast<std::uint8_t>(channel_field >> 8);
  song.channel_count = song.header_channels;
  if (song.channel_count == 0 || song.channel_count > MAX_CHANNELS) return false;

  song.restart_order = h.u16(H_RESTART);
  song.instrument_count = h.u16(H_INSTRUMENTS);
  song.song_flags = h.u16(H_FLAGS);
  song.default_speed = h.u16(H_SPEED);
  song.default_bpm = std::min<std::uint16_t>(h.u16(H_BPM), MAX_BPM);
  const std::uint8_t instrument_count = static_cast<std::uint8_t>(song.instrument_count);

  song.voices = heap.allocate_array<VoiceRecord>(2 * song.channel_count);
  song.channels = heap.allocate_array<ChannelRecord>(song.channel_count);
  song.pattern_table = heap.allocate_array<PatternRecord>(song.pattern_count);
  song.instruments = heap.allocate_array<InstrumentRecord>(instrument_count);
  if (!song.voices || !song.channels || !song.pattern_table || !song.instruments) return false;
  for (std::uint32_t c = 0; c < song.channel_count; ++c) {
    song.voices[2 * c].step = FIXED_ONE;  // one source sample per output frame
    song.channels[c].voice = &song.voices[2 * c];
  }
  set_tempo(song, song.default_bpm);
  song.global_volume = 64;
  song.speed = song.default_speed;

  if (!load_patterns(source, heap, song, declared_patterns)) return false;

  for (std::uint32_t i = 0; i < instrument_count; ++i)
    if (!load_instrument(source, heap, song.instruments[i])) return false;
  return true;
}

}  // namespace music
