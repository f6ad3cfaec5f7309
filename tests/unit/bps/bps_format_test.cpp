// BPS numbers and header: encodings at the edges of each byte count, values
// past 64 bits refused, sizes beyond 4 GiB, the metadata's place, and each
// header defect at the field it names.
#include <gtest/gtest.h>

#include "bps_builder.hpp"
#include "patch/bps_format.hpp"

using namespace bpstest;
using patch::BpsError;
using patch::BpsNumberRead;

namespace {

// Reads from the start of b. read_bps_number moves its offset argument past the number, so used
// ends as the count of bytes consumed.
BpsNumberRead decode(const Bytes& b, std::uint64_t& value, std::size_t& used) {
  used = 0;
  return patch::read_bps_number(b, used, value);
}

}  // namespace

// Each byte carries seven bits, lowest group first, and a set 0x80 bit marks the last byte. Every
// group after the first also adds one, so no value has two encodings. 16511 is 127 + (127 + 1) *
// 128, the most two bytes reach, and 16512 needs a third byte: 0 + 1 * 128 + 1 * 16384.
TEST(BpsNumbers, EncodingsAtTheEdgesOfEachLength) {
  struct Case {
    std::uint64_t value;
    Bytes encoding;
  };
  const Case cases[] = {
      {0, {0x80}},
      {1, {0x81}},
      {127, {0xFF}},
      {128, {0x00, 0x80}},         // the second group counts one more: 128 + 0
      {255, {0x7F, 0x80}},
      {16511, {0x7F, 0xFF}},       // the largest two-byte number
      {16512, {0x00, 0x00, 0x80}},
      {std::uint64_t{1} << 32, wide_number(std::uint64_t{1} << 32)},
  };
  // The writer must produce exactly the listed bytes. The reader must turn them back into the
  // value, consuming every byte and no more.
  for (const Case& c : cases) {
    Bytes out;
    patch::append_bps_number(out, c.value);
    EXPECT_EQ(out, c.encoding) << c.value;
    std::uint64_t v = 0;
    std::size_t used = 0;
    EXPECT_EQ(decode(c.encoding, v, used), BpsNumberRead::ok) << c.value;
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(used, c.encoding.size());
  }
}

// Values near 2^31, 2^32 and 2^63, and the top of the range, must match the 128-bit reference in
// wide_number and fit in BPS_NUMBER_MAX_BYTES.
TEST(BpsNumbers, RoundTripUpToTheLargest64BitValue) {
  for (std::uint64_t v : {std::uint64_t{0x7FFFFFFF}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{5} << 30,
                          std::uint64_t{1} << 63, UINT64_MAX - 1, UINT64_MAX}) {
    Bytes out;
    patch::append_bps_number(out, v);
    EXPECT_EQ(out, wide_number(v)) << v;
    EXPECT_LE(out.size(), patch::BPS_NUMBER_MAX_BYTES);
    std::uint64_t back_value = 0;
    std::size_t used = 0;
    ASSERT_EQ(decode(out, back_value, used), BpsNumberRead::ok) << v;
    EXPECT_EQ(back_value, v);
  }
  // UINT64_MAX needs ten groups, since nine reach only a little past 2^63.
  Bytes largest;
  patch::append_bps_number(largest, UINT64_MAX);
  EXPECT_EQ(largest.size(), 10u);
}

TEST(BpsNumbers, ValuesPast64BitsAndCutNumbers) {
  struct Case {
    const char* what;
    Bytes bytes;
    BpsNumberRead expected;
  };
  // Ten groups without an end bit count as too large rather than cut, because an eleventh group
  // would add at least 128^10 = 2^70. Three unended bytes are only cut.
  const Case cases[] = {
      {"2^64", wide_number(TWO_64), BpsNumberRead::too_large},
      {"2^64 + 127", wide_number(TWO_64 + 127), BpsNumberRead::too_large},
      {"2^70", wide_number(TWO_64 << 6), BpsNumberRead::too_large},
      {"ten groups without an end", Bytes(10, 0x00), BpsNumberRead::too_large},
      {"eleven groups", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, BpsNumberRead::too_large},
      {"empty", Bytes{}, BpsNumberRead::cut},
      {"no end before the bytes end", Bytes{0x00, 0x7F, 0x12}, BpsNumberRead::cut},
  };
  // A failed read must leave both the value and the offset unchanged; the 12345 sentinel shows the
  // value untouched.
  for (const Case& c : cases) {
    std::uint64_t v = 12345;
    std::size_t used = 0;
    EXPECT_EQ(decode(c.bytes, v, used), c.expected) << c.what;
    EXPECT_EQ(v, 12345u) << c.what << ": the value is left alone";
    EXPECT_EQ(used, 0u) << c.what;
  }
}

