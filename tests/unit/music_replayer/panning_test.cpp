// Panning effects: 8xx, E8y, the instrument's panning, Pxy with its limits
// and the volume column's panning, which nothing limits. Speed 6.
#include "replay_harness.hpp"

namespace music_test {
namespace {

class PanningEffect : public testing::TestWithParam<TickCase> {};

TEST_P(PanningEffect, TraceMatches) { check_tick_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, PanningEffect,
    testing::Values(
        // 840, E8C, then an instrument column with the sample's panning 200.
        TickCase{"panning_set", 0, 0, panning, then({times(64, 6), times(192, 6), times(200, 6)})},
        TickCase{"panning_set", 0, 0, out_panning, then({times(64, 6), times(192, 6), times(200, 6)})},
        // 8F8; P40 up 4 a tick, held at 255; P03 down 3; P00 the same again.
        TickCase{"panning_slide", 0, 0, panning,
                 then({times(248, 6), {248, 252, 255, 255, 255, 255}, {255, 252, 249, 246, 243, 240},
                       {240, 237, 234, 231, 228, 225}})},
        // Volume column C4, D2 and E3 (every tick, tick 0 included), C0, D8.
        TickCase{"panning_volume_column", 0, 0, panning,
                 then({times(64, 6), {62, 60, 58, 56, 54, 52}, {55, 58, 61, 64, 67, 70}, times(0, 6),
                       {-8, -16, -24, -32, -40, -48}})},
        // Below 0 the voice plays fully left.
        TickCase{"panning_volume_column", 0, 24, out_panning, times(0, 6)}),
    case_name);

}  // namespace
}  // namespace music_test
