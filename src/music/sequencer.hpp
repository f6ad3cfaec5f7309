// The song's clock: which step runs at the start of each tick, and where the
// song goes after each row.
//
// begin_tick is what the player calls whenever a new tick starts (when the
// frames of the last one are used up). At tick 0 it takes over the pending
// position, runs row_step and, unless an effect asked for a jump, chooses
// the next position: the next row, the next order, or at the end of the
// order list the restart order (or order 0). At the other ticks it runs
// tick_step. It then counts the tick and sets the tick's length from the
// tempo as the step left it. It knows nothing of audio, so tests drive it
// directly.
#pragma once

#include <cstdint>

#include "music/records.hpp"

namespace music {

enum class TickOutcome : std::uint8_t {
  PLAYING,   // a tick began; samples_left_in_tick holds its length
  SONG_END,  // play-once only: the last row of the last order has been played
};

// Starts one tick (see above). With `play_once`, the natural end of the
// order list returns SONG_END right after the last row's step, without
// counting the tick; otherwise the song wraps to the restart order.
TickOutcome begin_tick(SongState& song, bool play_once);

}  // namespace music
