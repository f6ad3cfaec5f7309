// The peers' IPS edge cases, through the program's own path: the patch is
// appended to an image, found by its signature, checked to its end marker and
// only then applied (the choose-file command checks, the patch command applies).
//
// Where our outcome differs from the peers recorded in observed.json, and why:
//   trunc_shrink, trunc_cuts_record   peers cut the file to the size after "EOF";
//                                     we read nothing after the end marker and
//                                     never shorten the target.
//   trunc_grow_no_records             as Flips and ips_util (16 bytes); RomPatcher.js
//                                     zero-extends to the trailing size.
//   rle_zero_count                    a run of 0 writes nothing (as RomPatcher.js);
//                                     Flips rejects the patch, ips_util writes one byte.
//   missing_eof, cut_record_data,     the check walk fails with "End of file" before
//   not_ips                           anything is written (Flips also refuses;
//                                     RomPatcher.js writes part of it; ips_util hangs).
//   trailing_1_byte, trailing_5_bytes the bytes after "EOF" are ignored and the record
//                                     is applied (Flips refuses; RomPatcher.js reads
//                                     the marker as a record; ips_util truncates).
//   eof_offset_record                 a record at 0x454F46 reads as the end marker:
//                                     nothing is written (each peer does something else).
#include <gtest/gtest.h>

#include "patch/embedded_patch.hpp"
#include "patch/ips_records.hpp"
#include "temp_files.hpp"

using namespace testfiles;
using patch::WalkMode;
using platform::File;

namespace {

const std::string EDGE = std::string(PATCHER_SHARED_DIR) + "/ips-vectors/edge/";

struct Result {
  int error = 0;
  Bytes target;
};

// The program's path: self copy with the patch appended to an image, find the
// patch, check-walk, and apply only when the check got through.
Result patch_like_the_program(const Bytes& ips, const Bytes& source) {
  TempDir dir;
  std::string self = dir.file("fix.exe_backup", concat(fake_image(4096), ips));
  std::string target = dir.file("target.bin", source);
  Result r;
  try {
    for (WalkMode mode : {WalkMode::check, WalkMode::apply}) {
      File s = File::open_existing(self, File::Access::read_only);
      patch::find_patch(s);
      File t = File::open_existing(target);
      patch::walk_records(mode, s, t);
      s.close();
      t.close();
    }
  } catch (const platform::IoError& e) {
    r.error = e.code();
  }
  r.target = read_file(target);
  return r;
}

Bytes from_hex(const std::string& text) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    b.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return b;
}

const char* SRC16 = "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f";

}  // namespace

