// The song's clock: see sequencer.hpp.
#include "music/sequencer.hpp"

#include "music/replayer.hpp"

namespace music {

namespace {

// After a row without a jump: the next row, the next order, or the end of
// the song. Returns false at the end of the song in play-once mode.
bool choose_next_position(SongState& song, const PatternRecord& pattern, bool play_once) {
  if (song.row + 1 < pattern.rows) {
    song.pending_row = song.row + 1;
    return true;
  }
  if (song.order + 1 < song.song_length) {
    song.pending_order = song.order + 1;
    song.pending_row = 0;
    return true;
  }
  if (play_once) return false;
  song.pending_order = song.restart_order < song.song_length ? song.restart_order : 0;
  song.pending_row = 0;
  return true;
}

}  // namespace

TickOutcome begin_tick(SongState& song, bool play_once) {
  if (song.tick == 0) {
    if (song.pending_order >= 0) song.order = song.pending_order;
    if (song.pending_row >= 0) song.row = song.pending_row;
    song.pending_order = -1;
    song.pending_row = -1;
    const PatternRecord& pattern = row_step(song);
    if (song.pending_row == -1 && !choose_next_position(song, pattern, play_once)) {
      return TickOutcome::SONG_END;
    }
  } else {
    tick_step(song);
  }
  // Speed 0 (F00) makes every tick a row's first tick, as speed 1 does.
  song.tick += 1;
  if (song.tick >= song.speed + song.extra_ticks) {
    song.tick = 0;
    song.extra_ticks = 0;
  }
  song.samples_left_in_tick = song.samples_per_tick;
  return TickOutcome::PLAYING;
}

}  // namespace music
