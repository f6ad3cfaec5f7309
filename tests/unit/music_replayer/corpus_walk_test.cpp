// Every module of the shared corpus (quirk tests and songs) loads and plays
// through its order list without fault: the sequencer drives row_step and
// tick_step, and the mixer renders each tick into a scratch buffer, as the
// player does but without an output device. Meant for the sanitizer build,
// where a read outside a pattern, an instrument or a sample is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "music/mixer.hpp"
#include "replay_harness.hpp"

namespace music_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus_modules() {
  std::vector<std::string> paths;
  const fs::path root = fs::path(PATCHER_SHARED_DIR) / "xm-corpus";
  for (const char* folder : {"tests", "songs"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root / folder, error)) {
      if (entry.is_regular_file() && entry.path().extension() == ".xm") paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class CorpusWalk : public testing::TestWithParam<std::string> {};

TEST_P(CorpusWalk, PlaysThroughItsOrderListWithoutFault) {
  ReplayedSong replay(GetParam());
  ASSERT_TRUE(replay.loaded()) << GetParam();
  music::SongState& song = replay.song();

  // Play once until the natural end; a song that jumps backwards never gets
  // there, so it stops once it has been at every order and goes back to an
  // earlier position (or after ten minutes of song time).
  constexpr std::uint64_t LIMIT_FRAMES = 10ull * 60 * music::OUTPUT_RATE;
  std::vector<float> frames;
  std::uint64_t played = 0;
  std::set<int> orders_seen;
  bool ended = false;
  std::pair<int, int> last_position{0, 0};
  while (played < LIMIT_FRAMES) {
    if (music::begin_tick(song, true) == music::TickOutcome::SONG_END) {
      ended = true;
      break;
    }
    ASSERT_GE(song.order, 0);
    ASSERT_LT(song.order, song.song_length);
    const std::pair<int, int> position{song.order, song.row};
    if (position < last_position && orders_seen.size() == song.song_length) break;
    last_position = position;
    orders_seen.insert(song.order);
    const std::uint32_t n = song.samples_left_in_tick;
    frames.assign(2 * static_cast<std::size_t>(n), 0.0f);
    music::mix_voices(song.voices, 2 * song.channel_count, frames.data(), n);
    for (float value : frames) ASSERT_TRUE(std::isfinite(value));
    song.samples_left_in_tick = 0;
    played += n;
  }
  // Every song of the corpus reaches each of its orders.
  EXPECT_EQ(orders_seen.size(), song.song_length);
  RecordProperty("ended", ended ? "yes" : "no");
  RecordProperty("orders_seen", static_cast<int>(orders_seen.size()));
  RecordProperty("seconds", static_cast<int>(played / music::OUTPUT_RATE));
}

// Without the shared corpus there is nothing to walk; that is not a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusWalk);
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusWalk, testing::ValuesIn(corpus_modules()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = fs::path(info.param).stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The walk covers exactly the modules the corpus lists in its checksums: one
// left out by the folder scan, or one that is not the corpus's, fails here.
TEST(CorpusWalkSetup, WalksEveryModuleTheCorpusLists) {
  const std::vector<std::string> walked = corpus_modules();
  if (walked.empty()) GTEST_SKIP() << "no XM corpus under " << PATCHER_SHARED_DIR << "/xm-corpus";
  const fs::path root = fs::path(PATCHER_SHARED_DIR) / "xm-corpus";
  std::ifstream sums(root / "SHA256SUMS");
  ASSERT_TRUE(sums) << "the corpus has no SHA256SUMS under " << root;
  std::vector<std::string> listed;
  for (std::string line; std::getline(sums, line);) {
    // "<hash>  <folder>/<name>"
    const std::size_t name_at = line.find("  ");
    if (name_at == std::string::npos) continue;
    const std::string name = line.substr(name_at + 2);
    const bool walked_folder = name.starts_with("tests/") || name.starts_with("songs/");
    if (walked_folder && name.ends_with(".xm")) listed.push_back((root / name).string());
  }
  std::sort(listed.begin(), listed.end());
  ASSERT_FALSE(listed.empty()) << "SHA256SUMS lists no module";
  EXPECT_EQ(walked, listed);
}

}  // namespace
}  // namespace music_test
