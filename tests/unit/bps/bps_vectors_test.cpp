// The shared BPS vectors, made by another tool: every patch that its
// MANIFEST says must apply gives its target through the patcher's own path
// (the patch checked, the source's size and CRC-32 compared with the
// header's, the apply from file to file); every patch it says must be
// refused is refused, with nothing written when the patch itself is at fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bps_manifest.hpp"
#include "bps_paths.hpp"
#include "patch/bps_check.hpp"
#include "patch/check_block.hpp"

using namespace bpstest;
using patch::BpsError;

namespace {

const std::string DIR = std::string(PATCHER_SHARED_DIR) + "/bps-vectors/";

struct Outcome {
  patch::BpsSummary summary;
  patch::FileCheck source;
  Applied applied;
};

// As the patcher will: read the patch once into memory, check it, measure the
// source, apply from file to file.
Outcome patch_like_the_program(const Row& row) {
  Outcome o;
  const Bytes patch_bytes = read_all(DIR + row.patch);
  o.summary = patch::check_bps(patch::BpsPatchBytes(patch_bytes));
  platform::File source = platform::File::open_existing(DIR + row.source, platform::File::Access::read_only);
  o.source = patch::measure_file(source);
  o.applied = apply_by(Path::files, patch_bytes, read_all(DIR + row.source));
  return o;
}

}  // namespace

TEST(BpsVectors, AsTheManifestSays) {
  if (!std::filesystem::exists(DIR + "MANIFEST.md")) GTEST_SKIP() << "shared BPS vectors not found at " << DIR;
  std::vector<Row> apply, refuse;
  read_manifest(DIR, apply, refuse);
  ASSERT_FALSE(apply.empty()) << "no patches that must apply found in " << DIR << "MANIFEST.md";
  ASSERT_FALSE(refuse.empty()) << "no patches that must be refused found in " << DIR << "MANIFEST.md";

  for (const Row& row : apply) {
    Outcome o = patch_like_the_program(row);
    ASSERT_TRUE(o.summary.ok()) << row.patch << ": " << patch::bps_error_text(o.summary.outcome.error);
    EXPECT_EQ(o.source, o.summary.header.source()) << row.patch << ": the source is the one it is made for";
    EXPECT_TRUE(o.applied.outcome.ok()) << row.patch << ": " << patch::bps_error_text(o.applied.outcome.error);
    EXPECT_TRUE(o.applied.output == read_all(DIR + row.target)) << row.patch << " on " << row.source;
  }

  for (const Row& row : refuse) {
    Outcome o = patch_like_the_program(row);
    EXPECT_FALSE(o.applied.outcome.ok()) << row.patch << " on " << row.source;
    if (o.summary.ok()) {
      // A sound patch on a wrong file: the source check tells it, and the
      // result's CRC-32 refuses what the apply made.
      EXPECT_NE(o.source, o.summary.header.source()) << row.patch << " on " << row.source;
      EXPECT_EQ(o.applied.outcome.error, BpsError::target_crc) << row.patch << " on " << row.source;
    } else {
      EXPECT_EQ(o.applied.outcome, o.summary.outcome) << row.patch;
      EXPECT_TRUE(o.applied.output.empty()) << row.patch << ": nothing is written";
    }
  }
}
