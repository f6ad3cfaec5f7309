// The loader's header: title cleaning, the checks, the pattern count from the
// order table, channels and voices, tempo.
#include <cstring>
#include <string>

#include "load_helpers.hpp"

namespace music::test {
namespace {

// Gives the module one pattern, so a title test loads whatever its name is.
const char* const ONE_PATTERN = R"(
pattern 0 rows=4
)";

struct TitleCase {
  const char* name;
  const char* name_field;  // make-xm text with \x escapes
  const char* title;
};

class TitleCleaning : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleCleaning, KeepsPrintableAsciiOnly) {
  // The name field goes between quotes on make-xm's name line, ahead of the pattern.
  auto m = load_text(std::string("name \"") + GetParam().name_field + "\"\n" + ONE_PATTERN);
  ASSERT_TRUE(m->result);
  EXPECT_STREQ(m->title.text, GetParam().title);
  // At least four zero bytes end the cleaned name.
  const std::size_t length = std::strlen(m->title.text);
  // Every byte from the end of the cleaned text up to TITLE_SIZE must be zero, and not just the
  // first.
  for (std::size_t i = length; i < TITLE_SIZE; ++i) EXPECT_EQ(m->title.text[i], 0) << i;
}

// 0x1F and 0xC0 are dropped from "AB\x1FC\xC0", leaving "ABC"; of 0x01, 0x7F, 0x80 and 0xFF only
// 0x7F is kept; leading and trailing spaces stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleCleaning,
    testing::Values(TitleCase{"control_and_high_bytes_left_out", "AB\\x1FC\\xC0", "ABC"},
                    TitleCase{"twenty_characters", "Twenty chars exactly", "Twenty chars exactly"},
                    TitleCase{"0x7F_kept_0x80_up_left_out", "\\x01\\x7F\\x80\\xFF", "\x7F"},
                    TitleCase{"spaces_kept", " lead and tail ", " lead and tail "},
                    TitleCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A module refused for a pattern count of 0 still has its title filled in.
TEST(TitleCleaning, TitleIsFilledEvenWhenTheModuleIsRejected) {
  auto m = load_text("name \"Rejected\"\npattern_count 0\npattern 0 rows=1\n");
  EXPECT_FALSE(m->result);
  EXPECT_STREQ(m->title.text, "Rejected");
}

struct CheckCase {
  const char* name;
  const char* description;
  bool loads;
  std::uint32_t channels;       // when it loads
  std::uint8_t slide_memory;    // when it loads
};

class HeaderChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(HeaderChecks, RejectOrTake) {
  auto m = load_text(GetParam().description);
  EXPECT_EQ(m->result != 0, GetParam().loads);
  // Only a module that loads is checked, and the header's channel count must equal the channel
  // count in use.
  if (m->result && GetParam().loads) {
    EXPECT_EQ(m->song.channel_count, GetParam().channels);
    EXPECT_EQ(m->song.header_channels, GetParam().channels);
    EXPECT_EQ(m->song.global_slide_memory, GetParam().slide_memory);
  }
}

// channel_field 0x0104 loads with 4 channels and a global slide memory of 1, and 0x0140 with 64;
// 0x0100 is refused as 0 is, and so is 65. A song length of 256 loads, 0 and 257 do not, and a
// file cut to 0 or 69 bytes fails in its header.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderChecks,
    testing::Values(
        CheckCase{"channel_field_0x0104_is_4", "channels 4\nchannel_field 0x0104\npattern 0 rows=2\n", true, 4, 1},
        CheckCase{"channel_field_0x0140_is_64", "channels 64\nchannel_field 0x0140\npattern 0 rows=2\n", true, 64, 1},
        CheckCase{"64_channels", "channels 64\npattern 0 rows=2\n", true, 64, 0},
        CheckCase{"1_channel", "channels 1\npattern 0 rows=2\n", true, 1, 0},
        CheckCase{"65_channels_rejected", "channels 1\nchannel_field 65\npattern 0 rows=2\n", false, 0, 0},
        CheckCase{"0_channels_rejected", "channels 1\nchannel_field 0\npattern 0 rows=2\n", false, 0, 0},
        CheckCase{"channel_field_0x0100_rejected", "channels 1\nchannel_field 0x0100\npattern 0 rows=2\n", false,
                  0, 0},
        CheckCase{"pattern_count_0_rejected", "pattern_count 0\npattern 0 rows=2\n", false, 0, 0},
        CheckCase{"song_length_0_rejected", "song_length 0\npattern 0 rows=2\n", false, 0, 0},
        CheckCase{"song_length_257_rejected", "song_length 257\npattern 0 rows=2\n", false, 0, 0},
        CheckCase{"song_length_256_loads", "channels 2\nsong_length 256\npattern 0 rows=2\n", true, 2, 0},
        CheckCase{"empty_file_rejected", "truncate 0\npattern 0 rows=2\n", false, 0, 0},
        CheckCase{"file_cut_in_the_header_rejected", "truncate 69\npattern 0 rows=2\n", false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct OrderCase {
  const char* name;
  const char* description;
  std::uint16_t pattern_count;
  std::uint16_t declared;  // patterns in the file; the rest must be created empty
};

class PatternCountFromOrders : public testing::TestWithParam<OrderCase> {};

// Patterns from `declared` up to the count must be made empty: 64 rows, a packed size of 0 and
// every field of every cell zero.
TEST_P(PatternCountFromOrders, CountsEveryPatternTheSongNames) {
  auto m = load_text(GetParam().description);
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->song.pattern_count, GetParam().pattern_count);
  for (std::uint32_t p = 0; p < m->song.pattern_count; ++p) {
    const PatternRecord& pattern = m->song.pattern_table[p];
    if (p >= GetParam().declared) {
      EXPECT_EQ(pattern.rows, 64) << "pattern " << p;
      EXPECT_EQ(pattern.packed_size, 0) << "pattern " << p;
      for (std::uint32_t i = 0; i < 64u * m->song.channel_count; ++i) {
        const PatternCell& c = pattern.cells[i];
        ASSERT_EQ(c.note | c.instrument | c.volume | c.effect | c.param, 0) << "pattern " << p;
      }
    }
  }
}

// "orders 0 5 1" with patterns 0 to 2 declared needs 6 patterns. An order entry past the song
// length is ignored, so "0 9" with length 1 needs only 1, and order 255 needs 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternCountFromOrders,
    testing::Values(
        OrderCase{"order_names_5_with_3_declared", "orders 0 5 1\npattern 2 rows=8\n", 6, 3},
        OrderCase{"orders_within_the_declared", "orders 0 1 1 0\npattern 3 rows=8\n", 4, 4},
        OrderCase{"entries_past_the_song_length_ignored", "orders 0 9\nsong_length 1\npattern 0 rows=8\n", 1, 1},
        OrderCase{"order_255_makes_256_patterns", "orders 255\npattern 0 rows=8\n", 256, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A created pattern does not change the declared ones: pattern 2 keeps its 8 rows and pattern 5 is
// made with 64.
TEST(PatternCountFromOrders, DescribedPatternsKeepTheirRows) {
  auto m = load_text("orders 0 5 1\npattern 0 rows=8\npattern 1 rows=8\npattern 2 rows=8\n");
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->song.pattern_count, 6);
  EXPECT_EQ(m->song.pattern_table[2].rows, 8);
  EXPECT_EQ(m->song.pattern_table[5].rows, 64);
}

TEST(LoadedSong, HeaderValuesAndTheStartOfPlayback) {
  auto m = load_text(R"(
channels 3
speed 5
bpm 130
restart 2
frequencies amiga
orders 0 0 0 0
instrument_count 0x0102
pattern 0 rows=1
instrument 1
instrument 2
)");
  ASSERT_TRUE(m->result);
  const SongState& s = m->song;
  EXPECT_EQ(s.song_length, 4);
  EXPECT_EQ(s.restart_order, 2);
  EXPECT_EQ(s.instrument_count, 0x0102);  // kept as read; its low byte counts
  EXPECT_EQ(s.song_flags & SONG_LINEAR_FREQUENCIES, 0);
  EXPECT_EQ(s.default_speed, 5);
  EXPECT_EQ(s.speed, 5);
  EXPECT_EQ(s.default_bpm, 130);
  // The expected frames per tick equal 120000 divided by the tempo, rounded down: 120000 / 130 =
  // 923.
  EXPECT_EQ(s.samples_per_tick, 923u);
  EXPECT_EQ(s.global_volume, 64);
  EXPECT_EQ(s.tick, 0);
  EXPECT_EQ(s.extra_ticks, 0);
  EXPECT_EQ(s.pending_order, 0);
  EXPECT_EQ(s.pending_row, 0);
  EXPECT_EQ(s.time_ms, 0u);
  EXPECT_EQ(s.samples_left_in_tick, 0u);
}

// A tempo above 255 is kept as 255, which gives 120000 / 255 = 470 frames; a tempo of 0 is kept as
// 0 and gives 120000 frames.
TEST(LoadedSong, TempoAbove255IsTakenAs255) {
  const struct {
    const char* bpm;
    std::uint16_t kept;
    std::uint32_t frames;
  } cases[] = {{"65535", 255, 470}, {"256", 255, 470}, {"255", 255, 470}, {"0", 0, 120000}};
  for (const auto& c : cases) {
    auto m = load_text(std::string("bpm ") + c.bpm + "\npattern 0 rows=1\n");
    ASSERT_TRUE(m->result);
    EXPECT_EQ(m->song.default_bpm, c.kept) << c.bpm;
    EXPECT_EQ(m->song.samples_per_tick, c.frames) << c.bpm;
  }
}

// Channel c links to voice 2c; the even voices step by FIXED_ONE and the odd ones by 0. With those
// two fields cleared, each record must be byte for byte equal to a value-initialised one.
TEST(LoadedSong, ChannelsAndVoicesAreZeroExceptTheVoiceLinksAndSteps) {
  auto m = load_text("channels 5\npattern 0 rows=1\n");
  ASSERT_TRUE(m->result);
  const SongState& s = m->song;
  for (std::uint32_t c = 0; c < 5; ++c) {
    ChannelRecord channel = s.channels[c];
    EXPECT_EQ(channel.voice, &s.voices[2 * c]);
    channel.voice = nullptr;
    const ChannelRecord zero{};
    EXPECT_EQ(std::memcmp(&channel, &zero, sizeof zero), 0) << "channel " << c;
    for (std::uint32_t v = 2 * c; v < 2 * c + 2; ++v) {
      VoiceRecord voice = s.voices[v];
      EXPECT_EQ(voice.step, v % 2 == 0 ? FIXED_ONE : 0) << "voice " << v;
      voice.step = 0;
      const VoiceRecord zero_voice{};
      EXPECT_EQ(std::memcmp(&voice, &zero_voice, sizeof zero_voice), 0) << "voice " << v;
    }
  }
}

TEST(LoadedSong, HeaderSizeSetsWhereThePatternsStart) {
  // A header of 276 + 20 bytes: the first pattern starts 20 bytes later.
  auto m = load_text("channels 1\nheader_size 296\npattern 0 rows=3\nC-4 .. .. ...\n");
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->song.pattern_table[0].rows, 3);
  // C-4 reads back as note 49 only if the pattern was found 20 bytes on from the usual place.
  EXPECT_EQ(m->cell(0, 0, 0).note, 49);
}

TEST(LoadedSong, HeaderSizeOutOfRangeLeavesThePosition) {
  // 60 + 0xFFFFFFF0 lies far past the end (and past 32 bits): the seek is not
  // taken and the patterns are read right after the 336 header bytes.
  auto m = load_text("channels 1\npoke 60 F0FFFFFF\npattern 0 rows=3\nC-4 .. .. ...\n");
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->song.pattern_table[0].rows, 3);
  EXPECT_EQ(m->cell(0, 0, 0).note, 49);
}

TEST(LoadedSong, HugePatternsRunIntoTheHeapCeiling) {
  // A pattern header of 65535 rows costs 65535 x 64 x 5 bytes (21 MB) of
  // cells from a 9-byte header. With a heap ceiling of 32 MiB the first such
  // pattern fits and the second is refused (the default ceiling, 256 MiB,
  // works the same way at 13 patterns).
  constexpr std::size_t CEILING = std::size_t{32} << 20;
  // Two patterns of 65535 rows need about 42 MB, more than the 32 MiB ceiling; the heap stays
  // within the ceiling even though the load fails.
  auto two = load_text("channels 64\npattern 0 rows=65535\npattern 1 rows=65535\n", CEILING);
  EXPECT_FALSE(two->result);
  EXPECT_LE(two->heap.used(), CEILING);
  auto one = load_text("channels 64\npattern 0 rows=65535\npattern 1 rows=100\n", CEILING);
  EXPECT_TRUE(one->result);
}

TEST(LoadedSong, HugeSamplesRunIntoTheHeapCeiling) {
  // Sixteen samples of 4194303 16-bit values each declare 128 MiB in a file
  // of a few hundred bytes.
  constexpr std::size_t CEILING = std::size_t{32} << 20;
  std::string text = "channels 1\npattern 0 rows=1\ninstrument 1\n";
  // Each sample has 8388606 bytes, or 4194303 16-bit values, about 8 MiB; four of them already
  // reach the 32 MiB ceiling.
  for (int i = 0; i < 16; ++i) text += "sample bits=16 values=0 length_bytes=8388606\n";
  EXPECT_FALSE(load_text(text, CEILING)->result);
}

}  // namespace
}  // namespace music::test
