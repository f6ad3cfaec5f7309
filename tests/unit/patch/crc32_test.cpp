// CRC-32 against its definition, bit by bit: every length around the table
// loop's eight bytes and the folding's 16- and 64-byte steps and its
// threshold, at every alignment, going on from earlier pieces, and the
// check value every CRC-32 implementation gives for "123456789".
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "patch/crc32.hpp"

namespace {

std::uint32_t bit_by_bit(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  crc = ~crc;
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<unsigned char> noise(std::size_t n) {
  std::vector<unsigned char> b(n);
  std::uint32_t x = 12345;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

}  // namespace

TEST(Crc32, CheckValue) {
  const char text[] = "123456789";
  EXPECT_EQ(patch::crc32(0, text, 9), 0xCBF43926u);
}

TEST(Crc32, EveryLengthAndAlignmentAgainstTheDefinition) {
  const std::vector<unsigned char> b = noise(5000);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {511, 512, 513, 1000, 1024, 4095, 4096, 4097, 4980}) lengths.push_back(n);
  for (std::size_t offset = 0; offset < 17; ++offset) {
    for (std::size_t n : lengths) {
      if (offset + n > b.size()) continue;
      const std::uint32_t from = static_cast<std::uint32_t>(offset * 0x9E3779B9u);
      ASSERT_EQ(patch::crc32(from, b.data() + offset, n), bit_by_bit(from, b.data() + offset, n))
          << "length " << n << " at offset " << offset;
    }
  }
}

TEST(Crc32, PiecesGoOnFromEachOther) {
  const std::vector<unsigned char> b = noise(100000);
  const std::uint32_t whole = bit_by_bit(0, b.data(), b.size());
  for (std::size_t cut : {1, 7, 64, 255, 256, 4099, 65536, 99999}) {
    EXPECT_EQ(patch::crc32(patch::crc32(0, b.data(), cut), b.data() + cut, b.size() - cut), whole) << cut;
  }
}
