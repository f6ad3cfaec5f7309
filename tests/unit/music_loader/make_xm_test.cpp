// make-xm's description reader and writer: the bytes it lays out and the
// errors it reports (the loader's tests rely on both).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xm_description.hpp"

namespace xmwriter {
namespace {

struct ErrorCase {
  const char* name;
  const char* text;
  const char* message;  // part of the error's text
};

class DescriptionErrors : public testing::TestWithParam<ErrorCase> {};

// FAIL() after the call makes a description that parses without throwing count as a failure. Any
// exception other than DescriptionError escapes the catch and also fails the test.
TEST_P(DescriptionErrors, NameTheLine) {
  try {
    parse_description(GetParam().text);
    FAIL() << "no error";
  } catch (const DescriptionError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// The lambda names each instance after its case. These names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionErrors,
    testing::Values(ErrorCase{"note_above_b7", "pattern 0 rows=2\nC-8 .. .. ...\n", "line 2: bad note 'C-8'"},
                    ErrorCase{"bad_note", "pattern 0 rows=2\nH-4\n", "line 2: bad note"},
                    ErrorCase{"more_cells_than_channels", "channels 2\npattern 0 rows=1\nC-4 | C-4 | C-4\n",
                              "line 3: more cells than channels"},
                    ErrorCase{"row_beyond_the_pattern", "pattern 0 rows=2\n2: C-4\n", "line 2: row 2 beyond"},
                    ErrorCase{"sample_outside_an_instrument", "sample wave=saw\n", "line 1: unknown statement"},
                    ErrorCase{"bits_12", "instrument 1\nsample bits=12\n", "line 2: bits must be 8 or 16"},
                    ErrorCase{"value_out_of_range", "instrument 1\nsample values=1,200\n", "out of range -128..127"},
                    ErrorCase{"unterminated_quote", "name \"abc\n", "line 1: unterminated quote"},
                    ErrorCase{"channels_after_a_pattern", "pattern 0\nchannels 2\n", "line 2: 'channels' must"},
                    ErrorCase{"unknown_sample_option", "instrument 1\nsample colour=red\n", "unknown sample option"}),
    [](const auto& info) { return std::string(info.param.name); });

// data is the byte sequence pack_cells returns for the whole pattern.
struct PackCase {
  const char* name;
  const char* rows;  // rows of a one-channel, two-row pattern
  std::vector<int> data;
};

class CellPacking : public testing::TestWithParam<PackCase> {};

// The prefix fixes one channel and two rows, so a case that gives only its first row leaves the
// second row empty.
TEST_P(CellPacking, StoresCellsAsTrackersDo) {
  const Module m = parse_description(std::string("channels 1\npattern 0 rows=2\n") + GetParam().rows);
  const auto data = pack_cells(m.patterns[0], 1);
  EXPECT_EQ(std::vector<int>(data.begin(), data.end()), GetParam().data);
}

// From the cases: a flag byte with the high bit set is followed by the fields its low bits name
// (0x81 note, 0x83 note and instrument, 0x98 effect and parameter). A bare 0x80 is an empty cell.
// With all five fields present, the plain form (note without the high bit, then four bytes) takes
// 5 bytes instead of 6. A pattern of only empty cells packs to no bytes at all. Notes: C-4 → 49,
// B-7 → 96, OFF → 97, C#0 → 2; effect letters Z → 35, G → 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellPacking,
    testing::Values(PackCase{"note_only", "C-4\n", {0x81, 49, 0x80}},
                    PackCase{"key_off_and_raw_note", "OFF\nn50\n", {0x81, 97, 0x81, 50}},
                    PackCase{"all_five_fields_plain", "B-7 80 50 F7F\n", {96, 0x80, 0x50, 0x0F, 0x7F, 0x80}},
                    PackCase{"effect_letters", "... .. .. Z01\n... .. .. G40\n", {0x98, 35, 1, 0x98, 16, 0x40}},
                    PackCase{"sharp_notes_and_comments", "C#0 01 # comment\n", {0x83, 2, 1, 0x80}},
                    PackCase{"no_notes_no_data", "... .. .. ...\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, HeaderFieldsAndOverrides) {
  const auto xm = xm_from_description(
      "name \"Tune\"\nchannels 6\nspeed 3\nbpm 140\nrestart 1\nfrequencies amiga\norders 0 1 0\n"
      "channel_field 0x0106\npattern 1 rows=1\nappend AABB\n");
  // The header size at 60 counts from offset 60, so 60 + 276 = 336 is where the first pattern
  // starts. The size check guards every read below.
  ASSERT_GE(xm.size(), 336u);
  EXPECT_EQ(std::string(xm.begin(), xm.begin() + 17), "Extended Module: ");
  EXPECT_EQ(std::string(xm.begin() + 17, xm.begin() + 21), "Tune");
  auto u16 = [&](std::size_t at) { return xm[at] | xm[at + 1] << 8; };
  EXPECT_EQ(u16(60), 276);
  EXPECT_EQ(u16(64), 3);       // song length
  EXPECT_EQ(u16(66), 1);       // restart
  // channel_field is written raw: its high byte 1 is kept beside the count 6 in the low byte.
  EXPECT_EQ(u16(68), 0x0106);  // channel field as given
  EXPECT_EQ(u16(70), 2);       // patterns 0 and 1
  EXPECT_EQ(u16(74), 0);       // amiga
  EXPECT_EQ(u16(76), 3);
  EXPECT_EQ(u16(78), 140);
  // The order table starts at 80, after the bpm at 78. With orders 0 1 0, its second entry is 1.
  EXPECT_EQ(xm[81], 1);
  // append puts its bytes after everything else, so they are the file's last two.
  EXPECT_EQ(xm[xm.size() - 2], 0xAA);
  EXPECT_EQ(xm[xm.size() - 1], 0xBB);
}

TEST(Writer, PackedSamplesDecodeAsTheWriterSays) {
  // Each value one table step from the one before: the packed form is exact.
  std::vector<std::int32_t> values = {0, 1, 3, -1, 63, -65, -65, -66};
  std::vector<std::int32_t> decoded;
  // Each 4-bit nibble indexes a signed step. The deltas here are 0, +1, +2, −4, +64, −128, 0, −1,
  // and every one of them is in the table.
  const std::array<std::int8_t, 16> table = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
  const auto packed = adpcm_encode(values, table, &decoded);
  // Eight values at two nibbles a byte make four bytes.
  ASSERT_EQ(packed.size(), 4u);
  std::int8_t running = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Even indexes take a byte's low nibble and odd indexes its high nibble.
    const int nibble = i % 2 == 0 ? packed[i / 2] & 15 : packed[i / 2] >> 4;
    // The cast keeps the running sum in int8, the type of the decoded values.
    running = static_cast<std::int8_t>(running + table[nibble]);
    EXPECT_EQ(running, decoded[i]) << i;
    EXPECT_EQ(decoded[i], values[i]) << i;
  }
}

}  // namespace
}  // namespace xmwriter
