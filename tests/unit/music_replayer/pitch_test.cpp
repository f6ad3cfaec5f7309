// Pitch effects: arpeggio, portamentos, vibrato, fine slides, finetune.
// Speed 6 unless the fixture says otherwise; C-4 is period 4608 in the
// linear table (64 units a semitone) and 1712 in the Amiga table.
#include "replay_harness.hpp"

namespace music_test {
namespace {

class PitchEffect : public testing::TestWithParam<TickCase> {};

TEST_P(PitchEffect, TraceMatches) { check_tick_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, PitchEffect,
    testing::Values(
        // Offsets 0, x, y semitones by tick modulo 3; tick 0 is row_step's (0).
        TickCase{"pitch_arpeggio_linear", 0, 0, period_delta, {0, 256, 448, 0, 256, 448}},
        // Amiga: P(52) - P(48) = 1359 - 1712, P(55) - P(48) = 1143 - 1712.
        TickCase{"pitch_arpeggio_amiga", 0, 0, period_delta, {0, -353, -569, 0, -353, -569}},
        // B-7 is 1600; 1FF takes 1020 a tick and stops at 56; 100 keeps it there.
        TickCase{"pitch_porta_up_limit", 0, 0, period, then({{1600, 580}, times(56, 10)})},
        // 202: 8 down a tick (a larger period); 200 goes on at the same speed.
        TickCase{"pitch_porta_down_memory", 0, 0, period,
                 {4608, 4616, 4624, 4632, 4640, 4648, 4648, 4656, 4664, 4672, 4680, 4688}},
        // Tone portamento row with note and instrument: glide to D-4 (4480), 64 a tick.
        TickCase{"pitch_tone_porta_row", 0, 12, period, {4608, 4544, 4480, 4480, 4480, 4480}},
        // ... without a new start of the sample ...
        TickCase{"pitch_tone_porta_row", 0, 12, triggered, times(0, 6)},
        // ... the volume (16 from the row before) reset from instrument 1, which stays.
        TickCase{"pitch_tone_porta_row", 0, 6, volume, then({times(16, 6), times(64, 6)})},
        TickCase{"pitch_tone_porta_row", 0, 12, instrument, times(0, 6)},
        // 308 towards E-4 (4352), then 300 back towards C-4 at the remembered speed.
        TickCase{"pitch_tone_porta_no_param", 0, 6, period,
                 {4608, 4576, 4544, 4512, 4480, 4448, 4448, 4480, 4512, 4544, 4576, 4608}},
        TickCase{"pitch_tone_porta_no_param", 0, 6, triggered, times(0, 12)},
        // Sine vibrato 448: 127 sin(p pi / 32) x 8 >> 6 at positions 0, 4, 8, ...
        TickCase{"pitch_vibrato_sine", 0, 0, period_delta, {0, 6, 11, 14, 15, 14}},
        // Ramp: -4p on 0..31, 255 - 4p on 32..63 (positions 0, 15, 30, 45, 60, 11).
        TickCase{"pitch_vibrato_ramp", 0, 6, period_delta, {0, -8, -15, 9, 1, -6}},
        // E12, E10, E23, E20 at tick 0 only.
        TickCase{"pitch_fine_porta", 0, 0, period,
                 then({times(4600, 6), times(4592, 6), times(4604, 6), times(4616, 6)})},
        // X12, X10, X23, X20: one unit a step.
        TickCase{"pitch_extra_fine_porta", 0, 0, period,
                 then({times(4606, 6), times(4604, 6), times(4607, 6), times(4610, 6)})},
        // E50: later notes a semitone low (finetune -128); E58 in tune again.
        TickCase{"pitch_set_finetune", 0, 0, period,
                 then({times(4608, 6), times(4672, 6), times(4672, 6), times(4608, 6)})},
        // Relative note +12: C-4 plays as C-5.
        TickCase{"pitch_relative_note", 0, 0, period, times(3840, 6)}),
    case_name);

}  // namespace
}  // namespace music_test
