// The check data after the patch: CRC-32 against published values, the block
// read back as written, and anything else (damaged, cut, another version, a
// look-alike from elsewhere) taken as no block at all.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "patch/check_block.hpp"
#include "patch/crc32.hpp"
#include "patch/embedded_patch.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes to_bytes(const std::array<char, patch::CHECK_BLOCK_SIZE>& a) { return Bytes(a.begin(), a.end()); }

std::uint32_t crc_of(const std::string& s) { return patch::crc32(0, s.data(), s.size()); }

TEST(Crc32, KnownVectors) {
  // The values zlib's crc32() gives.
  EXPECT_EQ(crc_of(""), 0x00000000u);
  EXPECT_EQ(crc_of("a"), 0xE8B7BE43u);
  EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(patch::crc32(0, std::string(32, '\0').data(), 32), 0x190A55ADu);
  EXPECT_EQ(patch::crc32(0, std::string(32, '\xFF').data(), 32), 0xFF6CAB0Bu);
}

TEST(Crc32, PiecesGiveTheCrcOfTheWhole) {
  std::mt19937 rng(7);
  std::string data(1000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  const std::uint32_t whole = crc_of(data);
  // Every split, across the eight-byte steps and their tails.
  for (std::size_t cut : {0u, 1u, 7u, 8u, 9u, 63u, 500u, 999u, 1000u}) {
    std::uint32_t c = patch::crc32(0, data.data(), cut);
    c = patch::crc32(c, data.data() + cut, data.size() - cut);
    EXPECT_EQ(c, whole) << cut;
  }
  // A byte at a time, as the bitwise definition reads it.
  std::uint32_t bitwise = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    bitwise ^= b;
    for (int k = 0; k < 8; ++k) bitwise = (bitwise >> 1) ^ (0xEDB88320u & (0u - (bitwise & 1u)));
  }
  EXPECT_EQ(~bitwise, whole);
}

const patch::CheckData SAMPLE{{4718592, 0x1A2B3C4D}, {4718600, 0x0000F00D}};

TEST(CheckBlock, ReadsBackWhatWasWritten) {
  const std::vector<patch::CheckData> cases = {
      SAMPLE,
      {{0, 0}, {0, 0}},
      {{UINT64_MAX, 0xFFFFFFFFu}, {UINT64_MAX - 1, 0x80000000u}},
  };
  for (const patch::CheckData& data : cases) {
    Bytes block = to_bytes(patch::encode_check_block(data));
    ASSERT_EQ(block.size(), patch::CHECK_BLOCK_SIZE);
    EXPECT_EQ(patch::parse_check_block(block), data);
  }
  EXPECT_EQ(to_bytes(patch::encode_check_block(SAMPLE)),
            to_bytes("\n#ips-check/1 original 00000000000004718592 1A2B3C4D"
                     " modified 00000000000004718600 0000F00D crc " +
                     patch::crc_text(crc_of("\n#ips-check/1 original 00000000000004718592 1A2B3C4D"
                                            " modified 00000000000004718600 0000F00D")) +
                     "\n"));
}

TEST(CheckBlock, EveryByteChangedMakesItAbsent) {
  const Bytes good = to_bytes(patch::encode_check_block(SAMPLE));
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (std::uint8_t flip : {0x01, 0x20, 0x80}) {
      Bytes bad = good;
      bad[at] ^= flip;
      EXPECT_FALSE(patch::parse_check_block(bad).has_value()) << "byte " << at << " ^ " << int(flip);
    }
  }
}

TEST(CheckBlock, CutOrLookAlikeTailsAreNoBlock) {
  const Bytes good = to_bytes(patch::encode_check_block(SAMPLE));
  // Cut at either end.
  EXPECT_FALSE(patch::trailing_check_block(Bytes(good.begin() + 1, good.end())).has_value());
  EXPECT_FALSE(patch::trailing_check_block(Bytes(good.begin(), good.end() - 1)).has_value());
  // Followed by anything: no longer at the end.
  Bytes followed = good;
  followed.push_back('\n');
  EXPECT_FALSE(patch::trailing_check_block(followed).has_value());
  // Preceded by a truncation length or other bytes: still found at the end.
  Bytes after_truncation = {0x01, 0x00, 0x00};
  after_truncation.insert(after_truncation.end(), good.begin(), good.end());
  EXPECT_EQ(patch::trailing_check_block(after_truncation), SAMPLE);
  // Another version, with its own CRC right: not understood, so absent.
  std::string v2(good.begin(), good.end());
  v2.replace(v2.find("/1 "), 3, "/2 ");
  std::size_t crc_at = v2.rfind(" crc ") ;
  v2.replace(crc_at + 5, 8, patch::crc_text(crc_of(v2.substr(0, crc_at))));
  EXPECT_FALSE(patch::parse_check_block(to_bytes(v2)).has_value());
  // Lower-case hex, a size of more than 64 bits: not what we write.
  std::string lower(good.begin(), good.end());
  lower.replace(lower.find("1A2B3C4D"), 8, "1a2b3c4d");
  EXPECT_FALSE(patch::parse_check_block(to_bytes(lower)).has_value());
  std::string huge(good.begin(), good.end());
  huge.replace(huge.find("00000000000004718592"), 20, "99999999999999999999");
  crc_at = huge.rfind(" crc ");
  huge.replace(crc_at + 5, 8, patch::crc_text(crc_of(huge.substr(0, crc_at))));
  EXPECT_FALSE(patch::parse_check_block(to_bytes(huge)).has_value());
}

TEST(CheckBlock, NeverHoldsThePatchSignature) {
  // No zero byte anywhere, whatever the values: four zero bytes never stand in it.
  std::mt19937_64 rng(11);
  for (int k = 0; k < 2000; ++k) {
    patch::CheckData data{{rng(), static_cast<std::uint32_t>(rng())}, {rng() >> (k % 64), static_cast<std::uint32_t>(rng())}};
    if (k % 3 == 0) data.original = {0, 0};
    auto block = patch::encode_check_block(data);
    for (char c : block) ASSERT_NE(c, '\0');
    for (std::size_t at = 0; at + patch::SIGNATURE_SIZE <= block.size(); ++at)
      ASSERT_FALSE(patch::is_signature_at(reinterpret_cast<const unsigned char*>(block.data()) + at));
  }
}

}  // namespace