TEST(IpsVectors, EdgeCasesThroughTheProgramsPath) {
  if (!std::filesystem::exists(EDGE)) GTEST_SKIP() << "shared IPS vectors not found at " << EDGE;
  struct Case {
    const char* name;
    int error;              // 0 or the I/O error number
    std::string expected;   // the target afterwards, in hex
  };
  const std::string grow_gap = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                               "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01";
  const Case cases[] = {
      {"rle_basic", 0, "00 01 02 03 aa aa aa aa aa aa 0a 0b 0c 0d 0e 0f"},
      {"ipsutil_core", 0, "00 00 00 01 01 00 02 02 02 02"},
      {"grow_gap", 0, grow_gap},
      {"grow_straddle", 0, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d b0 b1 b2 b3"},
      {"rle_grow", 0, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f cc cc cc cc cc cc cc cc"},
      {"trunc_shrink", 0, "00 00 00 01 01 00 00 00 00 00"},
      {"trunc_grow_no_records", 0, "ee 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
      {"trunc_grow_records_reach", 0,
       "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02"},
      {"trunc_cuts_record", 0, "00 01 02 03 04 05 09 09 09 09 09 09 0c 0d 0e 0f"},
      {"overlap_later_wins", 0, "00 01 11 11 22 22 22 22 08 09 0a 0b 0c 0d 0e 0f"},
      {"out_of_order", 0, "00 44 02 03 04 05 06 07 08 09 33 0b 0c 0d 0e 0f"},
      {"rle_zero_count", 0, SRC16},
      {"missing_eof", 100, SRC16},
      {"cut_record_data", 100, SRC16},
      {"trailing_1_byte", 0, "00 01 88 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
      {"trailing_5_bytes", 0, "00 01 88 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
      {"empty_patch", 0, SRC16},
      {"noop_patch", 0, SRC16},
      {"rle_first_same_rest_differ", 0, "10 10 10 10 10 10 10 10 20 20 20 20 20 20 20 20"},
      {"not_ips", 100, SRC16},
  };
  for (const Case& c : cases) {
    Result r = patch_like_the_program(read_file(EDGE + c.name + ".ips"), read_file(EDGE + c.name + ".src"));
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.target, from_hex(c.expected)) << c.name;
  }
}

TEST(IpsVectors, RecordsAroundTheEndMarkerOffset) {
  if (!std::filesystem::exists(EDGE)) GTEST_SKIP() << "shared IPS vectors not found at " << EDGE;
  const Bytes zeros(4542288, 0);

  // A record at 0x454F46 is read as the end marker: nothing is written.
  Result at_marker = patch_like_the_program(read_file(EDGE + "eof_offset_record.ips"), zeros);
  EXPECT_EQ(at_marker.error, 0);
  EXPECT_TRUE(at_marker.target == zeros);

  // The creators' workaround, one byte earlier, applies both records.
  Result before = patch_like_the_program(read_file(EDGE + "eof_offset_minus1.ips"), zeros);
  EXPECT_EQ(before.error, 0);
  ASSERT_EQ(before.target.size(), zeros.size());
  EXPECT_EQ(before.target[0x454F45], 0x00);
  EXPECT_EQ(before.target[0x454F46], 0xAB);
  EXPECT_EQ(before.target[0x454F47], 0xCD);
  EXPECT_EQ(before.target[0x10], 0xEF);
  EXPECT_EQ(std::count(before.target.begin(), before.target.end(), 0), static_cast<long>(zeros.size() - 3));
}

TEST(IpsVectors, RecordAtTheLastOffsetGrowsPast16MiB) {
  if (!std::filesystem::exists(EDGE)) GTEST_SKIP() << "shared IPS vectors not found at " << EDGE;
  Result r = patch_like_the_program(read_file(EDGE + "offset_ffffff.ips"), read_file(EDGE + "offset_ffffff.src"));
  EXPECT_EQ(r.error, 0);
  ASSERT_EQ(r.target.size(), 16777217u);
  EXPECT_EQ(r.target[0xFFFFFF], 0x01);
  EXPECT_EQ(r.target[0x1000000], 0x02);
  EXPECT_EQ(r.target[15], 0x0F);
  EXPECT_EQ(r.target[16], 0x00);
}

TEST(IpsVectors, CreatorsFacingAChangeAt454F46) {
  const std::string dir = std::string(PATCHER_SHARED_DIR) + "/ips-vectors/created_at_454F46/";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared IPS vectors not found at " << dir;
  // Source byte i = (7i + 3) mod 256; the target flips 0x454F46..0x454F48.
  Bytes source(0x454F60);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(7 * i + 3);
  Bytes wanted = source;
  for (std::size_t i = 0x454F46; i <= 0x454F48; ++i) wanted[i] ^= 0xFF;

  Result flips = patch_like_the_program(read_file(dir + "by_flips.ips"), source);
  EXPECT_EQ(flips.error, 0);
  EXPECT_TRUE(flips.target == wanted) << "the one-byte-earlier record applies exactly";

  // Starts a record at 0x454F46: read as the end marker, so nothing changes.
  Result rompatcher = patch_like_the_program(read_file(dir + "by_rompatcher_js.ips"), source);
  EXPECT_EQ(rompatcher.error, 0);
  EXPECT_TRUE(rompatcher.target == source);

  // Shifted, but carries the wrong unchanged byte: the patch itself is wrong.
  Result ips_util = patch_like_the_program(read_file(dir + "by_ips_util.ips"), source);
  EXPECT_EQ(ips_util.error, 0);
  EXPECT_NE(ips_util.target[0x454F45], source[0x454F45]);
}

TEST(IpsVectors, RomPatcherRoundTrip) {
  const std::string dir = std::string(PATCHER_SHARED_DIR) + "/ips-vectors/rompatcher_js/";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared IPS vectors not found at " << dir;
  Result r = patch_like_the_program(read_file(dir + "created_by_rompatcher_js.ips"), read_file(dir + "original.bin"));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.target, read_file(dir + "modified.bin"));
}
