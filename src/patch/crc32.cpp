// Slicing by eight: eight table lookups for eight bytes. The tables are
// computed on first use into zero-filled storage, which costs the program's
// file nothing (8 KiB of constants would).
#include "patch/crc32.hpp"

namespace patch {
namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;  // 0x04C11DB7 reflected

std::uint32_t tables[8][256];

void fill_tables() {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (POLYNOMIAL & (0u - (c & 1u)));
    tables[0][n] = c;
  }
  for (int s = 1; s < 8; ++s)
    for (std::uint32_t n = 0; n < 256; ++n) tables[s][n] = (tables[s - 1][n] >> 8) ^ tables[0][tables[s - 1][n] & 0xFF];
}

std::uint32_t load_le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size) {
  static const bool filled = (fill_tables(), true);  // once, also with several threads
  (void)filled;
  const auto& t = tables;
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (; size >= 8; size -= 8, p += 8) {
    std::uint32_t lo = load_le32(p) ^ crc;
    std::uint32_t hi = load_le32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; size > 0; --size, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return ~crc;
}

}  // namespace patch
