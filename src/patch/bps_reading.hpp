// Inside the BPS reader (not an interface of the patch engine): a bounded
// window on the patch's bytes, and the action reader that the validation walk
// and the apply share, so both check every bound in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "patch/bps_check.hpp"
#include "patch/bps_format.hpp"

namespace patch::bps {

inline constexpr std::size_t DEFAULT_WINDOW = std::size_t{64} << 10;

// Hands out the patch's bytes as spans: straight from memory, or from a
// buffer refilled from the file when a request leaves it.
class PatchWindow {
 public:
  PatchWindow(const BpsPatchBytes& patch, std::size_t window = DEFAULT_WINDOW);

  // Up to `want` bytes beginning at `at` (at <= end <= patch size): never
  // any at or past `end`, and never fewer than min(want, end - at, window).
  std::span<const std::uint8_t> at(std::uint64_t at, std::size_t want, std::uint64_t end);

 private:
  const BpsPatchBytes& patch_;
  std::size_t window_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t buffer_at_ = 0;   // patch offset of buffer_[0]
  std::size_t buffer_size_ = 0;   // bytes in the buffer
};

// One action as read and checked.
struct Step {
  BpsAction kind;
  std::uint64_t at;      // where the action begins in the patch
  std::uint64_t length;  // target bytes it writes
  std::uint64_t from;    // source read: the output offset; target read: the patch offset of its
                         // bytes; source copy: the source cursor; target copy: the target cursor
};

// Reads the actions from the header's actions offset to the footer, checks
// each against the bounds and keeps the output offset and both cursors.
class ActionReader {
 public:
  ActionReader(PatchWindow& window, const BpsHeader& header) : window_(window), header_(header), at_(header.actions_offset) {}

  bool more() const { return at_ < header_.actions_end; }
  // Reads the next action into `step`; a defect leaves the state as it was.
  BpsOutcome next(Step& step);
  // After the last action: is the target complete?
  BpsOutcome finish() const;
  std::uint64_t output() const { return output_; }

 private:
  BpsNumberRead number(std::uint64_t& value);

  PatchWindow& window_;
  const BpsHeader& header_;
  std::uint64_t at_;                 // the patch offset of the next byte to read
  std::uint64_t output_ = 0;         // target bytes the actions so far write
  std::uint64_t source_cursor_ = 0;
  std::uint64_t target_cursor_ = 0;
};

// The header and the patch CRC through a given window.
BpsOutcome read_header(PatchWindow& window, std::uint64_t patch_size, BpsHeader& header);
BpsOutcome check_patch_crc(PatchWindow& window, const BpsHeader& header);

// check_bps through a given window.
BpsSummary check(PatchWindow& window, std::uint64_t patch_size);

std::uint32_t load_le32(const std::uint8_t* p);

}  // namespace patch::bps
