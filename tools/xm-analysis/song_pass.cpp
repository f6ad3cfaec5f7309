#include "xm-analysis/song_pass.hpp"

#include "music/sequencer.hpp"

namespace xm_analysis {

void PassWatch::step(const music::TraceEvent& event) {
  const music::SongState& song = event.song;
  const bool row_step = song.tick == 0;
  if (event.channel_index == 0 && row_step && !ended()) {
    // A new row's first tick begins after all the frames counted so far.
    if (goes_round(song)) end_frame_ = static_cast<std::int64_t>(frames_);
    played_[index(song.order, song.row)] = true;
    last_order_ = song.order;
    last_row_ = song.row;
  }
  if (event.channel_index + 1 == song.channel_count) {
    // After the row's last channel the effects have said where the song
    // goes next; the sequencer chooses only when none did.
    if (row_step)
      onward_ = song.pending_order >= 0 ? Onward::JUMP : song.pending_row >= 0 ? Onward::PATTERN_LOOP : Onward::NEXT;
    // The tick lasts what the tempo says once every channel has stepped.
    frames_ += song.samples_per_tick;
  }
}

bool PassWatch::goes_round(const music::SongState& song) const {
  switch (onward_) {
    case Onward::JUMP: return played_[index(song.order, song.row)];
    // Left to itself the sequencer only moves forward, except when it
    // wraps from the end of the order list to the restart position.
    case Onward::NEXT: return song.order < last_order_ || (song.order == last_order_ && song.row <= last_row_);
    default: return false;
  }
}

std::optional<std::uint64_t> one_pass_frames(music::SongState& song, std::uint64_t limit_frames) {
  PassWatch watch;
  music::set_trace_hook(song, PassWatch::hook, &watch);
  std::uint64_t frames = 0;
  while (!watch.ended() && frames <= limit_frames) {
    music::begin_tick(song, false);
    frames += song.samples_per_tick;
  }
  music::set_trace_hook(song, nullptr, nullptr);
  if (!watch.ended() || watch.end_frame() > limit_frames) return std::nullopt;
  return watch.end_frame();
}

}  // namespace xm_analysis