// Starting at offset 1 skips 0xFF, which on its own would read as 127. Then 0x00, 0x80 decode to
// 128 and move the offset to 3, and 0x85 alone reads as 5.
TEST(BpsNumbers, ReadsFromTheGivenOffsetOnly) {
  const Bytes b{0xFF, 0x00, 0x80, 0x85};
  std::size_t at = 1;
  std::uint64_t v = 0;
  ASSERT_EQ(patch::read_bps_number(b, at, v), BpsNumberRead::ok);
  EXPECT_EQ(v, 128u);
  EXPECT_EQ(at, 3u);
  ASSERT_EQ(patch::read_bps_number(b, at, v), BpsNumberRead::ok);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(at, 4u);
}

// Sizes past 4 GiB must come through as 64-bit fields, and the Cyrillic metadata is counted in the
// string's bytes. The header's offsets must agree with where encode put the actions and the
// footer, and the patch CRC-32 covers every byte except its own four.
TEST(BpsHeader, SizesBeyond4GiBMetadataAndFooter) {
  PatchPlan plan;
  plan.source_size = std::uint64_t{5} << 30;
  plan.target_size = (std::uint64_t{6} << 30) + 7;
  plan.metadata = "<title>Исправление</title>";
  plan.source_crc = 0x11223344;
  plan.target_crc = 0xA1B2C3D4;
  plan.actions = {source_read(3)};
  Encoded e = encode(plan);
  patch::BpsPatchBytes bytes(e.bytes);
  patch::BpsHeader h;
  ASSERT_TRUE(patch::read_bps_header(bytes, h).ok());
  EXPECT_EQ(h.source_size, plan.source_size);
  EXPECT_EQ(h.target_size, plan.target_size);
  EXPECT_EQ(h.metadata_size, plan.metadata.size());
  EXPECT_EQ(std::string(e.bytes.begin() + h.metadata_offset, e.bytes.begin() + h.metadata_offset + h.metadata_size),
            plan.metadata);
  EXPECT_EQ(h.actions_offset, e.action_at[0]);
  EXPECT_EQ(h.actions_end, e.actions_end);
  EXPECT_EQ(h.source_crc, 0x11223344u);
  EXPECT_EQ(h.target_crc, 0xA1B2C3D4u);
  EXPECT_EQ(h.patch_crc, patch::crc32(0, e.bytes.data(), e.bytes.size() - 4));
  EXPECT_EQ(h.source(), (patch::FileCheck{plan.source_size, 0x11223344}));
  EXPECT_EQ(h.target(), (patch::FileCheck{plan.target_size, 0xA1B2C3D4}));
  EXPECT_TRUE(patch::check_bps_patch_crc(bytes, h).ok());
}

// The smallest patch is nineteen bytes: four magic bytes, three one-byte zero numbers (0x80) and
// the twelve-byte footer. So the metadata, the actions and the footer all begin at 7.
TEST(BpsHeader, EmptyMetadataAndNoActions) {
  Encoded e = patch_for({}, {}, {});
  ASSERT_EQ(e.bytes.size(), patch::BPS_MIN_SIZE);
  patch::BpsHeader h;
  ASSERT_TRUE(patch::read_bps_header(patch::BpsPatchBytes(e.bytes), h).ok());
  EXPECT_EQ(h.metadata_size, 0u);
  EXPECT_EQ(h.metadata_offset, 7u);
  EXPECT_EQ(h.actions_offset, 7u);
  EXPECT_EQ(h.actions_end, 7u);
}

