// Writing a BPS patch: the header, the actions in the order the output is
// made, and the three checksums at the end. The writer keeps the output offset
// and both copy cursors, so callers name what to copy by absolute offsets and
// the writer encodes each copy relative to its cursor, as the format wants.
//
// Bytes go to the sink in pieces of at most WRITE_BUFFER bytes; the CRC-32 of
// the patch is taken over exactly the bytes handed to the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "patch/bps_format.hpp"

namespace authoring {

using patch::BpsAction;

// Receives the patch's bytes in order, a piece at a time.
using BpsSink = std::function<void(std::span<const std::uint8_t>)>;

// How often each action was written and how many output bytes it made.
struct BpsActionCounts {
  std::uint64_t actions[4] = {};
  std::uint64_t bytes[4] = {};
  std::uint64_t count(BpsAction a) const { return actions[static_cast<unsigned>(a)]; }
  std::uint64_t length(BpsAction a) const { return bytes[static_cast<unsigned>(a)]; }
};

// The format's variable-length number: the bytes it takes to write `value`.
unsigned bps_number_size(std::uint64_t value);
// The bytes an action of `length` output bytes takes before its data.
inline unsigned bps_action_size(std::uint64_t length) {
  return bps_number_size(patch::bps_action_number(BpsAction::source_read, length));
}

class BpsWriter {
 public:
  static constexpr std::size_t WRITE_BUFFER = 1 << 16;

  // Writes the header: "BPS1", both sizes, the metadata.
  BpsWriter(BpsSink sink, std::uint64_t source_size, std::uint64_t target_size, std::string_view metadata);

  // Each action makes the next `length` (at least 1) output bytes.
  void source_read(std::uint64_t length);
  void target_read(std::span<const std::uint8_t> bytes);
  void source_copy(std::uint64_t from, std::uint64_t length);
  void target_copy(std::uint64_t from, std::uint64_t length);

  // Writes the three checksums and hands over the last bytes. The output must
  // be complete (the target size reached).
  void finish(std::uint32_t source_crc, std::uint32_t target_crc);

  std::uint64_t output_offset() const { return output_offset_; }
  std::uint64_t source_cursor() const { return source_cursor_; }
  std::uint64_t target_cursor() const { return target_cursor_; }
  std::uint64_t patch_size() const { return written_ + buffer_.size(); }
  std::uint32_t patch_crc() const { return patch_crc_; }  // after finish()
  const BpsActionCounts& counts() const { return counts_; }

 private:
  void action(BpsAction kind, std::uint64_t length);
  void put_number(std::uint64_t value);
  void put_bytes(std::span<const std::uint8_t> bytes);
  void put_crc(std::uint32_t crc);
  void flush();

  BpsSink sink_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;       // bytes already handed to the sink
  std::uint32_t patch_crc_ = 0;     // of the bytes handed to the sink
  std::uint64_t target_size_;
  std::uint64_t output_offset_ = 0;
  std::uint64_t source_cursor_ = 0;
  std::uint64_t target_cursor_ = 0;
  BpsActionCounts counts_;
};

}  // namespace authoring
