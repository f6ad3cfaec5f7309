#include "patch/bps_payload.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "patch/bps_format.hpp"
#include "patch/crc32.hpp"
#include "patch/signed_image.hpp"

namespace patch {
namespace {

constexpr std::uint64_t MAX_SIGNING_PADDING = 7;

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The CRC-32 of the file's bytes [from, to).
std::uint32_t crc_of_range(platform::File& file, std::uint64_t from, std::uint64_t to) {
  constexpr std::size_t PIECE = 64 * 1024;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[PIECE]);
  std::uint32_t crc = 0;
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, to - from));
    const std::size_t got = file.read_some_at(from, buffer.get(), want);
    if (got != want) throw platform::IoError(platform::IO_END_OF_FILE);
    crc = crc32(crc, buffer.get(), got);
    from += got;
  }
  return crc;
}

}  // namespace

std::uint64_t bps_payload_size(platform::File& self_copy, std::uint64_t header_at) {
  const std::uint64_t file_end = self_copy.size();
  auto table = certificate_table(
      [&](std::uint64_t at, void* to, std::size_t n) { return self_copy.read_some_at(at, to, n); }, file_end);
  if (!table || table->offset < header_at) return file_end - header_at;
  const std::uint64_t end = table->offset;
  // The shortest candidate end, and the bytes from its CRC field to the table.
  const std::uint64_t first_end = std::max(end - std::min(end, MAX_SIGNING_PADDING), header_at + BPS_MIN_SIZE);
  if (first_end > end) return end - header_at;
  const std::uint64_t tail_at = first_end - BPS_PATCH_CRC_FROM_END;
  std::array<std::uint8_t, MAX_SIGNING_PADDING + BPS_PATCH_CRC_FROM_END> tail{};
  const std::size_t tail_size = static_cast<std::size_t>(end - tail_at);
  if (self_copy.read_some_at(tail_at, tail.data(), tail_size) != tail_size) return end - header_at;
  const std::uint32_t head_crc = crc_of_range(self_copy, header_at, tail_at);
  // Longest first: only zero bytes may stand between the patch and the table.
  for (std::uint64_t candidate = end; candidate >= first_end; --candidate) {
    const std::size_t field = static_cast<std::size_t>(candidate - BPS_PATCH_CRC_FROM_END - tail_at);
    if (le32(tail.data() + field) == crc32(head_crc, tail.data(), field)) return candidate - header_at;
    if (tail[field + BPS_PATCH_CRC_FROM_END - 1] != 0) break;  // the byte this candidate drops is no padding
  }
  return end - header_at;
}

}  // namespace patch
