// Where one pass through a song ends, as the looping patcher hears it: after
// the last tick of the last row of the last order, or where a jump (Bxx,
// Dxx) takes the song to a row it has already played. A pattern loop (E6x)
// goes back within the pass. xm-render cuts its one-pass file there and
// make-patcher gives the embedded music's length by it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "music/records.hpp"
#include "music/replayer.hpp"

namespace xm_analysis {

// Watches the rows the replayer steps (installed as the song's trace hook)
// and finds the frame where one pass ends: the start of the first row
// reached by going round.
class PassWatch {
 public:
  static void hook(void* context, const music::TraceEvent& event) {
    static_cast<PassWatch*>(context)->step(event);
  }
  bool ended() const { return end_frame_ >= 0; }
  std::uint64_t end_frame() const { return static_cast<std::uint64_t>(end_frame_); }

 private:
  enum class Onward : std::uint8_t { FIRST_ROW, NEXT, PATTERN_LOOP, JUMP };

  void step(const music::TraceEvent& event);
  bool goes_round(const music::SongState& song) const;
  static std::size_t index(std::int32_t order, std::int32_t row) {
    return static_cast<std::size_t>(order & 0xFF) * 256 + static_cast<std::size_t>(row & 0xFF);
  }

  std::vector<bool> played_ = std::vector<bool>(256 * 256);
  Onward onward_ = Onward::FIRST_ROW;
  std::int32_t last_order_ = 0;
  std::int32_t last_row_ = 0;
  std::uint64_t frames_ = 0;  // frames of every tick begun before the current one
  std::int64_t end_frame_ = -1;
};

// One pass's length in output frames, found by running the song's clock
// without mixing (the song is played on from where it stands, normally just
// loaded); none when it does not go round within `limit_frames`.
std::optional<std::uint64_t> one_pass_frames(music::SongState& song, std::uint64_t limit_frames);

}  // namespace xm_analysis
