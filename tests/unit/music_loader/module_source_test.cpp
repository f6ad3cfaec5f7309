// The module sources: the memory read and seek rules, and the file and
// resource sources following the same rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "music/module_source.hpp"
#include "platform/resources.hpp"
#include "temp_dir.hpp"

namespace music {
namespace {

// Each byte is its offset plus 10, so a read's result shows where it came from, and a 0 can only
// come from zero fill.
const std::vector<std::uint8_t> TEN = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// One operation on a source and what must follow from it.
struct Step {
  // read uses value as a byte count; the two seeks use it as an offset from the start or from the
  // current position.
  enum Kind { read, seek_start, seek_current } kind;
  std::int64_t value;              // count for a read, offset for a seek
  // Checked after every step, seeks included.
  std::int64_t position;           // the position afterwards
  // The destination is prefilled with 0xEE, so a byte the read left unwritten shows as 238.
  std::vector<int> bytes;          // for a read: the destination afterwards
};

struct SourceCase {
  const char* name;
  std::vector<Step> steps;
};

// A read copies what lies between the position and the end, zero-fills the rest and advances by
// the full count even past the end (8 + 4 → 12). A read starting at or past the end copies nothing
// and keeps the position. A seek to a target outside 0..size (size included) is ignored. In the
// last case, 32-bit targets would be 0 and 2, both inside the data, so a position still at 4 shows
// the full 64-bit target was tested.
const SourceCase SOURCE_CASES[] = {
    {"read within the data", {{Step::read, 4, 4, {10, 11, 12, 13}}}},
    {"read ending exactly at the end", {{Step::read, 10, 10, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}}},
    {"short read copies what there is, zero fill, position by the full count",
     {{Step::seek_start, 8, 8, {}}, {Step::read, 4, 12, {18, 19, 0, 0}}}},
    {"read at the end copies nothing and keeps the position",
     {{Step::seek_start, 10, 10, {}}, {Step::read, 3, 10, {0, 0, 0}}}},
    {"read past the end after a short read keeps the position",
     {{Step::seek_start, 9, 9, {}}, {Step::read, 2, 11, {19, 0}}, {Step::read, 2, 11, {0, 0}}}},
    {"read of zero bytes keeps the position", {{Step::seek_start, 3, 3, {}}, {Step::read, 0, 3, {}}}},
    {"seek to the end is allowed", {{Step::seek_start, 10, 10, {}}}},
    {"seek past the end keeps the position", {{Step::seek_start, 4, 4, {}}, {Step::seek_start, 11, 4, {}}}},
    {"seek before the start keeps the position", {{Step::seek_start, 4, 4, {}}, {Step::seek_start, -1, 4, {}}}},
    {"relative seek back", {{Step::read, 6, 6, {10, 11, 12, 13, 14, 15}}, {Step::seek_current, -4, 2, {}},
                            {Step::read, 1, 3, {12}}}},
    {"relative seek forward", {{Step::seek_current, 7, 7, {}}, {Step::read, 1, 8, {17}}}},
    {"relative seek out of range keeps the position",
     {{Step::seek_start, 5, 5, {}}, {Step::seek_current, 6, 5, {}}, {Step::seek_current, -6, 5, {}}}},
    {"relative seek from beyond the end back into the data",
     {{Step::seek_start, 8, 8, {}}, {Step::read, 4, 12, {18, 19, 0, 0}}, {Step::seek_current, -4, 8, {}},
      {Step::read, 1, 9, {18}}}},
    {"seek targets computed in 64 bits do not wrap",
     {{Step::seek_start, 4, 4, {}}, {Step::seek_current, 0x100000000LL - 4, 4, {}},
      {Step::seek_start, 0x100000000LL + 2, 4, {}}}},
};

// Written as a template so the same table of steps runs against MemorySource and FileSource.
template <class Source>
void run_steps(Source& source, const SourceCase& c) {
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (step.kind == Step::read) {
      std::vector<std::uint8_t> destination(static_cast<std::size_t>(step.value), 0xEE);
      source.read(destination.data(), static_cast<std::uint32_t>(step.value));
      EXPECT_EQ(std::vector<int>(destination.begin(), destination.end()), step.bytes);
    } else {
      source.seek(step.value, step.kind == Step::seek_start ? SeekOrigin::start : SeekOrigin::current);
    }
    EXPECT_EQ(source.position(), step.position);
  }
}

class MemorySourceRules : public testing::TestWithParam<SourceCase> {};

TEST_P(MemorySourceRules, FollowsTheMemoryRules) {
  // open is called before the first step, as for the file source.
  MemorySource source(TEN.data(), static_cast<std::uint32_t>(TEN.size()));
  source.open();
  run_steps(source, GetParam());
}

// The same cases on a real file, in a folder of its own: the cases run as
// separate processes side by side, and a fixed name would be shared.
TEST_P(MemorySourceRules, FileSourceFollowsTheSameRules) {
  // The folder and the file in it are created here; the file holds TEN's bytes.
  testfiles::TempDir dir("music-source-rules");
  const std::string path = dir.file("ten.bin", TEN);
  FileSource source(path);
  source.open();
  run_steps(source, GetParam());
  source.close();
}

// Parameter names may hold only letters, digits and underscores, so every other character of a
// case's name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, MemorySourceRules, testing::ValuesIn(SOURCE_CASES),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Random reads and seeks on the memory and the file source give the same
// bytes and positions.
TEST(FileSource, MatchesTheMemorySourceOnRandomOperations) {
  // With a fixed seed, the operations, and any failure, repeat from run to run.
  std::mt19937 random(1234);
  std::vector<std::uint8_t> data(5000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  testfiles::TempDir dir("music-source-random");
  const std::string path = dir.file("data.bin", data);
  MemorySource memory(data.data(), static_cast<std::uint32_t>(data.size()));
  FileSource file(path);
  memory.open();
  file.open();
  for (int i = 0; i < 2000; ++i) {
    // kind 0 reads, 1 seeks from the start, and 2 seeks from the current position.
    const int kind = random() % 3;
    if (kind == 0) {
      const std::uint32_t count = random() % 700;
      // a starts as 1s and b as 2s, so they compare equal only when both sources wrote every byte
      // alike, zero fill included.
      std::vector<std::uint8_t> a(count, 1), b(count, 2);
      memory.read(a.data(), count);
      file.read(b.data(), count);
      ASSERT_EQ(a, b) << "operation " << i;
    } else {
      // Start offsets fall in −500..5499 and relative ones in −3000..2999. Many targets therefore
      // lie outside the 5000 bytes and exercise the keep-the-position rule.
      const std::int64_t offset = static_cast<std::int64_t>(random() % 6000) - (kind == 2 ? 3000 : 500);
      const SeekOrigin origin = kind == 1 ? SeekOrigin::start : SeekOrigin::current;
      memory.seek(offset, origin);
      file.seek(offset, origin);
    }
    ASSERT_EQ(memory.position(), file.position()) << "operation " << i;
  }
  file.close();
}

TEST(FileSource, MissingFileReadsAsEmpty) {
  // A path that doesn't exist still opens and acts as a source of zero bytes. The read zero-fills
  // and the position stays 0, as for a read at the end.
  FileSource source("/nonexistent/music/file.xm");
  source.open();
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  source.read(bytes, sizeof bytes);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(source.position(), 0);
  source.close();
}

const std::uint8_t SONG_BLOB[] = {1, 2, 3, 4, 5};
const std::uint8_t OTHER_BLOB[] = {9, 8, 7};

TEST(ResourceSource, FindsRegisteredBlobsByNameOrIdentifier) {
  platform::register_raw_resource("TESTSONG", SONG_BLOB, sizeof SONG_BLOB);
  platform::register_raw_resource(platform::resource_id(77), OTHER_BLOB, sizeof OTHER_BLOB);
  struct Lookup {
    const char* name;
    const std::uint8_t* expected;
    std::uint32_t size;
  } lookups[] = {{"TESTSONG", SONG_BLOB, 5}, {"testsong", SONG_BLOB, 5},
                 {platform::resource_id(77), OTHER_BLOB, 3}, {"#77", OTHER_BLOB, 3},
                 {"MISSING", nullptr, 0}, {platform::resource_id(78), nullptr, 0}};
  for (const Lookup& l : lookups) {
    ResourceSource source(nullptr, l.name);
    source.open();
    EXPECT_EQ(source.size(), l.size);
    std::uint8_t bytes[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The read always asks for 5 bytes, so zero fill covers what lies past a blob's size.
    // OTHER_BLOB reads as 9, 8, 7, 0, 0, and a missing resource reads as all zeros.
    source.read(bytes, sizeof bytes);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(bytes[i], i < l.size ? l.expected[i] : 0);
    source.close();
  }
}

}  // namespace
}  // namespace music
