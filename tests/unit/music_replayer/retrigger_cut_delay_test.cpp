// Retrigger, note cut, note delay and sample offset. Speed 6; in the
// *_long_row fixtures channel 1 carries EE2, so the row lasts 18 ticks and
// the effects see ticks 1 to 17.
#include "replay_harness.hpp"

namespace music_test {
namespace {

class RetriggerCutDelay : public testing::TestWithParam<TickCase> {};

TEST_P(RetriggerCutDelay, TraceMatches) { check_tick_case(GetParam()); }

std::int64_t voice_position(const Snapshot& s) { return static_cast<std::int64_t>(s.voice.position >> 32); }
std::int64_t voice_start_offset(const Snapshot& s) { return s.voice.start_offset; }

INSTANTIATE_TEST_SUITE_P(
    Table, RetriggerCutDelay,
    testing::Values(
        // E93: the note at tick 0, then ticks 3, 6, 9, 12, 15; row 1 (tick 18) has none.
        TickCase{"delay_retrigger_long_row", 0, 0, triggered,
                 {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
        TickCase{"delay_retrigger_long_row", 0, 0, tick,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0}},
        // EC8: cut on tick 8.
        TickCase{"delay_cut_long_row", 0, 0, volume, then({times(64, 8), times(0, 10)})},
        // ED8: the note starts on tick 8, with the volume column's 16.
        TickCase{"delay_note_long_row", 0, 6, triggered, then({times(0, 8), {1}, times(0, 9)})},
        TickCase{"delay_note_long_row", 0, 6, period, then({times(4608, 8), times(4480, 10)})},
        TickCase{"delay_note_long_row", 0, 6, volume, then({times(64, 8), times(16, 10)})},
        // R04: every 4 ticks.
        TickCase{"delay_multi_retrigger_long_row", 0, 0, triggered,
                 {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
        // 037 through all 18 ticks.
        TickCase{"delay_arpeggio_long_row", 0, 0, period_delta,
                 {0, 192, 448, 0, 192, 448, 0, 192, 448, 0, 192, 448, 0, 192, 448, 0, 192, 448}},
        // ED0: the row's note, volume and instrument never reach the channel.
        TickCase{"delay_note_zero", 0, 6, triggered, times(0, 12)},
        TickCase{"delay_note_zero", 0, 6, period, times(4608, 12)},
        TickCase{"delay_note_zero", 0, 6, volume, times(64, 12)},
        // ED7 at speed 6: the same.
        TickCase{"delay_note_beyond_speed", 0, 6, triggered, times(0, 12)},
        TickCase{"delay_note_beyond_speed", 0, 6, period, times(4608, 12)},
        // ED2: the old note until tick 2, then D-4 with the volume column's 32.
        TickCase{"delay_note_start", 0, 6, triggered, {0, 0, 1, 0, 0, 0}},
        TickCase{"delay_note_start", 0, 6, period, {4608, 4608, 4480, 4480, 4480, 4480}},
        TickCase{"delay_note_start", 0, 6, volume, {16, 16, 32, 32, 32, 32}},
        // EC0 does nothing.
        TickCase{"delay_cut_zero", 0, 0, volume, times(64, 6)},
        // R30 never retriggers; R03 every 3 ticks, the volume unchanged.
        TickCase{"delay_retrigger_no_interval", 0, 0, triggered, {1, 0, 0, 0, 0, 0}},
        TickCase{"delay_retrigger_no_interval", 1, 0, triggered, {1, 0, 0, 1, 0, 0}},
        TickCase{"delay_retrigger_no_interval", 1, 0, volume, times(32, 6)},
        // 902 without a note: offset 512 waits in the voice, no new start ...
        TickCase{"delay_offset_without_note", 0, 6, voice_start_offset, times(512, 6)},
        TickCase{"delay_offset_without_note", 0, 6, triggered, times(0, 6)},
        // ... the next note starts there; 910 is past the end: no start, position 0.
        TickCase{"delay_offset_without_note", 0, 12, voice_position, {512}},
        TickCase{"delay_offset_without_note", 0, 18, triggered, {0}},
        TickCase{"delay_offset_without_note", 0, 18, voice_position, {0}}),
    case_name);

}  // namespace
}  // namespace music_test
