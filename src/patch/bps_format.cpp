// Numbers, header, footer and the patch's own CRC-32 of a BPS file.
#include "patch/bps_format.hpp"

#include <algorithm>
#include <cstring>

#include "patch/bps_reading.hpp"
#include "patch/crc32.hpp"

namespace patch {

// Worked example: 127 becomes the single byte 0xFF. 128 gives group 0, and the remainder 1 less
// one leaves 0, so it becomes 0x00 then 0x80.
void append_bps_number(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (;;) {
    std::uint8_t group = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | group);
      return;
    }
    out.push_back(group);
    --value;  // each further group counts one more than in plain base 128
  }
}

// shift is the worth of the current group's unit. Decoding 0x00 0x80: the first byte adds 0, shift
// becomes 128 and v gains 128; the last byte adds 0 and ends with 128. Every multiply and add is
// checked for 64-bit overflow.
BpsNumberRead read_bps_number(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint64_t& value) {
  std::uint64_t v = 0;
  std::uint64_t shift = 1;
  for (std::size_t k = at; k < bytes.size(); ++k) {
    const std::uint8_t x = bytes[k];
    std::uint64_t part;
    if (__builtin_mul_overflow(std::uint64_t{x & 0x7Fu}, shift, &part) || __builtin_add_overflow(v, part, &v)) {
      return BpsNumberRead::too_large;
    }
    if (x & 0x80) {
      at = k + 1;
      value = v;
      return BpsNumberRead::ok;
    }
    // The next group is worth shift << 7, and the number at least that much
    // more: beyond 64 bits when the shift itself is.
    if (shift > (UINT64_MAX >> 7)) return BpsNumberRead::too_large;
    shift <<= 7;
    // This adds the one extra that each further group stands for in this encoding.
    if (__builtin_add_overflow(v, shift, &v)) return BpsNumberRead::too_large;
  }
  // The bytes ran out before a byte with its top bit set, which includes an empty span.
  return BpsNumberRead::cut;
}

const char* bps_error_text(BpsError error) {
  switch (error) {
    case BpsError::none: return "no defect";
    case BpsError::too_short: return "too short to be a BPS patch";
    case BpsError::not_bps: return "not a BPS patch: it does not begin with \"BPS1\"";
    case BpsError::number_cut: return "a number runs into the patch's closing CRC-32s";
    case BpsError::number_too_large: return "a number does not fit in 64 bits";
    case BpsError::metadata_cut: return "the metadata runs into the patch's closing CRC-32s";
    case BpsError::patch_crc: return "the patch's own CRC-32 does not match: the patch is damaged";
    case BpsError::action_past_target: return "an action writes past the target's size";
    case BpsError::source_read_past_source: return "a source read reaches past the source's end";
    case BpsError::target_read_cut: return "a target read's bytes run into the patch's closing CRC-32s";
    case BpsError::source_cursor_out_of_range: return "a source copy moves its cursor outside the source";
    case BpsError::source_copy_past_source: return "a source copy reaches past the source's end";
    case BpsError::target_cursor_out_of_range: return "a target copy moves its cursor outside the target written so far";
    case BpsError::target_incomplete: return "the actions end before the target is complete";
    case BpsError::source_size: return "the source's size is not the one the patch is made for";
    case BpsError::target_crc: return "the result's CRC-32 is not the patch's target CRC-32";
    case BpsError::cancelled: return "cancelled";
  }
  // Reached only for a value that no enumerator names.
  return "unknown defect";
}

// A memory range is copied directly, so the caller must keep at + count within size(). A file
// range is read at offset_ + at, and any short read throws.
void BpsPatchBytes::read(std::uint64_t at, void* out, std::size_t count) const {
  if (!file_) {
    std::memcpy(out, memory_.data() + at, count);
    return;
  }
  if (file_->read_some_at(offset_ + at, out, count) != count) throw platform::IoError(platform::IO_END_OF_FILE);
}

BpsOutcome read_bps_header(const BpsPatchBytes& patch, BpsHeader& header) {
  bps::PatchWindow window(patch);
  return bps::read_header(window, patch.size(), header);
}

BpsOutcome check_bps_patch_crc(const BpsPatchBytes& patch, const BpsHeader& header) {
  bps::PatchWindow window(patch);
  return bps::check_patch_crc(window, header);
}

