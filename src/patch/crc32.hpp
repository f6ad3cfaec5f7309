// CRC-32 with the IEEE polynomial (reflected, initial value and final xor
// 0xFFFFFFFF): the checksum zip, zlib, PNG and the newer patch formats use,
// so a value the patcher shows can be compared with any common tool's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace patch {

// The CRC-32 of `size` more bytes, going on from `crc` (0 for the first
// piece): crc32(crc32(0, a), b) is the CRC-32 of a followed by b.
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace patch
