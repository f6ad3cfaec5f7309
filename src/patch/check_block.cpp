/*
 * Writes and reads a fixed-size text block that records the size and CRC-32 of an original and a
 * modified file, sealed by a CRC-32 of its own leading bytes. Writer fills fixed-width fields at
 * constant offsets. parse_check_block checks the literal text at those offsets, decodes the digits
 * and compares the block's CRC. check_block_after finds the block at the file's end, or before a
 * certificate table and its up-to-seven zero alignment bytes. measure_file streams a file to get
 * the size and CRC that such a block records.
 */
#include "patch/check_block.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "patch/crc32.hpp"
#include "patch/signed_image.hpp"

namespace patch {
namespace {

constexpr char MARKER[] = "\n#ips-check/1 original ";
constexpr char MODIFIED[] = " modified ";
constexpr char CRC[] = " crc ";
constexpr std::size_t SIZE_DIGITS = 20;
constexpr std::size_t CRC_DIGITS = 8;

constexpr std::size_t length(const char* s) { return std::char_traits<char>::length(s); }

// Where each field starts in the block.
constexpr std::size_t ORIGINAL_SIZE_AT = length(MARKER);
// The layout is: marker, 20 decimal digits, space, 8 hex digits, " modified ", 20 digits, space, 8
// hex digits, " crc ", 8 hex digits, newline. The static_assert ties this to CHECK_BLOCK_SIZE.
constexpr std::size_t ORIGINAL_CRC_AT = ORIGINAL_SIZE_AT + SIZE_DIGITS + 1;
constexpr std::size_t MODIFIED_AT = ORIGINAL_CRC_AT + CRC_DIGITS;
constexpr std::size_t MODIFIED_SIZE_AT = MODIFIED_AT + length(MODIFIED);
constexpr std::size_t MODIFIED_CRC_AT = MODIFIED_SIZE_AT + SIZE_DIGITS + 1;
constexpr std::size_t CRC_AT = MODIFIED_CRC_AT + CRC_DIGITS;
constexpr std::size_t BLOCK_CRC_AT = CRC_AT + length(CRC);
static_assert(BLOCK_CRC_AT + CRC_DIGITS + 1 == CHECK_BLOCK_SIZE);

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Signing tools start the certificate table on an eight-byte boundary.
constexpr std::size_t MAX_SIGNING_PADDING = 7;

class Writer {
 public:
  explicit Writer(std::array<char, CHECK_BLOCK_SIZE>& out) : out_(out) {}
  void text(const char* s) {
    while (*s) out_[at_++] = *s++;
  }
  void decimal(std::uint64_t v) {
    // Digits are written right to left and zero-padded to 20, enough for any 64-bit value.
    // Example: 42 becomes eighteen zeros then "42".
    for (std::size_t k = SIZE_DIGITS; k-- > 0; v /= 10) out_[at_ + k] = static_cast<char>('0' + v % 10);
    at_ += SIZE_DIGITS;
  }
  void hex(std::uint32_t v) {
    // The value is written as eight uppercase hex digits, zero-padded, last digit first.
    for (std::size_t k = CRC_DIGITS; k-- > 0; v >>= 4) out_[at_ + k] = HEX_DIGITS[v & 0xF];
    at_ += CRC_DIGITS;
  }
  void put(char c) { out_[at_++] = c; }

 private:
  std::array<char, CHECK_BLOCK_SIZE>& out_;
  std::size_t at_ = 0;
};

bool text_at(std::span<const std::uint8_t> block, std::size_t at, const char* s) {
  for (; *s; ++s, ++at)
    if (block[at] != static_cast<std::uint8_t>(*s)) return false;
  return true;
}

std::optional<std::uint64_t> decimal_at(std::span<const std::uint8_t> block, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < SIZE_DIGITS; ++k) {
    // The unsigned subtraction turns any byte below '0' into a huge value, so d > 9 rejects every
    // non-digit.
    unsigned d = block[at + k] - unsigned('0');
    if (d > 9) return std::nullopt;
    // This refuses twenty digits whose value exceeds UINT64_MAX.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::uint32_t> hex_at(std::span<const std::uint8_t> block, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < CRC_DIGITS; ++k) {
    std::uint8_t c = block[at + k];
    unsigned d;
    // Only uppercase hex is accepted, matching what Writer::hex produces.
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v << 4 | d;
  }
  return v;
}

}  // namespace

std::string crc_text(std::uint32_t crc) {
  std::string s(CRC_DIGITS, '0');
  for (std::size_t k = CRC_DIGITS; k-- > 0; crc >>= 4) s[k] = HEX_DIGITS[crc & 0xF];
  return s;
}

