// Every module of the shared XM corpus loads, with the counts its MANIFEST
// gives; a summary can be printed for each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "music/loader.hpp"
#include "music/module_load.hpp"
#include "music/module_summary.hpp"

namespace music {
namespace {

namespace fs = std::filesystem;

// Every test here skips when this folder or the file it needs is absent, so a checkout without the
// shared corpus still passes.
const fs::path CORPUS = fs::path(PATCHER_SHARED_DIR) / "xm-corpus";

// One file row of the MANIFEST table; the sample counts stay 0 when the last column names no
// samples of that bit depth.
struct ManifestRow {
  std::string file;
  unsigned channels, patterns, instruments, orders, restart, speed, bpm;
  bool linear;
  unsigned samples_8bit = 0, samples_16bit = 0;
};

// Strips spaces and backticks from both ends, so a cell " `a.xm` " becomes "a.xm"; a cell of only
// those characters becomes empty.
std::string trim(const std::string& s) {
  const auto start = s.find_first_not_of(" `");
  const auto end = s.find_last_not_of(" `");
  return start == std::string::npos ? "" : s.substr(start, end - start + 1);
}

// Takes the number just before the first match of `what`, or 0 if there is none: in "3×8-bit,
// 2×16-bit", "×8-bit" gives 3 and "×16-bit" gives 2.
unsigned count_before(const std::string& text, const std::string& what) {
  std::smatch match;
  return std::regex_search(text, match, std::regex("(\\d+)" + what)) ? std::stoul(match[1]) : 0;
}

// The rows of the MANIFEST's file table.
std::vector<ManifestRow> read_manifest() {
  std::ifstream in(CORPUS / "MANIFEST.md");
  std::vector<ManifestRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Only rows that begin with "| `" name a file; the heading, the separator row and the prose
    // are passed over.
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> columns;
    // Dropping the leading '|' makes columns[0] the file name, columns[4] the channels, and so on
    // up to columns[12], the samples.
    std::stringstream split(line.substr(1));
    std::string column;
    while (std::getline(split, column, '|')) columns.push_back(trim(column));
    if (columns.size() < 12) continue;
    ManifestRow row{};
    row.file = columns[0];
    row.channels = std::stoul(columns[4]);
    row.patterns = std::stoul(columns[5]);
    row.instruments = std::stoul(columns[6]);
    row.linear = columns[7] == "linear";
    std::smatch match;
    // A row whose orders cell is not "N (restart R)", or whose speed cell is not "S/B", is left
    // out, and the count of 29 below then fails.
    if (!std::regex_match(columns[8], match, std::regex("(\\d+) \\(restart (\\d+)\\)"))) continue;
    row.orders = std::stoul(match[1]);
    row.restart = std::stoul(match[2]);
    if (!std::regex_match(columns[9], match, std::regex("(\\d+)/(\\d+)"))) continue;
    row.speed = std::stoul(match[1]);
    row.bpm = std::stoul(match[2]);
    row.samples_8bit = count_before(columns[12], "×8-bit");
    row.samples_16bit = count_before(columns[12], "×16-bit");
    rows.push_back(row);
  }
  return rows;
}

TEST(Corpus, EveryModuleLoadsWithTheManifestCounts) {
  if (!fs::exists(CORPUS / "MANIFEST.md")) GTEST_SKIP() << "no XM corpus at " << CORPUS;
  const auto rows = read_manifest();
  // The MANIFEST's file count is stated in its first lines: 29 modules.
  ASSERT_EQ(rows.size(), 29u) << "MANIFEST table not read";
  for (const ManifestRow& row : rows) {
    SCOPED_TRACE(row.file);
    // A row's file may be under songs/ or under tests/; songs/ is tried first.
    fs::path path = CORPUS / "songs" / row.file;
    if (!fs::exists(path)) path = CORPUS / "tests" / row.file;
    ASSERT_TRUE(fs::exists(path));
    FileSource source(path.string());
    ModuleHeap heap;
    SongState song{};
    TitleBuffer title{};
    ASSERT_TRUE(load_for_playing(source, heap, song, title));
    EXPECT_EQ(song.channel_count, row.channels);
    // The loader creates every pattern the played orders name, so the count is the larger of the
    // declared count and the highest order + 1: 3 declared with an order 5 gives 6.
    const unsigned highest = *std::max_element(song.order_table, song.order_table + song.song_length);
    EXPECT_EQ(song.pattern_count, std::max(row.patterns, highest + 1));
    // The loader keeps the instrument count field as read and only its low byte counts.
    EXPECT_EQ(song.instrument_count & 0xFF, row.instruments);
    EXPECT_EQ(song.song_length, row.orders);
    EXPECT_EQ(song.restart_order, row.restart);
    EXPECT_EQ(song.default_speed, row.speed);
    EXPECT_EQ(song.default_bpm, row.bpm);
    EXPECT_EQ((song.song_flags & SONG_LINEAR_FREQUENCIES) != 0, row.linear);
    unsigned samples_8bit = 0, samples_16bit = 0;
    // Non-null samples of the first row.instruments instruments are counted by bit depth and
    // compared with the MANIFEST's totals.
    for (unsigned i = 0; i < row.instruments; ++i)
      for (const SampleRecord* s : song.instruments[i].samples)
        if (s != nullptr) ++(s->is_16bit ? samples_16bit : samples_8bit);
    EXPECT_EQ(samples_8bit, row.samples_8bit);
    EXPECT_EQ(samples_16bit, row.samples_16bit);
    const std::string summary = module_summary(song, title);
    // The summary is checked by its text, so a change to its labels or spacing fails here.
    EXPECT_NE(summary.find("Channels:    " + std::to_string(row.channels) + "\n"), std::string::npos);
    EXPECT_NE(summary.find("Song length: " + std::to_string(row.orders)), std::string::npos);
  }
}

// The same module from memory and from a file gives the same records.
TEST(Corpus, MemoryAndFileSourcesLoadTheSame) {
  const fs::path path = CORPUS / "songs" / "njam-dali.xm";
  if (!fs::exists(path)) GTEST_SKIP() << "no XM corpus at " << CORPUS;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MemorySource memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  FileSource file(path.string());
  // Index 0 is loaded from memory and index 1 from the file, each into its own heap.
  ModuleHeap heaps[2];
  SongState songs[2] = {};
  TitleBuffer titles[2] = {};
  ModuleSource* sources[2] = {&memory, &file};
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(load_for_playing(*sources[k], heaps[k], songs[k], titles[k]));
  }
  EXPECT_EQ(module_summary(songs[0], titles[0]), module_summary(songs[1], titles[1]));
  // Equal heap use shows that both sources allocate the same records.
  EXPECT_EQ(heaps[0].used(), heaps[1].used());
  for (unsigned i = 0; i < (songs[0].instrument_count & 0xFFu); ++i)
    for (unsigned k = 0; k < MAX_SAMPLES_PER_INSTRUMENT; ++k) {
      const SampleRecord* a = songs[0].instruments[i].samples[k];
      const SampleRecord* b = songs[1].instruments[i].samples[k];
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a) {
        EXPECT_TRUE(std::equal(a->data, a->data + a->length + 3, b->data));
      }
    }
}

}  // namespace
}  // namespace music