namespace bps {

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Only a file range gets a buffer. For a memory patch, at() hands out spans of the memory itself.
PatchWindow::PatchWindow(const BpsPatchBytes& patch, std::size_t window) : patch_(patch), window_(window) {
  if (!patch.memory()) buffer_.reset(new std::uint8_t[window_]);
}

// A file is refilled when `at` lies outside the buffer or the buffer holds fewer than min(count,
// window) bytes from `at`. A refill reads up to the patch's end rather than up to `end`, so later
// requests can reuse it. Example: with a 64 KiB buffer starting at 0, a 10-byte request at 65530
// finds 6 bytes and refills from 65530.
std::span<const std::uint8_t> PatchWindow::at(std::uint64_t at, std::size_t want, std::uint64_t end) {
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(want, end - at));
  if (const std::uint8_t* memory = patch_.memory()) return {memory + at, count};
  const bool inside = at >= buffer_at_ && at - buffer_at_ < buffer_size_;
  if (!inside || buffer_size_ - (at - buffer_at_) < std::min(count, window_)) {
    buffer_at_ = at;
    buffer_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(window_, patch_.size() - at));
    patch_.read(at, buffer_.get(), buffer_size_);
  }
  const std::size_t offset = static_cast<std::size_t>(at - buffer_at_);
  return {buffer_.get() + offset, std::min(count, buffer_size_ - offset)};
}

BpsOutcome read_header(PatchWindow& window, std::uint64_t patch_size, BpsHeader& header) {
  header = BpsHeader{};
  // The magic is checked before the minimum size. A short file that begins with "BPS1" is
  // too_short; one that does not is not_bps.
  if (patch_size < BPS_MAGIC_SIZE) return {BpsError::too_short, 0};
  auto magic = window.at(0, BPS_MAGIC_SIZE, patch_size);
  if (!std::equal(magic.begin(), magic.end(), std::begin(BPS_MAGIC))) return {BpsError::not_bps, 0};
  if (patch_size < BPS_MIN_SIZE) return {BpsError::too_short, 0};

  // end is the footer's offset, and all three numbers must lie before it.
  const std::uint64_t end = patch_size - BPS_FOOTER_SIZE;
  std::uint64_t at = BPS_MAGIC_SIZE;
  std::uint64_t* fields[] = {&header.source_size, &header.target_size, &header.metadata_size};
  std::uint64_t metadata_size_at = at;
  for (std::uint64_t* field : fields) {
    auto bytes = window.at(at, BPS_NUMBER_MAX_BYTES, end);
    std::size_t used = 0;
    switch (read_bps_number(bytes, used, *field)) {
      case BpsNumberRead::cut: return {BpsError::number_cut, at};
      case BpsNumberRead::too_large: return {BpsError::number_too_large, at};
      case BpsNumberRead::ok: break;
    }
    // After the loop this holds where the metadata size began, the offset reported by
    // metadata_cut.
    metadata_size_at = at;
    at += used;
  }
  // at never passes end, because each number was read within end, so end - at cannot wrap.
  if (header.metadata_size > end - at) return {BpsError::metadata_cut, metadata_size_at};
  header.metadata_offset = at;
  header.actions_offset = at + header.metadata_size;
  header.actions_end = end;

  // patch_size is at least BPS_MIN_SIZE here, so the full twelve-byte footer exists. The source,
  // target and patch CRCs sit at footer offsets 0, 4 and 8.
  auto footer = window.at(end, BPS_FOOTER_SIZE, patch_size);
  header.source_crc = load_le32(footer.data());
  header.target_crc = load_le32(footer.data() + (BPS_SOURCE_CRC_FROM_END - BPS_TARGET_CRC_FROM_END));
  header.patch_crc = load_le32(footer.data() + (BPS_SOURCE_CRC_FROM_END - BPS_PATCH_CRC_FROM_END));
  return {};
}

BpsOutcome check_patch_crc(PatchWindow& window, const BpsHeader& header) {
  // This covers every byte up to the patch CRC field: actions_end + 8. Each piece holds at least
  // one byte while at < covered, so the loop always advances. A mismatch is named at the field's
  // own offset.
  const std::uint64_t covered = header.actions_end + BPS_FOOTER_SIZE - BPS_PATCH_CRC_FROM_END;
  std::uint32_t crc = 0;
  for (std::uint64_t at = 0; at < covered;) {
    auto piece = window.at(at, DEFAULT_WINDOW, covered);
    crc = crc32(crc, piece.data(), piece.size());
    at += piece.size();
  }
  if (crc != header.patch_crc) return {BpsError::patch_crc, covered};
  return {};
}

}  // namespace bps
}  // namespace patch
