// The loader's samples: loops normalised, 16-bit halving, delta decoding,
// 4-bit table-packed data, guard values, the length limit, short headers.
#include <string>
#include <vector>

#include "load_helpers.hpp"

namespace music::test {
namespace {

// The same one-pattern prefix as the other loader tests. Every sample here belongs to instrument
// 1.
const std::string ONE_PATTERN = "channels 1\npattern 0 rows=1\n";

// Wraps one sample line in the given instrument line, so that m->sample(1, 0) is the sample under
// test.
std::unique_ptr<Loaded> load_sample(const std::string& sample_line, const std::string& instrument = "instrument 1") {
  return load_text(ONE_PATTERN + instrument + "\n" + sample_line + "\n");
}

// length, loop_start and loop_length are the expected values in samples, not bytes, after loading.
struct LoopCase {
  const char* name;
  const char* sample;
  std::uint32_t length, loop_start, loop_length;
  std::uint8_t loop_kind;
  std::uint8_t is_16bit;
};

class LoopNormalisation : public testing::TestWithParam<LoopCase> {};

// The last check holds in every case: the loop never reaches past the sample's data.
TEST_P(LoopNormalisation, StoredInSamplesWithinTheData) {
  auto m = load_sample(GetParam().sample);
  ASSERT_TRUE(m->result);
  const SampleRecord& s = m->sample(1, 0);
  EXPECT_EQ(s.length, GetParam().length);
  EXPECT_EQ(s.loop_start, GetParam().loop_start);
  EXPECT_EQ(s.loop_length, GetParam().loop_length);
  EXPECT_EQ(s.loop_kind, GetParam().loop_kind);
  EXPECT_EQ(s.is_16bit, GetParam().is_16bit);
  EXPECT_LE(s.loop_start + s.loop_length, s.length);
}

// A missing loop, a zero loop length or a start at or past the end gives kind 0, and the loop is
// set to cover the whole sample. A start of 90 with length 50 is cut to 10. For 16-bit samples,
// bytes are halved: 1000 bytes give 500 samples and start 200 gives 100, while length 1000 gives
// 500 and is then cut to 400. Odd counts round down, so 7, 3 and 3 give 3, 1 and 1. A 1-byte loop
// halves to 0 and becomes no loop.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoopNormalisation,
    testing::Values(
        LoopCase{"forward_kept", "sample length=100 loop=forward:10:20", 100, 10, 20, 1, 0},
        LoopCase{"pingpong_kept", "sample length=100 loop=pingpong:10:20", 100, 10, 20, 2, 0},
        LoopCase{"no_loop_covers_the_sample", "sample length=100 loop=none:10:20", 100, 0, 100, 0, 0},
        LoopCase{"forward_with_length_0_is_no_loop", "sample length=100 loop=forward:10:0", 100, 0, 100, 0, 0},
        LoopCase{"loop_start_past_the_end_is_no_loop", "sample length=100 loop=forward:150:10", 100, 0, 100, 0, 0},
        LoopCase{"loop_start_at_the_end_is_no_loop", "sample length=100 loop=forward:100:10", 100, 0, 100, 0, 0},
        LoopCase{"loop_too_long_is_cut", "sample length=100 loop=forward:90:50", 100, 90, 10, 1, 0},
        LoopCase{"loop_length_huge_is_cut", "sample length=100 loop=pingpong:0:0xFFFFFFFF", 100, 0, 100, 2, 0},
        LoopCase{"kind_3_kept", "sample length=100 loop=3:10:20", 100, 10, 20, 3, 0},
        LoopCase{"16bit_halved", "sample bits=16 length=500 length_bytes=1000 loop_start_bytes=200 "
                                 "loop_length_bytes=1000 loop=forward",
                 500, 100, 400, 1, 1},
        LoopCase{"16bit_odd_bytes_rounded_down", "sample bits=16 length=3 length_bytes=7 loop_start_bytes=3 "
                                                 "loop_length_bytes=3 loop=forward",
                 3, 1, 1, 1, 1},
        LoopCase{"16bit_loop_of_one_byte_is_no_loop", "sample bits=16 length=10 loop_start_bytes=4 "
                                                      "loop_length_bytes=1 loop=forward",
                 10, 0, 10, 0, 1},
        LoopCase{"empty_sample", "sample length=0 loop=forward:0:10", 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// guard_index is the slot just past the loop end, or past the sample, and guard_value is the value
// it must hold.
struct GuardCase {
  const char* name;
  const char* sample;
  std::uint32_t guard_index;
  std::int16_t guard_value;
};

class GuardValues : public testing::TestWithParam<GuardCase> {};

// Reads past s.length on purpose, into the spare values stored after the data.
TEST_P(GuardValues, ValueAfterTheLoop) {
  auto m = load_sample(GetParam().sample);
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->sample(1, 0).data[GetParam().guard_index], GetParam().guard_value);
}

// values 0,1,2,...: value i is i x 256 once loaded.
std::string ramp(int length) {
  // Values are comma-separated with no trailing comma: ramp(3) gives "0,1,2".
  std::string values;
  for (int i = 0; i < length; ++i) values += (i ? "," : "") + std::to_string(i);
  return values;
}
// These strings are kept at namespace scope because GuardCase holds their c_str() pointers.
const std::string RAMP40 = ramp(40);
const std::string FORWARD = "sample loop=forward:10:20 values=" + RAMP40;
const std::string PINGPONG = "sample loop=pingpong:10:20 values=" + RAMP40;
const std::string WHOLE_FORWARD = "sample loop=forward values=" + RAMP40;
const std::string WHOLE_PINGPONG = "sample loop=pingpong values=" + RAMP40;
const std::string NO_LOOP = "sample values=" + RAMP40;
const std::string KIND3 = "sample loop=3:10:20 values=" + RAMP40;

// A forward loop 10:20 ends at 30, and slot 30 takes the value at the loop start, 10 * 256. A
// ping-pong loop repeats the last looped value, 29 * 256. Across the whole sample, forward copies
// data[0] = 0 and ping-pong copies 39 * 256. With no loop, the guard is 0. Kind 3 leaves data[30]
// at its own 30 * 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardValues,
    testing::Values(GuardCase{"forward_takes_the_loop_start", FORWARD.c_str(), 30, 10 * 256},
                    GuardCase{"pingpong_repeats_the_last", PINGPONG.c_str(), 30, 29 * 256},
                    GuardCase{"forward_whole_sample", WHOLE_FORWARD.c_str(), 40, 0},
                    GuardCase{"pingpong_whole_sample", WHOLE_PINGPONG.c_str(), 40, 39 * 256},
                    GuardCase{"no_loop_ends_in_zero", NO_LOOP.c_str(), 40, 0},
                    GuardCase{"kind_3_left_alone", KIND3.c_str(), 30, 30 * 256},
                    GuardCase{"one_sample_forward", "sample loop=forward values=-7", 1, -7 * 256},
                    GuardCase{"odd_packed_no_loop_ends_in_zero",
                              "sample pack=adpcm table=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15 values=3,6,9", 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the one slot after the loop changes. data[31] keeps its value, and the slot past the sample
// stays 0.
TEST(SampleData, ForwardLoopGuardOverwritesTheValueAfterTheLoop) {
  auto m = load_sample(FORWARD);
  ASSERT_TRUE(m->result);
  const SampleRecord& s = m->sample(1, 0);
  EXPECT_EQ(s.data[30], s.data[10]);
  EXPECT_EQ(s.data[31], 31 * 256);  // the rest of the data is untouched
  EXPECT_EQ(s.data[40], 0);
}

// values has length + SAMPLE_SPARE_VALUES entries, which is three spare zeros in every case here.
struct DecodeCase {
  const char* name;
  const char* sample;
  std::vector<int> values;  // the decoded data, spare values included
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, GivesSixteenBitValues) {
  auto m = load_sample(GetParam().sample);
  ASSERT_TRUE(m->result);
  const SampleRecord& s = m->sample(1, 0);
  ASSERT_EQ(s.length + SAMPLE_SPARE_VALUES, GetParam().values.size());
  // Compares the data and its spare tail as one vector, so any stray value after the sample fails
  // too.
  EXPECT_EQ(std::vector<int>(s.data, s.data + s.length + SAMPLE_SPARE_VALUES), GetParam().values);
}

// 8-bit deltas are summed in 8 bits and then scaled by 256. For 7F, 01, 81 the sums are 127, then
// 128 which wraps to -128, then 1, giving 32512, -32768 and 256. 16-bit deltas wrap in 16 bits:
// 0x7FFF + 1 gives -32768.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    testing::Values(
        DecodeCase{"8bit_deltas_10_10_E0", "sample values=0,0,0 data=1010E0", {4096, 8192, 0, 0, 0, 0}},
        DecodeCase{"8bit_wraps_in_16_bits", "sample values=0,0,0 data=7F0181", {32512, -32768, 256, 0, 0, 0}},
        DecodeCase{"8bit_as_written", "sample values=-128,127,0,5", {-32768, 32512, 0, 1280, 0, 0, 0}},
        DecodeCase{"16bit_deltas", "sample bits=16 values=0,0,0 data=0010001000E0", {4096, 8192, 0, 0, 0, 0}},
        DecodeCase{"16bit_wraps", "sample bits=16 values=0,0 data=FF7F0100", {32767, -32768, 0, 0, 0}},
        DecodeCase{"16bit_as_written", "sample bits=16 values=-32768,32767,1,-1", {-32768, 32767, 1, -1, 0, 0, 0}},
        // Table 0..15: nibbles (low first) 1,2 | 3,4 | 15: running 1,3,6,10,25.
        DecodeCase{"packed_4bit_low_nibble_first",
                   "sample pack=adpcm table=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15 values=0,0,0,0,0 "
                   "data=000102030405060708090A0B0C0D0E0F21430F",
                   {256, 768, 1536, 2560, 6400, 0, 0, 0}},
        DecodeCase{"packed_4bit_wraps_in_8_bits",
                   "sample pack=adpcm table=100,-100,0,0,0,0,0,0,0,0,0,0,0,0,0,0 values=0,0,0,0 "
                   "data=649C0000000000000000000000000000000000",
                   {25600, -14336, 11264, -28672, 0, 0, 0}},
        DecodeCase{"packed_4bit_as_written", "sample pack=adpcm values=1,3,7,15,31,63,127,-1",
                   {256, 768, 1792, 3840, 7936, 16128, 32512, -256, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Four sample headers come before any data. Each sample's last value is then read, to check that
// every sample's data starts where the previous one ended.
TEST(SampleData, HeadersFirstThenTheDataOfEverySampleInOrder) {
  auto m = load_text(ONE_PATTERN + R"(
instrument 1
sample values=1,2,3
sample bits=16 values=1000,-1000
sample pack=adpcm values=1,2,3
sample values=4
)");
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->sample(1, 0).data[2], 3 * 256);
  EXPECT_EQ(m->sample(1, 1).data[1], -1000);
  EXPECT_EQ(m->sample(1, 2).data[2], 3 * 256);
  EXPECT_EQ(m->sample(1, 3).data[0], 4 * 256);
}

TEST(SampleData, SampleCutShortReadsZeros) {
  // 100 values declared, the file ends after 10 of them.
  auto bytes = xmwriter::xm_from_description(ONE_PATTERN + "instrument 1\nsample values=" + ramp(100) + "\n");
  // One byte per 8-bit value, and the sample data is last in the file, so dropping 90 bytes leaves
  // values 0 to 9.
  bytes.resize(bytes.size() - 90);
  auto m = load_bytes(bytes);
  ASSERT_TRUE(m->result);
  const SampleRecord& s = m->sample(1, 0);
  EXPECT_EQ(s.length, 100u);
  EXPECT_EQ(s.data[9], 9 * 256);
  // Zero deltas after the cut: the last value repeats.
  EXPECT_EQ(s.data[10], 9 * 256);
  EXPECT_EQ(s.data[99], 9 * 256);
}

// Lengths are given in bytes. 16-bit lengths are halved, so 8388607 bytes give 4194303 samples,
// the highest accepted. Every accepted case loads with exactly MAX_SAMPLE_LENGTH samples.
TEST(SampleData, LengthLimitIs4194303Samples) {
  const struct {
    const char* sample;
    bool loads;
  } cases[] = {
      {"sample values=0 length_bytes=4194303", true},
      {"sample values=0 length_bytes=4194304", false},
      {"sample bits=16 values=0 length_bytes=8388607", true},   // 4194303 samples
      {"sample bits=16 values=0 length_bytes=8388608", false},  // 4194304 samples
      {"sample values=0 length_bytes=0xFFFFFFFF", false},
  };
  for (const auto& c : cases) {
    auto m = load_sample(c.sample);
    EXPECT_EQ(m->result != 0, c.loads) << c.sample;
    // Only a module that loaded has a sample to read.
    if (m->result) {
      EXPECT_EQ(m->sample(1, 0).length, MAX_SAMPLE_LENGTH) << c.sample;
    }
  }
}

// These are the field values expected in both samples when their headers are header_size bytes
// long.
struct ShortHeaderCase {
  const char* name;
  std::uint32_t header_size;
  std::uint8_t volume, panning;
  std::int8_t relative_note;
  std::uint8_t packing;
};

class ShortSampleHeaders : public testing::TestWithParam<ShortHeaderCase> {};

// Fields beyond the bytes of a short header are zero, never the previous
// sample's.
TEST_P(ShortSampleHeaders, FieldsBeyondTheHeaderAreZero) {
  // Both samples carry the same fields, so a field left over from sample 0 would show up wrongly
  // in sample 1 when its header is short.
  const std::string size = std::to_string(GetParam().header_size);
  auto m = load_text(ONE_PATTERN + "instrument 1 sample_header_size=" + size +
                     "\nsample values=1,2 volume=50 panning=200 relnote=7 reserved=0x11\n"
                     "sample values=3,4 volume=50 panning=200 relnote=7 reserved=0x11\n");
  ASSERT_TRUE(m->result);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const SampleRecord& s = m->sample(1, i);
    EXPECT_EQ(s.length, 2u);
    EXPECT_EQ(s.volume, GetParam().volume) << i;
    EXPECT_EQ(s.panning, GetParam().panning) << i;
    EXPECT_EQ(s.relative_note, GetParam().relative_note) << i;
    EXPECT_EQ(s.packing, GetParam().packing) << i;
  }
  // Sample 1's data must still be found after sample 0's data, even with a short header.
  EXPECT_EQ(m->sample(1, 1).data[1], 4 * 256);
}

// An 18-byte header keeps all four fields. A 16-byte header loses relnote and packing. A 13-byte
// header also loses panning but still holds volume.
INSTANTIATE_TEST_SUITE_P(Cases, ShortSampleHeaders,
                         testing::Values(ShortHeaderCase{"full_40", 40, 50, 200, 7, 0x11},
                                         ShortHeaderCase{"18_bytes", 18, 50, 200, 7, 0x11},
                                         ShortHeaderCase{"16_bytes", 16, 50, 200, 0, 0},
                                         ShortHeaderCase{"13_bytes", 13, 50, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sample line without pack or bits loads with packing 0 and as 8-bit.
TEST(SampleData, HeaderFieldsKept) {
  auto m = load_sample("sample values=1 volume=40 finetune=-16 panning=17 relnote=-12");
  ASSERT_TRUE(m->result);
  const SampleRecord& s = m->sample(1, 0);
  EXPECT_EQ(s.volume, 40);
  EXPECT_EQ(s.finetune, -16);
  EXPECT_EQ(s.panning, 17);
  EXPECT_EQ(s.relative_note, -12);
  EXPECT_EQ(s.packing, 0);
  EXPECT_EQ(s.is_16bit, 0);
}

}  // namespace
}  // namespace music::test
