// The author's music: see music_check.hpp.
#include "core/music_check.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "music/module_load.hpp"
#include "music/player.hpp"
#include "music/xm_layout.hpp"
#include "xm-analysis/module_check.hpp"
#include "xm-analysis/song_pass.hpp"

namespace authoring {
namespace {

// Why the player would not play the module (empty when it would), its title,
// and the length of one pass through it in seconds (0 when it never goes
// round in an hour).
struct MusicVerdict {
  std::string why;
  music::TitleBuffer title{};
  double seconds = 0;
};

MusicVerdict music_verdict(ByteSpan b) {
  MusicVerdict v;
  music::ModuleHeap heap;
  music::SongState song{};
  if (music::load_for_playing(b.data(), b.size(), heap, song, v.title)) {
    constexpr std::uint64_t HOUR = 3600ull * music::OUTPUT_RATE;
    if (auto frames = xm_analysis::one_pass_frames(song, HOUR)) v.seconds = double(*frames) / music::OUTPUT_RATE;
  } else {
    // The loader says only no; the tools' look at the module says why.
    xm_analysis::ModuleCheck check = xm_analysis::check_module(b.data(), b.size());
    v.why = check.problem.empty() ? "it does not fit the player's memory" : check.problem;
  }
  heap.destroy();
  return v;
}

// A module's title in quotes, blanks at its end left out; "no title" for a
// title of blanks only (trackers fill an unnamed module's 20 bytes with
// blanks or zeros).
std::string title_shown(const music::TitleBuffer& title) {
  std::string text(title.text, std::find(title.text, title.text + sizeof title.text, '\0'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text.empty() ? std::string("no title") : "\"" + text + "\"";
}

// "3:54.7", a pass's length as a listing shows it.
std::string minutes_and_seconds(double seconds) {
  char text[32];
  const int minutes = static_cast<int>(seconds / 60);
  std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
  return text;
}

}  // namespace

std::string check_music(const BrandingFile& f) {
  check_input_size("music", f.name, f.bytes.size(), MAX_MUSIC_BYTES);
  if (f.bytes.size() < music::xm::ID_TEXT_SIZE ||
      std::memcmp(f.bytes.data(), music::xm::ID_TEXT, music::xm::ID_TEXT_SIZE) != 0) {
    throw ToolError("the music \"" + f.name + "\" is not an XM module (it does not start with \"Extended Module: \")");
  }
  MusicVerdict verdict = music_verdict(f.bytes);
  if (!verdict.why.empty()) throw ToolError("the player would not play the music \"" + f.name + "\": " + verdict.why);
  return verdict.title.text;
}

std::string describe_music(ByteSpan module) {
  const MusicVerdict verdict = music_verdict(module);
  const std::uint16_t orders = module.size() >= music::xm::H_SONG_LENGTH + 2
                                   ? static_cast<std::uint16_t>(module[music::xm::H_SONG_LENGTH] |
                                                                module[music::xm::H_SONG_LENGTH + 1] << 8)
                                   : 0;
  const std::string length = verdict.seconds > 0 ? ", one pass " + minutes_and_seconds(verdict.seconds) : "";
  return title_shown(verdict.title) + ", " + counted(orders, "order", "orders") + length + ", " +
         std::to_string(module.size()) + " bytes" +
         (verdict.why.empty() ? "" : " (the player rejects it: " + verdict.why + ")");
}

}  // namespace authoring
