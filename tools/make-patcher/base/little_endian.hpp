// Reading and writing the little-endian numbers of Windows file formats (PE
// headers, resources, icons, bitmaps, version blocks).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/author_data.hpp"

namespace authoring {

// Bytes are promoted to int before shifting, so the high byte keeps its bits; nothing checks
// bounds, so the caller keeps at + 1 inside b.
inline std::uint16_t get16(ByteSpan b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
inline std::uint32_t get32(ByteSpan b, std::size_t at) {
  // The top byte is shifted as uint32 so that a byte of 0x80 or more does not shift into an int's
  // sign bit.
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// put16 and put32 overwrite bytes that must already exist; add16 and add32 append at the end.
inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
inline void add16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void add32(Bytes& b, std::uint32_t v) {
  add16(b, v & 0xFFFF);
  add16(b, v >> 16);
}

}  // namespace authoring
