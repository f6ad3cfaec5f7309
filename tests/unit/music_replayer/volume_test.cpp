// Volume effects: volume column, slides, tremolo and its remainder, fine
// slides, tremor, global volume, key-off and fadeout, retrigger volume
// actions. Speed 6 unless the fixture says otherwise; the samples have
// volume 64.
#include "replay_harness.hpp"

namespace music_test {
namespace {

class VolumeEffect : public testing::TestWithParam<TickCase> {};

TEST_P(VolumeEffect, TraceMatches) { check_tick_case(GetParam()); }

std::vector<TickCase> retrigger_actions() {
  // Rx1 at speed 2 on volume 32: tick 1 retriggers with action x.
  const std::int64_t expected[15] = {31, 30, 28, 24, 16, 21, 16, 32, 33, 34, 36, 40, 48, 48, 64};
  std::vector<TickCase> cases;
  for (std::uint32_t channel = 0; channel < 15; ++channel) {
    cases.push_back(TickCase{"volume_retrigger_actions", channel, 0, volume, {32, expected[channel]}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VolumeEffect,
    testing::Values(
        // 61 in the volume column: down 1 at each of the 6 ticks.
        TickCase{"volume_column_slide", 0, 0, volume, {63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52}},
        // 81: down 1 at tick 0 only; 91 up 1.
        TickCase{"volume_column_fine_slide", 0, 0, volume, then({times(63, 6), times(64, 6)})},
        // C20; A20 up 2 a tick; A00 the same; A04 down 4 a tick.
        TickCase{"volume_slide", 0, 0, volume,
                 then({times(32, 6), {32, 34, 36, 38, 40, 42}, {42, 44, 46, 48, 50, 52},
                       {52, 48, 44, 40, 36, 32}})},
        // Tremolo 748 (sine, speed 4, depth 8): (127 sin x 8) >> 5 ...
        TickCase{"volume_tremolo_remainder", 0, 0, volume_delta, {0, 0, 12, 22, 29, 31}},
        // ... and the last offset stays in the volume on a row without effect 7.
        TickCase{"volume_tremolo_remainder", 0, 6, volume, times(63, 6)},
        // With 700 on the next row the tremolo goes on and nothing stays.
        TickCase{"volume_tremolo_continued", 0, 6, volume_delta, {0, 29, 22, 12, 0, -13}},
        TickCase{"volume_tremolo_continued", 0, 6, volume, times(32, 6)},
        // EA2 +2, EB0 +2 again, EB3 -3, EA0 -3 again.
        TickCase{"volume_fine_slides", 0, 0, volume,
                 then({times(34, 6), times(36, 6), times(33, 6), times(30, 6)})},
        // T12: on for 2 ticks, off for 3.
        TickCase{"volume_tremor", 0, 0, volume_delta, {0, 0, -64, -64, -64, 0, 0, -64, -64, -64}},
        // G08; H02 down to 0; H40 up; H00 up again; G50 held at 64.
        TickCase{"volume_global", 0, 0, global_volume,
                 then({times(8, 6), {8, 6, 4, 2, 0, 0}, {0, 4, 8, 12, 16, 20}, {20, 24, 28, 32, 36, 40},
                       times(64, 6)})},
        // Key-off note: without a volume envelope the note is cut at once ...
        TickCase{"volume_key_off", 0, 0, vol_env_value, then({times(64, 6), times(0, 6)})},
        // ... and the fadeout (1024 in the file, 2048 as stored) runs from tick 0 on.
        TickCase{"volume_key_off", 0, 6, fade_volume, {63488, 61440, 59392, 57344, 55296, 53248}},
        // K00 does the same.
        TickCase{"volume_key_off", 1, 0, vol_env_value, then({times(64, 6), times(0, 6)})},
        TickCase{"volume_key_off", 1, 6, fade_volume, {63488, 61440, 59392, 57344, 55296, 53248}}),
    case_name);

INSTANTIATE_TEST_SUITE_P(RetriggerActions, VolumeEffect, testing::ValuesIn(retrigger_actions()), case_name);

}  // namespace
}  // namespace music_test
