// The BPS encoder: numbers, actions relative to the cursors, checksums.
#include "authoring/bps_writer.hpp"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <utility>

#include "patch/crc32.hpp"

namespace authoring {

// Each further byte covers a larger range, not a repeat of a smaller one. Trace for 16511:
// 16511>>7 is 128, minus one is 127, so n is 2; 127>>7 is 0, so the loop stops at 2 bytes. For
// 16512, the same steps give 128, and 128>>7 is 1, so the encoding takes 3 bytes.
unsigned bps_number_size(std::uint64_t value) {
  unsigned n = 1;
  // Each byte but the last carries 7 bits and takes one off what is left,
  // which makes every value's encoding unique.
  for (value >>= 7; value != 0; value >>= 7) {
    --value;
    ++n;
  }
  return n;
}

BpsWriter::BpsWriter(BpsSink sink, std::uint64_t source_size, std::uint64_t target_size,
                     std::string_view metadata)
    : sink_(std::move(sink)), target_size_(target_size) {
  // put_number and put_crc append before any size check, so the buffer can pass WRITE_BUFFER by a
  // few bytes before it is flushed; the extra reserve covers that.
  buffer_.reserve(WRITE_BUFFER + 16);
  put_bytes(patch::BPS_MAGIC);
  put_number(source_size);
  put_number(target_size);
  put_number(metadata.size());
  put_bytes({reinterpret_cast<const std::uint8_t*>(metadata.data()), metadata.size()});
}

// Every action advances the output offset by its length and adds to the counts. Its kind and
// length go out together as one number, and any data or copy offset follows.
void BpsWriter::action(BpsAction kind, std::uint64_t length) {
  assert(length > 0 && length <= target_size_ - output_offset_);
  put_number(patch::bps_action_number(kind, length));
  output_offset_ += length;
  counts_.actions[static_cast<unsigned>(kind)] += 1;
  counts_.bytes[static_cast<unsigned>(kind)] += length;
}

void BpsWriter::source_read(std::uint64_t length) { action(BpsAction::source_read, length); }

void BpsWriter::target_read(std::span<const std::uint8_t> bytes) {
  action(BpsAction::target_read, bytes.size());
  put_bytes(bytes);
}

// The source cursor moves to the end of the copied run. For example, a copy from 100 of length 20
// leaves the cursor at 120, so a next copy from 120 is encoded at no distance from it.
void BpsWriter::source_copy(std::uint64_t from, std::uint64_t length) {
  action(BpsAction::source_copy, length);
  put_number(patch::bps_relative_number(source_cursor_, from));
  source_cursor_ = from + length;
}

void BpsWriter::target_copy(std::uint64_t from, std::uint64_t length) {
  // Overlap lets a short run repeat itself: at output offset 10, a copy from 9 of length 5 writes
  // byte 9 five times.
  assert(from < output_offset_);  // the copy may overlap what it makes
  action(BpsAction::target_copy, length);
  put_number(patch::bps_relative_number(target_cursor_, from));
  target_cursor_ = from + length;
}

void BpsWriter::finish(std::uint32_t source_crc, std::uint32_t target_crc) {
  if (output_offset_ != target_size_) throw std::logic_error("BPS actions do not make the whole target");
  put_crc(source_crc);
  put_crc(target_crc);
  // The last checksum covers every byte before it, so it goes out on its own.
  flush();
  put_crc(patch_crc_);
  std::uint32_t crc = patch_crc_;
  flush();
  patch_crc_ = crc;
}

void BpsWriter::put_number(std::uint64_t value) {
  patch::append_bps_number(buffer_, value);
  if (buffer_.size() >= WRITE_BUFFER) flush();
}

// Data is cut so the buffer fills to WRITE_BUFFER before each flush. With 65530 bytes buffered, 20
// new bytes go as 6, then a flush, then 14. When the buffer is already full, room is 0 and the
// flush still lets the loop go on.
void BpsWriter::put_bytes(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::size_t room = WRITE_BUFFER - std::min(buffer_.size(), WRITE_BUFFER);
    std::size_t n = std::min(room, bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + n);
    bytes = bytes.subspan(n);
    if (buffer_.size() >= WRITE_BUFFER) flush();
  }
}

void BpsWriter::put_crc(std::uint32_t crc) {
  // The checksum is written least significant byte first.
  for (int i = 0; i < 4; ++i) buffer_.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
}

void BpsWriter::flush() {
  if (buffer_.empty()) return;
  // The CRC is chained over the pieces in the order the sink receives them.
  patch_crc_ = patch::crc32(patch_crc_, buffer_.data(), buffer_.size());
  sink_(buffer_);
  written_ += buffer_.size();
  buffer_.clear();
}

}  // namespace authoring
