#include "patch/signed_image.hpp"

#include <array>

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

std::optional<std::uint32_t> u32_at(const ReadAt& read, std::uint64_t offset) {
  std::array<std::uint8_t, 4> b{};
  if (read(offset, b.data(), b.size()) != b.size()) return std::nullopt;
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

}  // namespace

std::optional<CertificateTable> certificate_table(const ReadAt& read, std::uint64_t file_size) {
  auto pe_at = u32_at(read, DOS_PE_OFFSET_AT);
  if (!pe_at || u32_at(read, *pe_at) != PE_SIGNATURE) return std::nullopt;
  const std::uint64_t optional_at = std::uint64_t(*pe_at) + 4 + COFF_HEADER_SIZE;
  auto magic = u32_at(read, optional_at);
  if (!magic) return std::nullopt;
  std::uint64_t directories_at;
  switch (*magic & 0xFFFF) {
    case PE32_MAGIC: directories_at = optional_at + PE32_DIRECTORIES_AT; break;
    case PE32_PLUS_MAGIC: directories_at = optional_at + PE32_PLUS_DIRECTORIES_AT; break;
    default: return std::nullopt;
  }
  auto count = u32_at(read, directories_at - NUMBER_OF_DIRECTORIES_FROM_DIRECTORIES);
  if (!count || *count <= SECURITY_DIRECTORY) return std::nullopt;
  const std::uint64_t entry_at = directories_at + SECURITY_DIRECTORY * DIRECTORY_ENTRY_SIZE;
  auto offset = u32_at(read, entry_at);
  auto size = u32_at(read, entry_at + 4);
  if (!offset || !size || *offset == 0 || *size == 0) return std::nullopt;
  if (std::uint64_t(*offset) + *size != file_size) return std::nullopt;
  return CertificateTable{*offset, *size};
}

}  // namespace patch
