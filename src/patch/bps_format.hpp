// The BPS patch format, as every reader and writer of it in the program sees
// it: its layout, its numbers, its actions, the defects a reader refuses, and
// the reading of its header and its own CRC-32.
//
// Layout of a BPS file:
//
//   "BPS1"                      4 bytes
//   source size                 number
//   target size                 number
//   metadata size               number
//   metadata                    metadata-size bytes of UTF-8 text (may be empty)
//   actions                     up to BPS_FOOTER_SIZE bytes before the end
//   source CRC-32               4 bytes, little-endian
//   target CRC-32               4 bytes, little-endian
//   patch CRC-32                4 bytes, little-endian: of every byte before it
//
// A number is a variable-length integer of 7-bit groups, least significant
// first; a byte with its top bit set ends it. Each further group stands for
// one more than it would in a plain base-128 encoding, so every value has
// exactly one encoding. Sizes and offsets are 64-bit: targets beyond 4 GiB
// are allowed.
//
// An action is a number: length - 1 in the bits above the lowest two, its kind
// in the lowest two (BpsAction). Source copy and target copy are followed by a
// relative offset: a number whose lowest bit is the sign (1: backwards) and
// whose other bits are the distance by which the cursor moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "patch/check_block.hpp"
#include "platform/files.hpp"

namespace patch {

inline constexpr std::uint8_t BPS_MAGIC[4] = {0x42, 0x50, 0x53, 0x31};  // "BPS1"
inline constexpr std::uint64_t BPS_MAGIC_SIZE = 4;
inline constexpr std::uint64_t BPS_FOOTER_SIZE = 12;      // the three CRC-32s
inline constexpr std::uint64_t BPS_SOURCE_CRC_FROM_END = 12;
inline constexpr std::uint64_t BPS_TARGET_CRC_FROM_END = 8;
inline constexpr std::uint64_t BPS_PATCH_CRC_FROM_END = 4;
// "BPS1", three one-byte numbers and the footer: the shortest possible patch.
inline constexpr std::uint64_t BPS_MIN_SIZE = BPS_MAGIC_SIZE + 3 + BPS_FOOTER_SIZE;
// The longest encoding of a 64-bit number.
inline constexpr std::size_t BPS_NUMBER_MAX_BYTES = 10;

enum class BpsAction : std::uint8_t {
  source_read = 0,  // copy the source's bytes at the current output offset
  target_read = 1,  // copy the bytes that follow in the patch
  source_copy = 2,  // move the source cursor, copy from the source there
  target_copy = 3,  // move the target cursor, copy from the output already written
};
inline constexpr unsigned BPS_ACTION_KIND_BITS = 2;

// --- Numbers -------------------------------------------------------------

// Appends the encoding of `value` (1 to 10 bytes).
void append_bps_number(std::vector<std::uint8_t>& out, std::uint64_t value);

enum class BpsNumberRead : std::uint8_t { ok, cut, too_large };

// Decodes the number that begins at `bytes[at]` without reading at or past
// `bytes.size()`; on success `at` stands just past it. `cut`: the bytes end
// before the number does; `too_large`: its value does not fit in 64 bits.
BpsNumberRead read_bps_number(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint64_t& value);

// The action number for `length` bytes (at least 1) of `kind`.
constexpr std::uint64_t bps_action_number(BpsAction kind, std::uint64_t length) {
  return (length - 1) << BPS_ACTION_KIND_BITS | static_cast<std::uint64_t>(kind);
}
// The relative-offset number that moves a cursor from `from` to `to`.
constexpr std::uint64_t bps_relative_number(std::uint64_t from, std::uint64_t to) {
  return to >= from ? (to - from) << 1 : (from - to) << 1 | 1;
}

// --- Defects ---------------------------------------------------------------

// What makes a reader refuse a patch (or stop applying it). Each names the
// field at fault; BpsOutcome gives where in the patch that field begins.
enum class BpsError : std::uint8_t {
  none,
  too_short,                  // fewer bytes than the shortest patch (offset 0)
  not_bps,                    // does not begin with "BPS1" (offset 0)
  number_cut,                 // a number runs into the footer (the number's first byte)
  number_too_large,           // a number's value needs more than 64 bits (the number's first byte)
  metadata_cut,               // the metadata runs into the footer (the metadata size)
  patch_crc,                  // the patch's own CRC-32 does not match its bytes (the patch CRC)
  action_past_target,         // an action writes past the target size (the action)
  source_read_past_source,    // a source read reaches past the source's end (the action)
  target_read_cut,            // a target read's bytes run into the footer (the action)
  source_cursor_out_of_range, // a source copy moves its cursor before 0 or past the source (the action)
  source_copy_past_source,    // a source copy reaches past the source's end (the action)
  target_cursor_out_of_range, // a target copy moves its cursor before 0 or to output not yet written (the action)
  target_incomplete,          // the actions end before the target is complete (the footer)
  source_size,                // the source file's size is not the patch's source size (the source size)
  target_crc,                 // the output's CRC-32 is not the patch's target CRC-32 (the target CRC)
  cancelled,                  // the progress callback asked to stop (the action being applied)
};

// A short English description of the defect ("the patch's own CRC-32 does
// not match"), for the tools and for tests; the patcher's window words its
// messages in its text table.
const char* bps_error_text(BpsError error);

struct BpsOutcome {
  BpsError error = BpsError::none;
  std::uint64_t offset = 0;  // where in the patch the field at fault begins

