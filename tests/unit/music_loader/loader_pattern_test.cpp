// The loader's patterns: unpacking, instrument numbers above the count, and
// patterns whose data does not match their rows.
#include <string>

#include "load_helpers.hpp"

namespace music::test {
namespace {

struct Cells {
  PatternCell first, second;
};

bool same(const PatternCell& a, const PatternCell& b) {
  return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume && a.effect == b.effect &&
         a.param == b.param;
}

std::string describe(const PatternCell& c) {
  char text[40];
  std::snprintf(text, sizeof text, "{%02X %02X %02X %02X %02X}", c.note, c.instrument, c.volume, c.effect, c.param);
  return text;
}

struct UnpackCase {
  const char* name;
  const char* packed;          // the pattern's data, hex
  int instruments;             // instruments in the module
  PatternCell first, second;   // the two cells of the one-row, two-channel pattern
};

class Unpacking : public testing::TestWithParam<UnpackCase> {};

TEST_P(Unpacking, GivesTheCells) {
  const UnpackCase& c = GetParam();
  std::string text = std::string("channels 2\npattern 0 rows=1 raw=") + c.packed + "\n";
  // A second pattern shows that the data was consumed exactly.
  text += "pattern 1 rows=1\nB-7 .. .. ...\n";
  if (c.instruments > 0) text += "instrument " + std::to_string(c.instruments) + "\n";
  auto m = load_text(text);
  ASSERT_TRUE(m->result);
  EXPECT_TRUE(same(m->cell(0, 0, 0), c.first)) << describe(m->cell(0, 0, 0));
  EXPECT_TRUE(same(m->cell(0, 0, 1), c.second)) << describe(m->cell(0, 0, 1));
  EXPECT_EQ(m->cell(1, 0, 0).note, 96);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unpacking,
    testing::Values(
        UnpackCase{"lead_0x80_is_an_empty_cell_of_one_byte", "80833102", 9, {}, {0x31, 2, 0, 0, 0}},
        UnpackCase{"lead_0x9F_is_followed_by_all_five", "9F3102400A0F80", 9, {0x31, 2, 0x40, 0x0A, 0x0F}, {}},
        UnpackCase{"plain_cell_is_five_bytes", "3102400A0F80", 9, {0x31, 2, 0x40, 0x0A, 0x0F}, {}},
        UnpackCase{"plain_cell_with_note_0", "0001020304" "80", 9, {0, 1, 2, 3, 4}, {}},
        UnpackCase{"bits_5_and_6_ignored", "E140E131", 9, {0x40, 0, 0, 0, 0}, {0x31, 0, 0, 0, 0}},
        UnpackCase{"effect_only_and_param_only", "880F9020", 9, {0, 0, 0, 0x0F, 0}, {0, 0, 0, 0, 0x20}},
        UnpackCase{"volume_only", "84108450", 9, {0, 0, 0x10, 0, 0}, {0, 0, 0x50, 0, 0}},
        UnpackCase{"instrument_above_the_count_becomes_0", "82"  "0A" "8209", 9, {}, {0, 9, 0, 0, 0}},
        UnpackCase{"no_instruments_every_number_becomes_0", "8201" "3102400A0F", 0, {}, {0x31, 0, 0x40, 0x0A, 0x0F}},
        UnpackCase{"instrument_255_with_255_instruments", "82FF80", 255, {0, 0xFF, 0, 0, 0}, {}},
        UnpackCase{"data_ending_mid_cell_leaves_the_rest_empty", "8331", 9, {0x31, 0, 0, 0, 0}, {}},
        UnpackCase{"data_longer_than_the_cells_is_skipped", "81318133" "9F0102030405", 9, {0x31, 0, 0, 0, 0},
                   {0x33, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Patterns, PackedSizeZeroMeansEmptyCellsAndNoDataBytes) {
  auto m = load_text(R"(
channels 2
pattern 0 rows=64
pattern 1 rows=2
C-4 01 .. ... | D-4 .. .. ...
instrument 1
)");
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->song.pattern_table[0].packed_size, 0);
  EXPECT_EQ(m->song.pattern_table[0].rows, 64);
  for (std::uint32_t i = 0; i < 128; ++i) {
    const PatternCell& c = m->song.pattern_table[0].cells[i];
    ASSERT_EQ(c.note | c.instrument | c.volume | c.effect | c.param, 0) << i;
  }
  EXPECT_EQ(m->song.pattern_table[1].rows, 2);
  EXPECT_EQ(m->cell(1, 0, 0).note, 49);
  EXPECT_EQ(m->cell(1, 0, 0).instrument, 1);
  EXPECT_EQ(m->cell(1, 0, 1).note, 51);
}

struct LayoutCase {
  const char* name;
  const char* first_pattern;  // pattern 0's line and rows
};

class PatternLayout : public testing::TestWithParam<LayoutCase> {};

// Whatever pattern 0 holds, pattern 1 and the instrument after it are read
// from the right place.
TEST_P(PatternLayout, LaterPatternsAndInstrumentsStayInPlace) {
  const std::string text = std::string("channels 1\n") + GetParam().first_pattern + R"(
pattern 1 rows=3
C-4 01 20 A01
D-4 01 .. ...
E-4 01 .. F06
instrument 1
sample values=5,6,7
)";
  auto m = load_text(text);
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->song.pattern_table[1].rows, 3);
  EXPECT_EQ(m->cell(1, 0, 0).note, 49);
  EXPECT_EQ(m->cell(1, 0, 0).volume, 0x20);
  EXPECT_EQ(m->cell(1, 0, 0).effect, 0x0A);
  EXPECT_EQ(m->cell(1, 2, 0).note, 53);
  EXPECT_EQ(m->cell(1, 2, 0).param, 6);
  const SampleRecord& s = m->sample(1, 0);
  ASSERT_EQ(s.length, 3u);
  EXPECT_EQ(s.data[2], 7 * 256);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternLayout,
    testing::Values(LayoutCase{"plain", "pattern 0 rows=2\nC-4 .. .. ...\n"},
                    LayoutCase{"longer_header", "pattern 0 rows=2 header_length=13\nC-4 .. .. ...\n"},
                    LayoutCase{"packed_data_longer_than_the_cells", "pattern 0 rows=1 raw=8131818181818181\n"},
                    LayoutCase{"packed_data_shorter_than_the_cells", "pattern 0 rows=64 raw=8131\n"},
                    LayoutCase{"zero_rows_with_data", "pattern 0 rows=0 raw=81318133\n"},
                    LayoutCase{"zero_rows_without_data", "pattern 0 rows=0\n"},
                    LayoutCase{"unpacked_cells", "pattern 0 rows=2 unpacked\nC-4 01 .. ...\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Patterns, ZeroRowsGiveNoCells) {
  auto m = load_text("channels 4\npattern 0 rows=0 raw=9F0102030405\n");
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->song.pattern_table[0].rows, 0);
  EXPECT_NE(m->song.pattern_table[0].cells, nullptr);
}

// The pattern header's length field: the data follows at the larger of the
// header's nine bytes and that length. A length below 9 must not make the
// loader read the header again as cells (which shifted the instrument so
// that it lost its sample).
class PatternHeaderLength : public testing::TestWithParam<std::uint32_t> {};

TEST_P(PatternHeaderLength, DataFollowsTheHeader) {
  const std::uint32_t length = GetParam();
  // The header's bytes stay nine for the shorter lengths: only the field
  // (at offset 336, after the 60 + 276 bytes of the song header) says less.
  char poke[40];
  std::snprintf(poke, sizeof poke, "poke 336 %02X000000\n", length);
  const std::string text = std::string("channels 1\npattern 0 rows=2 header_length=") +
                           std::to_string(std::max(length, 9u)) + "\n1: G-2 01 .. ...\n" +
                           "instrument 1\nsample values=5,6,7\n" + poke;
  auto m = load_text(text);
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->cell(0, 0, 0).note, 0);
  EXPECT_EQ(m->cell(0, 1, 0).note, 32);
  EXPECT_EQ(m->cell(0, 1, 0).instrument, 1);
  ASSERT_NE(m->song.instruments[0].samples[0], nullptr);
  EXPECT_EQ(m->sample(1, 0).length, 3u);
  EXPECT_EQ(m->sample(1, 0).data[2], 7 * 256);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PatternHeaderLength, testing::Values(0u, 5u, 9u, 12u));

TEST(Patterns, LongerHeaderIsSkipped) {
  auto m = load_text("channels 1\npattern 0 rows=2 header_length=20\n1: G-2 .. .. ...\n");
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->cell(0, 0, 0).note, 0);
  EXPECT_EQ(m->cell(0, 1, 0).note, 32);
}

}  // namespace
}  // namespace music::test
