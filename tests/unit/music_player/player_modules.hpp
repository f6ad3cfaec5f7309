// Small modules for the player's tests, written with make-xm's library, and
// an offline render of a module through the block renderer to compare the
// device's recording with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music/module_load.hpp"
#include "music/player.hpp"
#include "xm_description.hpp"

namespace player_test {

// One channel, a square wave note per row, 16 rows at speed 6: about two
// seconds of music, so a looping play goes round about every 92 blocks.
inline const char* const TUNE = R"(
name "player tune"
channels 2
speed 6
bpm 125
pattern 0 rows=16
C-4 01 .. ... | C-5 02 30 ...
E-4 01 .. ... | ... .. .. ...
G-4 01 .. ... | G-4 02 30 ...
C-5 01 .. ... | ... .. .. ...
D-4 01 .. ... | D-5 02 30 ...
F-4 01 .. ... | ... .. .. ...
A-4 01 .. ... | A-4 02 30 ...
D-5 01 .. ... | ... .. .. ...
E-4 01 .. ... | E-5 02 30 ...
G-4 01 .. ... | ... .. .. ...
B-4 01 .. ... | B-4 02 30 ...
E-5 01 .. ... | ... .. .. ...
C-4 01 .. ... | C-5 02 30 ...
G-4 01 .. ... | ... .. .. ...
C-5 01 .. ... | G-4 02 30 ...
OFF .. .. ... | OFF .. .. ...
instrument 1 "square"
volume_envelope 0:64 8:40 40:20 sustain=2
fadeout 512
sample wave=square length=256 period=64 amplitude=64 loop=forward
instrument 2 "saw"
sample wave=saw length=128 period=128 amplitude=48 loop=forward panning=200
)";

// Eight channels of one full-scale square wave in step: far beyond the
// 16-bit range once mixed.
inline const char* const LOUD = R"(
name "loud"
channels 8
pattern 0 rows=4
C-4 01 .. ... | C-4 01 .. ... | C-4 01 .. ... | C-4 01 .. ... | C-4 01 .. ... | C-4 01 .. ... | C-4 01 .. ... | C-4 01 .. ...
instrument 1
sample wave=square length=256 period=64 amplitude=127 loop=forward
)";

inline std::vector<std::uint8_t> module_bytes(const char* description) {
  return xmwriter::xm_from_description(description);
}

// A song played once that lasts `rows` rows of one tick at 125 BPM (960
// frames each).
inline std::vector<std::uint8_t> short_song(int rows) {
  return module_bytes(("name \"short song\"\nchannels 1\nspeed 1\nbpm 125\npattern 0 rows=" + std::to_string(rows) +
                       "\nC-4 01 .. ...\ninstrument 1\nsample wave=square length=64 period=16 loop=forward\n")
                          .c_str());
}

// A renderer with the module loaded, at unity volume.
inline std::unique_ptr<music::BlockRenderer> load_renderer(const std::vector<std::uint8_t>& bytes,
                                                           bool play_once = false) {
  auto r = std::make_unique<music::BlockRenderer>();
  if (!music::load_for_playing(bytes.data(), bytes.size(), r->heap, r->song, r->title)) return nullptr;
  r->play_once = play_once;
  r->volume_divisor.store(music::UNITY_VOLUME_DIVISOR);
  return r;
}

// The first `blocks` blocks the player renders of a module, interleaved
// left and right, at the given volume divisor.
inline std::vector<std::int16_t> offline_render(const std::vector<std::uint8_t>& bytes, std::uint32_t blocks,
                                                std::int32_t divisor = music::UNITY_VOLUME_DIVISOR) {
  auto r = load_renderer(bytes);
  std::vector<std::int16_t> out;
  if (!r) return out;
  r->volume_divisor.store(divisor);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const std::uint32_t index = r->write_index;
    music::render_block(*r);
    const std::int16_t* block = r->ring + index * music::BLOCK_VALUES;
    out.insert(out.end(), block, block + music::BLOCK_VALUES);
  }
  return out;
}

}  // namespace player_test