TEST(BpsHeader, EachDefectAtItsField) {
  // The base patch is 24 bytes: the magic, the sizes 4 and 4, a metadata size at index 6, "meta"
  // at 7 to 10, the one-byte action at 11 and the footer from 12.
  auto with = [](auto change) {
    Bytes b = encode(PatchPlan{4, 4, "meta", {source_read(4)}, 0, 0}).bytes;
    change(b);
    return b;
  };
  // The magic, a source size of 2^64, zero target and metadata sizes, then twelve zero bytes as
  // footer, so only the source size is at fault.
  Bytes huge_size = bytes("BPS1");
  Bytes wide = wide_number(static_cast<unsigned __int128>(1) << 64);
  huge_size.insert(huge_size.end(), wide.begin(), wide.end());
  huge_size.insert(huge_size.end(), {0x80, 0x80});
  huge_size.resize(huge_size.size() + 12);
  struct Case {
    const char* what;
    Bytes patch;
    BpsError error;
    std::uint64_t offset;
  };
  // Cutting to 18 bytes falls below the 19-byte minimum. A metadata size of 6 would end at 13, one
  // byte past the footer's start at 12. The IPS patch is long enough, so it is the magic that
  // refuses it. Unended size bytes are reported cut at their own offset instead of being read on
  // into the footer.
  const Case cases[] = {
      {"empty", {}, BpsError::too_short, 0},
      {"three bytes of the magic", bytes("BPS"), BpsError::too_short, 0},
      {"magic, no room for numbers and footer", with([](Bytes& b) { b.resize(18); }), BpsError::too_short, 0},
      {"another magic", with([](Bytes& b) { b[3] = '2'; }), BpsError::not_bps, 0},
      {"an IPS patch", cat(bytes("PATCH"), Bytes{0, 0, 0, 0, 1, 0x41, 'E', 'O', 'F', 1, 2, 3, 4, 5, 6, 7, 8}),
       BpsError::not_bps, 0},
      {"source size runs into the footer", cat(bytes("BPS1\x01\x02\x03"), Bytes(12, 0x00)), BpsError::number_cut, 4},
      {"target size runs into the footer", cat(bytes("BPS1\x81\x02\x03"), Bytes(12, 0x00)), BpsError::number_cut, 5},
      {"metadata size runs into the footer", cat(bytes("BPS1\x81\x82\x03"), Bytes(12, 0x00)), BpsError::number_cut, 6},
      {"source size past 64 bits", huge_size, BpsError::number_too_large, 4},
      {"metadata longer than the patch", with([](Bytes& b) { b[6] = 0x80 | 40; }), BpsError::metadata_cut, 6},
      {"metadata reaching into the footer", with([](Bytes& b) { b[6] = 0x80 | 6; }), BpsError::metadata_cut, 6},
  };
  for (const Case& c : cases) {
    patch::BpsHeader h;
    EXPECT_EQ(patch::read_bps_header(patch::BpsPatchBytes(c.patch), h), (patch::BpsOutcome{c.error, c.offset}))
        << c.what;
  }
}

TEST(BpsHeader, MetadataEndingRightAtTheFooter) {
  // "meta" plus the one-byte action: five bytes before the footer.
  Bytes b = encode(PatchPlan{4, 4, "meta", {source_read(4)}, 0, 0}).bytes;
  // With a size of 5 the metadata takes in the action byte and ends exactly at 12. This is allowed
  // and leaves an empty action stream.
  b[6] = 0x80 | 5;
  patch::BpsHeader h;
  ASSERT_TRUE(patch::read_bps_header(patch::BpsPatchBytes(b), h).ok());
  EXPECT_EQ(h.actions_offset, h.actions_end);
}

// Each byte has bit 0x20 flipped in turn. Wherever the header still reads, the stored and computed
// CRC-32s disagree, including when the flip lands in the stored CRC itself. The defect is reported
// at the stored CRC, four bytes from the end.
TEST(BpsHeader, DamagedPatchCrc) {
  Bytes b = patch_for(bytes("abcd"), bytes("abcd"), {source_read(4)}).bytes;
  patch::BpsHeader h;
  for (std::size_t i = 0; i < b.size(); ++i) {
    Bytes damaged = b;
    damaged[i] ^= 0x20;
    patch::BpsPatchBytes bytes(damaged);
    if (!patch::read_bps_header(bytes, h).ok()) continue;  // the magic or a size no longer reads
    EXPECT_EQ(patch::check_bps_patch_crc(bytes, h), (patch::BpsOutcome{BpsError::patch_crc, b.size() - 4}))
        << "byte " << i;
  }
}
