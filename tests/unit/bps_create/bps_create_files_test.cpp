// Creating a patch from two files on disk: the files are mapped, the patch is
// the same as from the bytes, an empty file is fine, and a missing file is
// the file layer's "File not found".
#include <gtest/gtest.h>

#include "bps_create/pairs.hpp"
#include "platform/files.hpp"
#include "temp_dir.hpp"

using namespace authoring;
using namespace bps_create_test;

namespace {

Bytes from_files(const std::string& source, const std::string& target) {
  Bytes patch;
  create_bps_from_files(source, target, [&](std::span<const std::uint8_t> b) { patch.insert(patch.end(), b.begin(), b.end()); });
  return patch;
}

TEST(BpsCreateFiles, SameAsFromTheBytes) {
  testfiles::TempDir dir("bps-create");
  std::mt19937_64 rng(11);
  Bytes source = random_bytes(rng, 300000);
  Bytes target(source.begin() + 1000, source.end());
  Bytes extra = words(rng, 5000);
  target.insert(target.begin() + 50000, extra.begin(), extra.end());
  Bytes patch = from_files(dir.file("a.bin", source), dir.file("b.bin", target));
  EXPECT_EQ(patch, create_bps(source, target));
  EXPECT_EQ(applied(patch, source), target);
}

TEST(BpsCreateFiles, EmptyFiles) {
  testfiles::TempDir dir("bps-create");
  std::string empty = dir.file("empty", Bytes{}), some = dir.file("some", Bytes{1, 2, 3});
  EXPECT_EQ(applied(from_files(empty, some), {}), (Bytes{1, 2, 3}));
  EXPECT_EQ(applied(from_files(some, empty), {1, 2, 3}), Bytes{});
}

TEST(BpsCreateFiles, AMissingFileIsFileNotFound) {
  testfiles::TempDir dir("bps-create");
  dir.file("some", Bytes{1, 2, 3});
  for (const auto& [a, b] : {std::pair{"missing", "some"}, std::pair{"some", "missing"}}) {
    try {
      from_files(dir.at(a), dir.at(b));
      ADD_FAILURE() << a << " " << b << ": no error";
    } catch (const platform::IoError& e) {
      EXPECT_EQ(e.code(), platform::IO_FILE_NOT_FOUND);
    }
  }
}

}  // namespace