std::array<char, CHECK_BLOCK_SIZE> encode_check_block(const CheckData& data) {
  std::array<char, CHECK_BLOCK_SIZE> block{};
  Writer w(block);
  w.text(MARKER);
  w.decimal(data.original.size);
  w.put(' ');
  w.hex(data.original.crc);
  w.text(MODIFIED);
  w.decimal(data.modified.size);
  w.put(' ');
  w.hex(data.modified.crc);
  w.text(CRC);
  // The seal covers bytes [0, CRC_AT): everything before " crc ", so not the seal's own digits or
  // the newline.
  w.hex(crc32(0, block.data(), CRC_AT));
  w.put('\n');
  return block;
}

std::optional<CheckData> parse_check_block(std::span<const std::uint8_t> block) {
  if (block.size() != CHECK_BLOCK_SIZE) return std::nullopt;
  // The literal text and separators are checked before any digit is decoded.
  if (!text_at(block, 0, MARKER) || block[ORIGINAL_CRC_AT - 1] != ' ' || !text_at(block, MODIFIED_AT, MODIFIED) ||
      block[MODIFIED_CRC_AT - 1] != ' ' || !text_at(block, CRC_AT, CRC) || block[CHECK_BLOCK_SIZE - 1] != '\n') {
    return std::nullopt;
  }
  auto original_size = decimal_at(block, ORIGINAL_SIZE_AT);
  auto original_crc = hex_at(block, ORIGINAL_CRC_AT);
  auto modified_size = decimal_at(block, MODIFIED_SIZE_AT);
  auto modified_crc = hex_at(block, MODIFIED_CRC_AT);
  auto block_crc = hex_at(block, BLOCK_CRC_AT);
  if (!original_size || !original_crc || !modified_size || !modified_crc || !block_crc) return std::nullopt;
  if (*block_crc != crc32(0, block.data(), CRC_AT)) return std::nullopt;
  return CheckData{{*original_size, *original_crc}, {*modified_size, *modified_crc}};
}

std::optional<CheckData> trailing_check_block(std::span<const std::uint8_t> after_end_marker) {
  if (after_end_marker.size() < CHECK_BLOCK_SIZE) return std::nullopt;
  // The block must be the last CHECK_BLOCK_SIZE bytes of the span.
  return parse_check_block(after_end_marker.last(CHECK_BLOCK_SIZE));
}

std::optional<CheckData> check_block_after(const ReadAt& read, std::uint64_t file_size, std::uint64_t after_marker) {
  std::uint64_t end = file_size;
  // A signed patcher: the block stands before the certificate table and the
  // zero bytes that align it.
  std::size_t padding = 0;
  auto table = certificate_table(read, file_size);
  if (table && table->offset >= after_marker) {
    end = table->offset;
    padding = MAX_SIGNING_PADDING;
  }
  // There is no block when the end lies before the marker's end or leaves too little room for one.
  if (end < after_marker || end - after_marker < CHECK_BLOCK_SIZE) return std::nullopt;
  std::array<std::uint8_t, CHECK_BLOCK_SIZE + MAX_SIGNING_PADDING> tail{};
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(tail.size(), end - after_marker));
  // This reads up to CHECK_BLOCK_SIZE + 7 bytes ending at `end`, enough for the block plus any
  // alignment padding.
  if (read(end - want, tail.data(), want) != want) return std::nullopt;
  std::size_t last = want;
  // Trailing zero bytes are dropped only for a signed file, at most seven of them, and never so
  // many that fewer than a block's bytes remain.
  while (padding > 0 && last > CHECK_BLOCK_SIZE && tail[last - 1] == 0) {
    --last;
    --padding;
  }
  return parse_check_block(std::span(tail).subspan(last - CHECK_BLOCK_SIZE, CHECK_BLOCK_SIZE));
}

std::optional<CheckData> read_check_block(platform::File& self_copy) {
  return check_block_after([&](std::uint64_t at, void* to, std::size_t n) { return self_copy.read_some_at(at, to, n); },
                           self_copy.size(), self_copy.position());
}

FileCheck measure_file(platform::File& file, const MeasureProgress& progress) {
  constexpr std::size_t PIECE = 256 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[PIECE]);
  FileCheck check;
  for (;;) {
    // The file is read from offset check.size until a read returns nothing. A progress callback
    // that returns false ends the measurement early with the partial size and CRC.
    std::size_t got = file.read_some_at(check.size, buffer.get(), PIECE);
    if (got == 0) return check;
    check.crc = crc32(check.crc, buffer.get(), got);
    check.size += got;
    if (progress && !progress(check.size)) return check;
  }
}

}  // namespace patch