  bool ok() const { return error == BpsError::none; }
  bool operator==(const BpsOutcome&) const = default;
};

// --- The patch's bytes ---------------------------------------------------------

// Where a patch's bytes are read from: a block in memory (the patcher reads
// its payload once), or a range of an open file (a big patch read through a
// bounded buffer). The memory or the file must outlive the source.
class BpsPatchBytes {
 public:
  explicit BpsPatchBytes(std::span<const std::uint8_t> memory) : memory_(memory), size_(memory.size()) {}
  BpsPatchBytes(platform::File& file, std::uint64_t offset, std::uint64_t size)
      : file_(&file), offset_(offset), size_(size) {}

  std::uint64_t size() const { return size_; }
  // Null for a file range.
  const std::uint8_t* memory() const { return file_ ? nullptr : memory_.data(); }
  // Reads `count` bytes at `at` (within size()). A file that has become
  // shorter than its range fails with IoError "End of file".
  void read(std::uint64_t at, void* out, std::size_t count) const;

 private:
  std::span<const std::uint8_t> memory_;
  platform::File* file_ = nullptr;
  std::uint64_t offset_ = 0;
  std::uint64_t size_ = 0;
};

// --- Header and footer -------------------------------------------------------

struct BpsHeader {
  std::uint64_t source_size = 0;     // bytes
  std::uint64_t target_size = 0;     // bytes
  std::uint64_t metadata_offset = 0; // where the metadata begins in the patch
  std::uint64_t metadata_size = 0;   // bytes
  std::uint64_t actions_offset = 0;  // where the first action begins
  std::uint64_t actions_end = 0;     // one past the last action's byte: the footer's offset
  std::uint32_t source_crc = 0;      // CRC-32 of the whole source
  std::uint32_t target_crc = 0;      // CRC-32 of the whole target
  std::uint32_t patch_crc = 0;       // CRC-32 of every patch byte before it

  // The files as the patcher's check data names them.
  FileCheck source() const { return {source_size, source_crc}; }
  FileCheck target() const { return {target_size, target_crc}; }
};

// Reads the magic, the three numbers, the metadata's place and the footer.
// Checks that each lies inside the patch; not the patch's CRC-32.
BpsOutcome read_bps_header(const BpsPatchBytes& patch, BpsHeader& header);

// Compares the patch's CRC-32 field with the CRC-32 of every byte before it,
// read in bounded pieces. `header` comes from read_bps_header.
BpsOutcome check_bps_patch_crc(const BpsPatchBytes& patch, const BpsHeader& header);

}  // namespace patch
