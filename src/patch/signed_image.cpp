#include "patch/signed_image.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "patch/check_block.hpp"

namespace patch {
namespace {

// The PE layout as far as the security directory.
constexpr std::uint64_t DOS_PE_OFFSET_AT = 0x3C;  // e_lfanew, 4 bytes
constexpr std::uint32_t PE_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr std::uint64_t COFF_HEADER_SIZE = 20;
constexpr std::uint16_t PE32_MAGIC = 0x10B;
constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20B;
// Where the data directories start in the optional header, by its magic.
constexpr std::uint64_t PE32_DIRECTORIES_AT = 96;
constexpr std::uint64_t PE32_PLUS_DIRECTORIES_AT = 112;
constexpr std::uint64_t NUMBER_OF_DIRECTORIES_FROM_DIRECTORIES = 4;  // the count stands just before them
constexpr std::uint32_t SECURITY_DIRECTORY = 4;
constexpr std::uint64_t DIRECTORY_ENTRY_SIZE = 8;  // offset (a file offset for this one) and size

// The bytes after the payload are searched for check blocks in pieces of this
// many bytes (plus the block's size less one, so that no block is split).
constexpr std::size_t SEARCH_PIECE = 64 * 1024;

std::optional<std::uint32_t> u32_at(const ReadAt& read, std::uint64_t file_size, std::uint64_t offset) {
  std::array<std::uint8_t, 4> b{};
  if (offset > file_size || file_size - offset < b.size()) return std::nullopt;
  if (read(offset, b.data(), b.size()) != b.size()) return std::nullopt;
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

bool ranges_meet(std::uint64_t a_from, std::uint64_t a_to, std::uint64_t b_from, std::uint64_t b_to) {
  return a_from < b_to && b_from < a_to;
}

// Calls `found` with the offset of every valid check block that lies wholly
// in [from, to), in file order, until it returns false.
void each_check_block(const ReadAt& read, std::uint64_t from, std::uint64_t to,
                      const std::function<bool(std::uint64_t at)>& found) {
  if (from >= to || to - from < CHECK_BLOCK_SIZE) return;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[SEARCH_PIECE + CHECK_BLOCK_SIZE - 1]);
  for (std::uint64_t base = from;;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(SEARCH_PIECE + CHECK_BLOCK_SIZE - 1, to - base));
    const std::size_t got = read(base, buffer.get(), want);
    if (got < CHECK_BLOCK_SIZE) return;
    const std::span<const std::uint8_t> piece(buffer.get(), got);
    // Every block begins with a line feed; parsing rejects anything else at once.
    for (std::size_t k = 0; k + CHECK_BLOCK_SIZE <= got; ++k) {
      if (piece[k] == '\n' && parse_check_block(piece.subspan(k, CHECK_BLOCK_SIZE)) && !found(base + k)) return;
    }
    if (got < want || base + got >= to) return;
    base += got - (CHECK_BLOCK_SIZE - 1);
  }
}

}  // namespace

std::optional<CertificateTable> declared_security_directory(const ReadAt& read, std::uint64_t file_size) {
  auto pe_at = u32_at(read, file_size, DOS_PE_OFFSET_AT);
  if (!pe_at || u32_at(read, file_size, *pe_at) != PE_SIGNATURE) return std::nullopt;
  const std::uint64_t optional_at = std::uint64_t(*pe_at) + 4 + COFF_HEADER_SIZE;
  auto magic = u32_at(read, file_size, optional_at);
  if (!magic) return std::nullopt;
  std::uint64_t directories_at;
  switch (*magic & 0xFFFF) {
    case PE32_MAGIC: directories_at = optional_at + PE32_DIRECTORIES_AT; break;
    case PE32_PLUS_MAGIC: directories_at = optional_at + PE32_PLUS_DIRECTORIES_AT; break;
    default: return std::nullopt;
  }
  auto count = u32_at(read, file_size, directories_at - NUMBER_OF_DIRECTORIES_FROM_DIRECTORIES);
  if (!count || *count <= SECURITY_DIRECTORY) return std::nullopt;
  const std::uint64_t entry_at = directories_at + SECURITY_DIRECTORY * DIRECTORY_ENTRY_SIZE;
  auto offset = u32_at(read, file_size, entry_at);
  auto size = u32_at(read, file_size, entry_at + 4);
  if (!offset || !size) return std::nullopt;
  return CertificateTable{*offset, *size};
}

std::optional<CertificateTable> certificate_table(const ReadAt& read, std::uint64_t file_size) {
  auto declared = declared_security_directory(read, file_size);
  if (!declared || declared->offset == 0 || declared->size == 0) return std::nullopt;
  if (declared->offset + declared->size != file_size) return std::nullopt;
  return declared;
}

CertificateVerdict certificate_verdict(const ReadAt& read, std::uint64_t file_size, std::uint64_t payload_start,
                                       std::uint64_t payload_end) {
  CertificateVerdict verdict;
  const auto declared = declared_security_directory(read, file_size);
  if (declared && declared->size != 0) verdict.directory = *declared;
  // Both fields are 32 bits wide: their sum cannot wrap in 64. A range of
  // size 0 meets nothing.
  const std::uint64_t from = verdict.directory.offset, to = from + verdict.directory.size;
  if (ranges_meet(from, to, payload_start, payload_end)) {
    verdict.overlap = CertificateOverlap::patch;
    return verdict;
  }
  // Any valid block after the payload is the patcher's check data: one the
  // range touches is damaged, and one it leaves alone must still be where
  // the check data reader looks, which the directory decides.
  std::optional<std::uint64_t> clear_block;
  each_check_block(read, payload_end, file_size, [&](std::uint64_t at) {
    if (ranges_meet(from, to, at, at + CHECK_BLOCK_SIZE)) {
      verdict.overlap = CertificateOverlap::check_data;
      verdict.check_block_at = at;
      return false;
    }
    clear_block = at;
    return true;
  });
  if (verdict.overlap == CertificateOverlap::none && clear_block && !check_block_after(read, file_size, payload_end)) {
    verdict.overlap = CertificateOverlap::check_data_hidden;
    verdict.check_block_at = *clear_block;
  }
  return verdict;
}

bool certificate_over_payload(platform::File& program, std::uint64_t payload_start, std::uint64_t payload_end) {
  const ReadAt read = [&](std::uint64_t at, void* to, std::size_t n) { return program.read_some_at(at, to, n); };
  return certificate_verdict(read, program.size(), payload_start, payload_end).overlap != CertificateOverlap::none;
}

}  // namespace patch
