// The check of an XM file's layout: see module_check.hpp.
#include "xm-analysis/module_check.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "music/loader.hpp"
#include "music/records.hpp"
#include "music/xm_layout.hpp"

namespace xm_analysis {

using namespace music::xm;
using music::MAX_CHANNELS;
using music::MAX_SAMPLE_LENGTH;
using music::MAX_SAMPLES_PER_INSTRUMENT;
using music::SAMPLE_PACKING_ADPCM;

namespace {

// Formats like printf into a 256-byte buffer, so vsnprintf cuts a longer problem line to 255
// characters instead of overrunning.
std::string format(const char* text, ...) {
  char line[256];
  va_list args;
  va_start(args, text);
  std::vsnprintf(line, sizeof line, text, args);
  va_end(args);
  return line;
}

// Holds the file's bytes and the first problem found; every check reads fields and records
// problems through it, so result() always reports the earliest problem in walk order.
class LayoutWalk {
 public:
  LayoutWalk(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  // Little-endian fields; what lies past the end reads as zero, as the
  // loader reads it.
  std::uint32_t u8(std::uint64_t at) const { return at < size_ ? bytes_[at] : 0; }
  // A field that straddles the end keeps its present bytes: with a 70-byte file, u16(69) is
  // bytes[69] with a zero high byte.
  std::uint32_t u16(std::uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
  std::uint32_t u32(std::uint64_t at) const { return u16(at) | u16(at + 2) << 16; }

  // False, with the problem noted, when the `declared` bytes of a part at
  // `at` run past the end of the file.
  bool present(const std::string& part, std::uint64_t at, std::uint64_t declared, const std::string& how = {}) {
    // The message gives what remains from `at` to the end, zero when `at` lies past it: size 100,
    // at 90, declared 20 reads "20 bytes declared, 10 present".
    if (at + declared <= size_) return true;
    const std::uint64_t there = at < size_ ? size_ - at : 0;
    cut_short(format("%s at offset %" PRIu64 ": %" PRIu64 " bytes declared%s, %" PRIu64 " present", part.c_str(), at,
                     declared, how.c_str(), there));
    return false;
  }

  void cut_short(std::string problem) { note(ModuleCheck::Verdict::CUT_SHORT, std::move(problem)); }
  void reject(std::string problem) { note(ModuleCheck::Verdict::REJECTED, std::move(problem)); }
  bool clean() const { return result_.verdict == ModuleCheck::Verdict::WHOLE; }
  ModuleCheck result() const { return result_; }
  std::size_t size() const { return size_; }

 private:
  void note(ModuleCheck::Verdict verdict, std::string problem) {
    if (!clean()) return;  // the first problem explains the rest
    result_.verdict = verdict;
    result_.problem = std::move(problem);
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  ModuleCheck result_;
};

// The header fields the loader checks, in its order; then the header's own
// length. Returns where the first pattern starts. After a problem noted in
// the walk, what any of these checks returns means nothing.
std::uint64_t check_header(LayoutWalk& walk) {
  // The fixed part must be there before any field is read, since missing fields read as zero and
  // would otherwise be reported as a rejected pattern count rather than a short file.
  if (walk.size() < HEADER_FIXED_BYTES) {
    walk.cut_short(format("header at offset 0: at least %" PRIu64 " bytes, %zu present", HEADER_FIXED_BYTES,
                          walk.size()));
    return 0;
  }
  const std::uint32_t song_length = walk.u16(H_SONG_LENGTH);
  // The checks run in the loader's order and only the first problem is kept, so a header with both
  // a zero pattern count and a zero song length names the pattern count.
  if (walk.u16(H_PATTERNS) == 0) walk.reject("pattern count (header offset 70) is 0; must not be 0");
  if (song_length == 0 || song_length > 256)
    walk.reject(format("song length (header offset 64) is %u; must be 1 to 256", song_length));
  const std::uint32_t channels = walk.u8(H_CHANNELS);
  if (channels == 0 || channels > MAX_CHANNELS)
    walk.reject(format("channel count (header offset 68, low byte) is %u; must be 1 to %u", channels, MAX_CHANNELS));
  const std::uint64_t header_size = walk.u32(H_HEADER_SIZE);
  // The header must reach past whichever ends later, 60 plus the header size or the fixed part
  // plus one byte per song-length entry, so a header size too small for those bytes still requires
  // them.
  const std::uint64_t declared = std::max(HEADER_SIZE_BASE + header_size, HEADER_FIXED_BYTES + song_length);
  // After a rejection, present() is not called, so the verdict stays REJECTED rather than becoming
  // CUT_SHORT.
  if (!walk.clean() || !walk.present("header", 0, declared, format(" (60 + header size %" PRIu64 ")", header_size)))
    return 0;
  // Patterns start at 60 plus the header size even when `declared` above was larger: a header size
  // of 276 puts the first pattern at 336.
  return HEADER_SIZE_BASE + header_size;
}

// Returns where the instruments start.
std::uint64_t check_patterns(LayoutWalk& walk, std::uint64_t at) {
  const std::uint32_t count = walk.u16(H_PATTERNS);
  for (std::uint32_t p = 0; p < count; ++p) {
    const std::string part = format("pattern %u", p);
    if (!walk.present(part + " header", at, PATTERN_HEADER_BYTES)) return 0;
    // A header length below the fixed pattern header is raised to it, so a length field of 5 with
    // 100 packed bytes moves the walk on by PATTERN_HEADER_BYTES + 100.
    const std::uint64_t header = std::max<std::uint64_t>(walk.u32(at + P_HEADER_LENGTH), std::uint64_t{PATTERN_HEADER_BYTES});
    const std::uint64_t packed = walk.u16(at + P_PACKED_SIZE);
    if (!walk.present(part, at, header + packed,
                      format(" (header %" PRIu64 " + packed data %" PRIu64 ")", header, packed)))
      return 0;
    at += header + packed;
  }
  return at;
}

// One instrument, its sample headers and its sample data. Returns where the
// next instrument starts.
std::uint64_t check_instrument(LayoutWalk& walk, std::uint32_t number, std::uint64_t at) {
  const std::string part = format("instrument %u", number);
  // The bytes through the sample count must be present before the header size, sample count and
  // sample header size are read.
  if (!walk.present(part + " header", at, INSTRUMENT_COUNT_END)) return 0;
  const std::uint64_t header_size = walk.u32(at + I_HEADER_SIZE);
  const std::uint32_t sample_count = walk.u8(at + I_SAMPLE_COUNT);
  const std::uint64_t sample_header_size = walk.u32(at + I_SAMPLE_HEADER_SIZE);
  // With no samples, only header_size counts: a header size of 29 puts the next instrument 29
  // bytes on, even though the bytes through the sample count must still be present.
  if (sample_count == 0) {
    if (!walk.present(part + " header", at, std::max(header_size, INSTRUMENT_COUNT_END))) return 0;
    return at + header_size;
  }
  if (sample_count > MAX_SAMPLES_PER_INSTRUMENT) {
    walk.reject(format("%s at offset %" PRIu64 ": sample count %u (offset %" PRIu64 "); at most %u", part.c_str(), at,
                       sample_count, at + I_SAMPLE_COUNT, MAX_SAMPLES_PER_INSTRUMENT));
    return 0;
  }
  if (sample_header_size > SAMPLE_HEADER_BYTES) {
    walk.reject(format("%s at offset %" PRIu64 ": sample header size %" PRIu64 " (offset %" PRIu64 "); at most %" PRIu64,
                       part.c_str(), at, sample_header_size, at + I_SAMPLE_HEADER_SIZE, std::uint64_t{SAMPLE_HEADER_BYTES}));
    return 0;
  }
  // With samples, the header must hold at least INSTRUMENT_WITH_SAMPLES_BYTES, yet the walk moves
  // on by header_size alone.
  if (!walk.present(part + " header", at, std::max(header_size, INSTRUMENT_WITH_SAMPLES_BYTES))) return 0;
  at += header_size;
  // All sample headers come first and then all sample data in the same order, so the first loop
  // gathers each data size and the second checks them; the count check above keeps `s` inside this
  // array.
  std::uint64_t data_bytes[MAX_SAMPLES_PER_INSTRUMENT] = {};
  for (std::uint32_t s = 0; s < sample_count; ++s) {
    const std::string sample = format("%s sample %u", part.c_str(), s);
    if (!walk.present(sample + " header", at, sample_header_size)) return 0;
    // Bytes beyond a short sample header read as zero.
    const auto byte = [&](std::uint64_t offset) { return offset < sample_header_size ? walk.u8(at + offset) : 0; };
    const std::uint32_t length_field = byte(S_LENGTH) | byte(S_LENGTH + 1) << 8 | byte(S_LENGTH + 2) << 16 | byte(S_LENGTH + 3) << 24;
    const std::uint32_t type = byte(S_TYPE);
    const std::uint32_t packing = byte(S_PACKING);
    const bool is_16bit = (type & S_TYPE_16BIT) != 0;
    // A 16-bit sample's length field counts bytes: 1001 gives 500 samples, and the data check then
    // expects 1000 bytes.
    const std::uint64_t length = is_16bit ? length_field >> 1 : length_field;
    if (length > MAX_SAMPLE_LENGTH) {
      walk.reject(format("%s header at offset %" PRIu64 ": length %" PRIu64 " samples; at most %u", sample.c_str(), at,
                         length, MAX_SAMPLE_LENGTH));
      return 0;
    }
    // Packing is tested before bit width, so packed data is one table plus one nibble per sample
    // rounded up (5 samples take the table plus 3 bytes) whatever the type says.
    data_bytes[s] = packing == SAMPLE_PACKING_ADPCM ? PACKED_4BIT_TABLE_BYTES + (length + 1) / 2
                                                     : (is_16bit ? 2 * length : length);
    at += sample_header_size;
  }
  for (std::uint32_t s = 0; s < sample_count; ++s) {
    if (!walk.present(format("%s sample %u data", part.c_str(), s), at, data_bytes[s])) return 0;
    at += data_bytes[s];
  }
  return at;
}

}  // namespace

// Instrument messages count from 1, and each step runs only while the walk is clean, so the offset
// 0 returned after a problem is never used.
ModuleCheck check_module(const std::uint8_t* bytes, std::size_t size) {
  LayoutWalk walk(bytes, size);
  std::uint64_t at = check_header(walk);
  if (walk.clean()) at = check_patterns(walk, at);
  const std::uint32_t instruments = walk.u8(H_INSTRUMENTS);
  for (std::uint32_t i = 1; walk.clean() && i <= instruments; ++i) at = check_instrument(walk, i, at);
  return walk.result();
}

}  // namespace xm_analysis
