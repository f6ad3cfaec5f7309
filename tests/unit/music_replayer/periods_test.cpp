// The computed frequency tables, the real note and the waveforms.
#include <gtest/gtest.h>

#include "music/periods.hpp"

namespace music {
namespace {

// One row of a period table: the note and finetune given, and the period expected back.
struct PeriodCase {
  std::int32_t note;
  std::int32_t finetune;
  std::int32_t expected;
};

class AmigaPeriod : public testing::TestWithParam<PeriodCase> {};

// Each case passes its note and finetune straight through. For example, note 48 with finetune 127
// moves 96 × 127 / 128 = 95.25, truncated to 95, from 1712 towards 1616, giving 1617.
TEST_P(AmigaPeriod, Matches) {
  EXPECT_EQ(amiga_period(GetParam().note, GetParam().finetune), GetParam().expected);
}

// P(k) = round(13.375 x 2^((132 - k) / 12)); a finetune moves |f| / 128 of
// the way to the neighbour, truncating.
INSTANTIATE_TEST_SUITE_P(Table, AmigaPeriod,
                         testing::Values(PeriodCase{48, 0, 1712}, PeriodCase{49, 0, 1616},
                                         PeriodCase{0, 0, 27392}, PeriodCase{48, 127, 1617},
                                         PeriodCase{48, -128, 1814},
                                         // Real note 0 and -1 use the same rule.
                                         PeriodCase{0, 64, 26624}, PeriodCase{0, -64, 28206},
                                         PeriodCase{-1, 0, 29021}, PeriodCase{-1, -128, 30746}));

class LinearPeriod : public testing::TestWithParam<PeriodCase> {};

// Worked through the rule: note 48 gives 7680 − 3072 = 4608. Finetune 127 halves to 63, giving
// 4545. Finetune −1 halves to 0, so the period stays 4608.
TEST_P(LinearPeriod, Matches) {
  EXPECT_EQ(linear_period(GetParam().note, GetParam().finetune), GetParam().expected);
}

// 7680 - 64 n - f / 2, the halving truncating toward zero.
INSTANTIATE_TEST_SUITE_P(Table, LinearPeriod,
                         testing::Values(PeriodCase{48, 0, 4608}, PeriodCase{48, -128, 4672},
                                         PeriodCase{48, 127, 4545}, PeriodCase{48, -1, 4608},
                                         PeriodCase{-1, 0, 7744}, PeriodCase{0, 0, 7680}));

// The result is note − 1 + relative offset, e.g. 96 + 127 − 1 = 222. A result of −1 is kept, while
// 1 − 1 − 128 = −128 wraps to 128.
TEST(RealNote, WrapsLikeAByteAndCountsFromZero) {
  EXPECT_EQ(real_note_of(49, 0), 48);    // C-4
  EXPECT_EQ(real_note_of(1, -1), -1);    // stays -1, not 255
  EXPECT_EQ(real_note_of(1, -128), 128);  // (1 - 128) mod 256 = 129
  EXPECT_EQ(real_note_of(96, 127), 222);
}

// Over the 64 positions, the peaks come at the quarter points: 16 gives 127 and 48 gives −127.
TEST(Waveform, Sine) {
  EXPECT_EQ(waveform_value(0, 0), 0);
  EXPECT_EQ(waveform_value(0, 4), 49);
  EXPECT_EQ(waveform_value(0, 16), 127);
  EXPECT_EQ(waveform_value(0, 32), 0);
  EXPECT_EQ(waveform_value(0, 48), -127);
}

TEST(Waveform, RampFallsAndStaysInRange) {
  EXPECT_EQ(waveform_value(1, 0), 0);
  EXPECT_EQ(waveform_value(1, 31), -124);
  EXPECT_EQ(waveform_value(1, 32), 127);
  EXPECT_EQ(waveform_value(1, 63), 3);
  // The values must fall strictly at every step except at position 32.
  for (std::uint32_t p = 1; p < 64; ++p) {
    if (p == 32) continue;  // the jump from -124 back up to 127
    EXPECT_LT(waveform_value(1, p), waveform_value(1, p - 1)) << p;
  }
}

// Controls 2 and 3 both give +127 for positions 0–31 and −127 for positions 32–63.
TEST(Waveform, SquareForBothControls) {
  for (std::uint32_t wave : {2u, 3u}) {
    EXPECT_EQ(waveform_value(wave, 0), 127);
    EXPECT_EQ(waveform_value(wave, 31), 127);
    EXPECT_EQ(waveform_value(wave, 32), -127);
    EXPECT_EQ(waveform_value(wave, 63), -127);
  }
}

// Covers every control 0–3 at all 64 positions.
TEST(Waveform, AllWithinDepthRange) {
  for (std::uint32_t wave = 0; wave < 4; ++wave) {
    for (std::uint32_t p = 0; p < 64; ++p) {
      EXPECT_LE(std::abs(waveform_value(wave, p)), 127);
    }
  }
}

}  // namespace
}  // namespace music
