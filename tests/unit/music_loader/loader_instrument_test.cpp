// The loader's instruments: header sizes and the seeks they cause, the
// checks on sample counts, envelopes made safe, fadeout, sample map.
#include <string>

#include "load_helpers.hpp"

namespace music::test {
namespace {

// Prefixed to every description in this file, so each module has one single-row pattern ahead of
// its instruments.
const std::string ONE_PATTERN = "channels 1\npattern 0 rows=1\n";

// The instrument after the one under test, read from the right place.
const std::string NEXT_INSTRUMENT = R"(
instrument 2
vibrato 1 2 3 4
sample values=1,2,3,4 volume=33 relnote=-5
)";

// Reads instrument index 1, which is "instrument 2" in NEXT_INSTRUMENT, and compares it field by
// field with that text. Vibrato type 1 and rate 4 are the first and last numbers of its vibrato
// line. It must have one sample of four values with volume 33 and relnote -5, and slot 1 must be
// empty. If the loader ends the previous instrument at the wrong offset, these fields come out
// different.
void expect_next_instrument_intact(const Loaded& m) {
  const InstrumentRecord& in = m.song.instruments[1];
  EXPECT_EQ(in.vibrato_type, 1);
  EXPECT_EQ(in.vibrato_rate, 4);
  ASSERT_NE(in.samples[0], nullptr);
  EXPECT_EQ(in.samples[0]->length, 4u);
  EXPECT_EQ(in.samples[0]->volume, 33);
  EXPECT_EQ(in.samples[0]->relative_note, -5);
  // Value 4 is expected as 4 * 256 because 8-bit values are kept in 16 bits, shifted up by eight.
  EXPECT_EQ(in.samples[0]->data[3], 4 * 256);
  EXPECT_EQ(in.samples[1], nullptr);
}

// name becomes the gtest case name. instrument is the text placed between ONE_PATTERN and
// NEXT_INSTRUMENT.
struct HeaderSizeCase {
  const char* name;
  const char* instrument;
};

class InstrumentHeaderSize : public testing::TestWithParam<HeaderSizeCase> {};

TEST_P(InstrumentHeaderSize, NextInstrumentReadFromTheRightPlace) {
  // The instrument under test sits between the pattern and instrument 2, so any wrong seek after
  // its header shows up in instrument 2's fields.
  auto m = load_text(ONE_PATTERN + GetParam().instrument + NEXT_INSTRUMENT);
  ASSERT_TRUE(m->result);
  expect_next_instrument_intact(*m);
}

// The header sizes fall below, at and above the byte count the loader reads, with and without
// samples. sample_count=0x0101 must load as one sample and leave instrument 2 readable.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstrumentHeaderSize,
    testing::Values(
        // Without samples 33 bytes are read: a 29-byte header seeks 4 back.
        HeaderSizeCase{"no_samples_header_29_seeks_back", "instrument 1 header_size=29\n"},
        HeaderSizeCase{"no_samples_header_33", "instrument 1 header_size=33\n"},
        HeaderSizeCase{"no_samples_header_263", "instrument 1 header_size=263\n"},
        HeaderSizeCase{"samples_header_241", "instrument 1 header_size=241\nsample values=9,9\n"},
        HeaderSizeCase{"samples_header_263", "instrument 1\nsample values=9,9\n"},
        HeaderSizeCase{"samples_header_300", "instrument 1 header_size=300\nsample values=9,9\n"},
        // With samples 241 bytes are read: a 200-byte header seeks 41 back.
        HeaderSizeCase{"samples_header_200_seeks_back", "instrument 1 header_size=200\nsample values=9,9\n"},
        HeaderSizeCase{"sample_count_0x0101_is_1", "instrument 1 sample_count=0x0101\nsample values=9,9\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// loads states whether the module should load, seen as a nonzero result.
struct CountCase {
  const char* name;
  const char* instrument;
  bool loads;
};

class SampleCountChecks : public testing::TestWithParam<CountCase> {};

TEST_P(SampleCountChecks, RejectOrLoad) {
  auto m = load_text(ONE_PATTERN + GetParam().instrument);
  // A rejected module gives a zero result, so result != 0 must match loads.
  EXPECT_EQ(m->result != 0, GetParam().loads);
}

// Gives count sample lines of one value each: samples(2) is "sample values=1\n" twice.
std::string samples(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "sample values=1\n";
  return text;
}

// These are kept at namespace scope because the cases below store their c_str() pointers, which
// must stay valid while the suite runs.
const std::string SIXTEEN = "instrument 1\n" + samples(16);
const std::string SEVENTEEN = "instrument 1\n" + samples(17);

// Sixteen samples load and seventeen do not. A sample header size of 41 rejects the module only
// when a sample follows. A sample_count of 255 is rejected outright.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleCountChecks,
    testing::Values(CountCase{"16_samples_load", SIXTEEN.c_str(), true},
                    CountCase{"17_samples_rejected", SEVENTEEN.c_str(), false},
                    CountCase{"sample_header_40_loads", "instrument 1 sample_header_size=40\nsample values=1\n", true},
                    CountCase{"sample_header_41_rejected", "instrument 1 sample_header_size=41\nsample values=1\n",
                              false},
                    CountCase{"sample_header_41_without_samples_loads", "instrument 1 sample_header_size=41\n",
                              true},
                    CountCase{"sample_count_255_rejected", "instrument 1 sample_count=255\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// All 16 slots of samples[] must be filled, so the highest accepted count leaves no slot empty.
TEST(Instruments, SixteenSamplesFillEverySlot) {
  auto m = load_text(ONE_PATTERN + SIXTEEN);
  ASSERT_TRUE(m->result);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_NE(m->song.instruments[0].samples[i], nullptr) << i;
}

// The file's fadeout is doubled and held at 0xFFFF. For example, 0x7FFF * 2 = 0xFFFE still fits,
// but 0x8000 * 2 = 0x10000 overflows 16 bits and is kept as 0xFFFF.
TEST(Instruments, FadeoutIsDoubledAndSaturates) {
  const struct {
    std::uint16_t file, kept;
  } cases[] = {{0, 0}, {0x100, 0x200}, {0x7FFF, 0xFFFE}, {0x8000, 0xFFFF}, {0xFFFF, 0xFFFF}};
  for (const auto& c : cases) {
    auto m = load_text(ONE_PATTERN + "instrument 1\nfadeout " + std::to_string(c.file) + "\nsample values=1\n");
    ASSERT_TRUE(m->result);
    EXPECT_EQ(m->song.instruments[0].fadeout, c.kept) << c.file;
  }
}

// The map lines apply in order, each overwriting earlier ones. "all 1" sets every note to sample
// 1, C-0..B-0 (notes 0 to 11) go back to 0, and note 95 goes to 2. The panning envelope marked off
// keeps its points but has type 0.
TEST(Instruments, SampleMapVibratoAndEnvelopesAreKept) {
  auto m = load_text(ONE_PATTERN + R"(
instrument 1
vibrato 2 10 20 30
map all 1
map C-0..B-0 0
map 95 2
volume_envelope 0:64 10:32 20:0 sustain=1 loop=0:2
panning_envelope 0:0 5:64 off
sample values=1
sample values=2
sample values=3
)");
  ASSERT_TRUE(m->result);
  const InstrumentRecord& in = m->song.instruments[0];
  EXPECT_EQ(in.sample_map[0], 0);
  EXPECT_EQ(in.sample_map[11], 0);
  EXPECT_EQ(in.sample_map[12], 1);
  EXPECT_EQ(in.sample_map[94], 1);
  EXPECT_EQ(in.sample_map[95], 2);
  EXPECT_EQ(in.vibrato_type, 2);
  EXPECT_EQ(in.vibrato_sweep, 10);
  EXPECT_EQ(in.vibrato_depth, 20);
  EXPECT_EQ(in.vibrato_rate, 30);
  EXPECT_EQ(in.volume_points, 3);
  EXPECT_EQ(in.volume_type, ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP);
  EXPECT_EQ(in.volume_envelope[1].tick, 10);
  EXPECT_EQ(in.volume_envelope[1].value, 32);
  EXPECT_EQ(in.volume_sustain, 1);
  EXPECT_EQ(in.volume_loop_start, 0);
  EXPECT_EQ(in.volume_loop_end, 2);
  EXPECT_EQ(in.panning_points, 2);
  EXPECT_EQ(in.panning_type, 0);
  EXPECT_EQ(in.panning_envelope[1].value, 64);
  // The third sample's only value, 3, is read as 3 * 256, so the sample slots follow the order of
  // the sample lines.
  EXPECT_EQ(in.samples[2]->data[0], 3 * 256);
}

// points, type and last_value are what the loader must keep after making the volume envelope safe.
struct EnvelopeCase {
  const char* name;
  const char* envelope;      // a volume_envelope line
  std::uint8_t points;       // kept
  std::uint8_t type;         // kept
  std::uint16_t last_value;  // value of the last kept point
};

class EnvelopeSafety : public testing::TestWithParam<EnvelopeCase> {};

// Besides the expected counts, every slot of volume_envelope, not only the kept points, must hold
// a value of at most 64.
TEST_P(EnvelopeSafety, PointsTypesAndValuesMadeSafe) {
  auto m = load_text(ONE_PATTERN + "instrument 1\n" + GetParam().envelope + "\nsample values=1\n");
  ASSERT_TRUE(m->result);
  const InstrumentRecord& in = m->song.instruments[0];
  EXPECT_EQ(in.volume_points, GetParam().points);
  EXPECT_EQ(in.volume_type, GetParam().type);
  ASSERT_GE(in.volume_points, 1);
  EXPECT_EQ(in.volume_envelope[in.volume_points - 1].value, GetParam().last_value);
  for (const EnvelopePoint& p : in.volume_envelope) EXPECT_LE(p.value, 64);
}

// In these cases type 1 is on alone, 3 adds sustain and 7 adds loop as well. A count of 13 or 255
// is cut to 12 points, and one point turns the envelope off. Sustain or loop indices must be below
// the kept point count. With 2 points, sustain=1 stays but sustain=2 is dropped. sustain=12 is
// dropped once 13 points become 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeSafety,
    testing::Values(
        EnvelopeCase{"plain", "volume_envelope 0:64 4:0", 2, 1, 0},
        EnvelopeCase{"one_point_is_no_envelope", "volume_envelope 0:64 sustain=0", 1, 0, 64},
        EnvelopeCase{"13_points_taken_as_12",
                     "volume_envelope 0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 9:10 10:11 11:12 count=13", 12, 1, 12},
        EnvelopeCase{"255_points_taken_as_12",
                     "volume_envelope 0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 9:10 10:11 11:12 count=255", 12, 1, 12},
        EnvelopeCase{"values_above_64_taken_as_64", "volume_envelope 0:65 4:65535", 2, 1, 64},
        EnvelopeCase{"sustain_at_the_last_point_kept", "volume_envelope 0:64 4:0 sustain=1", 2, 3, 0},
        EnvelopeCase{"sustain_past_the_points_off", "volume_envelope 0:64 4:0 sustain=2", 2, 1, 0},
        EnvelopeCase{"loop_end_past_the_points_off", "volume_envelope 0:64 4:0 8:32 loop=0:3", 3, 1, 32},
        EnvelopeCase{"loop_start_past_the_points_off", "volume_envelope 0:64 4:0 8:32 loop=5:1", 3, 1, 32},
        EnvelopeCase{"loop_within_kept", "volume_envelope 0:64 4:0 8:32 loop=1:2 sustain=0", 3, 7, 32},
        EnvelopeCase{"sustain_12_of_13_points_off",
                     "volume_envelope 0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 9:10 10:11 11:12 count=13 sustain=12", 12,
                     1, 12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace music::test
