// Validation of IPS files as the patcher reads them: the first defect with
// its offset, warnings for what the patcher ignores, and the peers' edge cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "authoring/ips_check.hpp"
#include "temp_files.hpp"

using testfiles::Bytes;
using testfiles::bytes;

namespace {

Bytes ips(std::initializer_list<std::uint8_t> body) {
  Bytes b = bytes("PATCH");
  b.insert(b.end(), body);
  return b;
}

struct Case {
  const char* name;
  Bytes patch;
  const char* defect;        // part of the defect's text, or nullptr when none
  std::uint64_t defect_at;   // its offset
  std::vector<const char*> warnings;  // parts of the expected warnings, in order
};

TEST(IpsCheck, DefectsAndWarnings) {
  const std::vector<Case> cases = {
      {"empty file", {}, "does not begin with \"PATCH\"", 0, {}},
      {"header cut", bytes("PATC"), "does not begin with \"PATCH\"", 0, {}},
      {"wrong header", bytes("patchEOF"), "does not begin", 0, {}},
      {"header only", bytes("PATCH"), "missing end marker \"EOF\": the patch ends after 0 records", 5, {}},
      {"end marker cut", bytes("PATCHEO"), "end marker \"EOF\" cut short", 5, {}},
      {"no end marker after a record", ips({0, 0, 1, 0, 1, 0xAA}), "missing end marker", 11, {}},
      {"offset cut", ips({0, 0, 1, 0, 1, 0xAA, 0x12}), "3-byte offset is cut short", 11, {}},
      {"size cut", ips({0, 0, 1, 0}), "its size is cut short", 5, {}},
      {"data cut", ips({0, 0, 1, 0, 10, 1, 2, 3}), "it holds 10 data bytes but only 3 follow", 5, {}},
      {"run cut", ips({0, 0, 1, 0, 1, 0xAA, 0, 0, 2, 0, 0, 4}), "run length and value are cut short", 11, {}},
      {"no records", bytes("PATCHEOF"), nullptr, 0, {"no records"}},
      {"one record", ips({0, 0, 1, 0, 2, 7, 7, 'E', 'O', 'F'}), nullptr, 0, {}},
      {"run length 0", ips({0, 0, 1, 0, 0, 0, 0, 7, 'E', 'O', 'F'}), nullptr, 0, {"has run length 0 and writes nothing"}},
      {"truncation length after the marker", ips({0, 0, 1, 0, 1, 7, 'E', 'O', 'F', 0, 0, 4}), nullptr, 0,
       {"3 bytes after the end marker \"EOF\" (patch offset 14)", }},
      {"one junk byte", ips({'E', 'O', 'F', 9}), nullptr, 0, {"no records", "1 byte after the end marker"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    authoring::IpsSummary s = authoring::check_ips(c.patch);
    if (c.defect) {
      ASSERT_FALSE(s.ok());
      EXPECT_NE(s.defect->text.find(c.defect), std::string::npos) << s.defect->text;
      EXPECT_EQ(s.defect->offset, c.defect_at);
      EXPECT_NE(s.defect->text.find("patch offset " + std::to_string(c.defect_at)), std::string::npos);
    } else {
      EXPECT_TRUE(s.ok()) << s.defect->text;
    }
    ASSERT_EQ(s.warnings.size(), c.warnings.size());
    for (std::size_t k = 0; k < c.warnings.size(); ++k) {
      EXPECT_NE(s.warnings[k].find(c.warnings[k]), std::string::npos) << s.warnings[k];
    }
  }
}

// After "EOF": our check block at the very end is recognised and not warned
// about; a block-like tail that does not check (damaged, cut, followed by more
// bytes) is bytes after the end marker, as any other.
TEST(IpsCheck, CheckBlockAfterTheEndMarker) {
  const patch::CheckData data{{10, 0x11223344}, {12, 0x55667788}};
  const auto encoded = patch::encode_check_block(data);
  const Bytes block(encoded.begin(), encoded.end());
  const Bytes bare = ips({0, 0, 1, 0, 1, 'x', 'E', 'O', 'F'});
  auto with = [&](const Bytes& tail) {
    Bytes b = bare;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  Bytes damaged = block;
  damaged[40] ^= 0x01;
  Bytes followed = block;
  followed.push_back('x');
  Bytes after_truncation = {0x00, 0x00, 0x10};
  after_truncation.insert(after_truncation.end(), block.begin(), block.end());
  struct TailCase {
    const char* name;
    Bytes patch;
    bool block_found;
    const char* warning;  // nullptr: no warning
  };
  const std::vector<TailCase> cases = {
      {"valid block", with(block), true, nullptr},
      {"truncation length, then the block", with(after_truncation), true, "3 bytes after the end marker"},
      {"damaged block", with(damaged), false, "105 bytes after the end marker"},
      {"cut block", with(Bytes(block.begin() + 1, block.end())), false, "104 bytes after the end marker"},
      {"block and one more byte", with(followed), false, "106 bytes after the end marker"},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.name);
    authoring::IpsSummary s = authoring::check_ips(c.patch);
    ASSERT_TRUE(s.ok()) << s.defect->text;
    EXPECT_EQ(s.check_data.has_value(), c.block_found);
    if (c.block_found) {
      EXPECT_EQ(*s.check_data, data);
      EXPECT_EQ(s.check_block_at, c.patch.size() - patch::CHECK_BLOCK_SIZE);
    }
    if (c.warning) {
      ASSERT_EQ(s.warnings.size(), 1u);
      EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
    } else {
      EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];
    }
  }
}

TEST(IpsCheck, SummaryAndRecordsAsRead) {
  // Data at 0x10 (2 bytes), a run of 0x0102 x 0x55 at 0x454F45, data at 0xFFFFFF (2 bytes).
  Bytes p = ips({0, 0, 0x10, 0, 2, 1, 2, 0x45, 0x4F, 0x45, 0, 0, 1, 2, 0x55, 0xFF, 0xFF, 0xFF, 0, 2, 8, 9,
                 'E', 'O', 'F'});
  std::vector<authoring::IpsRecordView> seen;
  authoring::IpsSummary s = authoring::check_ips(p, [&](const authoring::IpsRecordView& r) { seen.push_back(r); });
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.records, 3u);
  EXPECT_EQ(s.run_records, 1u);
  EXPECT_EQ(s.bytes_written, 2u + 0x102u + 2u);
  EXPECT_EQ(s.target_end, 0x1000001u);
  EXPECT_EQ(s.end_marker, 27u);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].patch_offset, 12u);
  EXPECT_EQ(seen[1].target_offset, 0x454F45u);
  EXPECT_TRUE(seen[1].run);
  EXPECT_EQ(seen[1].size, 0x102u);
  EXPECT_EQ(seen[1].data[0], 0x55);
  EXPECT_EQ(seen[2].data.size(), 2u);
  EXPECT_EQ(seen[2].data[1], 9);
}

// A defect at every cut: each prefix of a good patch is refused, never read
// past its end (the sanitizers watch), with the defect inside the prefix.
TEST(IpsCheck, EveryCutOfAGoodPatchIsADefect) {
  Bytes p = ips({0, 0, 0x10, 0, 3, 1, 2, 3, 0, 1, 0, 0, 0, 0, 9, 0x77, 'E', 'O', 'F'});
  ASSERT_TRUE(authoring::check_ips(p).ok());
  for (std::size_t n = 0; n < p.size(); ++n) {
    Bytes cut(p.begin(), p.begin() + n);
    authoring::IpsSummary s = authoring::check_ips(cut);
    ASSERT_FALSE(s.ok()) << n;
    EXPECT_LE(s.defect->offset, n);
  }
}

// The peers' edge cases (ips-vectors/edge) through the validation. Where the
// outcome differs from a peer in observed.json:
//   case                      ours                      peers                why
//   rle_zero_count            accepted, warning         Flips refuses        a run of 0 writes nothing here
//   missing_eof               missing end marker        Flips refuses;       the patcher fails with "End of
//   cut_record_data           truncated record             RomPatcher.js,       file" at the same point, so
//   not_ips ("PATCH" + 1)     record cut short             ips_util apply or    make-patcher refuses to build
//                                                          hang                 a patcher from it
//   trailing_1_byte           accepted, warning         Flips refuses;       the patcher reads nothing after
//   trailing_5_bytes                                      others misread     "EOF"
//   trunc_shrink              accepted, warning         all cut the file     the patcher never shortens the
//   trunc_cuts_record                                                         target; the size is ignored
//   trunc_grow_no_records     accepted, warning         RomPatcher.js grows  (as Flips and ips_util)
//   trunc_grow_records_reach  accepted, warning         same 32 bytes        Flips warns as we do
//   eof_offset_record         a record at 0x454F46      Flips refuses;       the record's offset reads as the
//                             loses the rest            others misread       end marker: nothing after it is
//                                                                            applied, so make-patcher refuses
// All other cases are accepted without a defect, as every peer applies them.
TEST(IpsCheck, PeersEdgeCases) {
  const std::string dir = std::string(PATCHER_SHARED_DIR) + "/ips-vectors/edge/";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared IPS vectors not found at " << dir;
  struct Want {
    const char* defect;   // part of the defect text, or nullptr
    const char* warning;  // part of a warning, or nullptr for no warning
  };
  const std::map<std::string, Want> want = {
      {"rle_basic", {nullptr, nullptr}},
      {"ipsutil_core", {nullptr, nullptr}},
      {"grow_gap", {nullptr, nullptr}},
      {"grow_straddle", {nullptr, nullptr}},
      {"rle_grow", {nullptr, nullptr}},
      {"trunc_shrink", {nullptr, "truncation length"}},
      {"trunc_grow_no_records", {nullptr, "truncation length"}},
      {"trunc_grow_records_reach", {nullptr, "truncation length"}},
      {"trunc_cuts_record", {nullptr, "truncation length"}},
      {"overlap_later_wins", {nullptr, nullptr}},
      {"out_of_order", {nullptr, nullptr}},
      {"rle_zero_count", {nullptr, "run length 0"}},
      {"missing_eof", {"missing end marker", nullptr}},
      {"cut_record_data", {"truncated record", nullptr}},
      {"trailing_1_byte", {nullptr, "1 byte after the end marker"}},
      {"trailing_5_bytes", {nullptr, "5 bytes after the end marker"}},
      {"empty_patch", {nullptr, "no records"}},
      {"noop_patch", {nullptr, nullptr}},
      {"rle_first_same_rest_differ", {nullptr, nullptr}},
      {"eof_offset_record", {"writes at target offset 0x454F46", nullptr}},
      {"eof_offset_minus1", {nullptr, nullptr}},
      {"offset_ffffff", {nullptr, nullptr}},
      {"not_ips", {"3-byte offset is cut short", nullptr}},
  };
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".ips") continue;
    std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    auto it = want.find(name);
    ASSERT_NE(it, want.end()) << "a case this test does not know";
    ++seen;
    authoring::IpsSummary s = authoring::check_ips(testfiles::read_file(entry.path().string()));
    if (it->second.defect) {
      ASSERT_FALSE(s.ok());
      EXPECT_NE(s.defect->text.find(it->second.defect), std::string::npos) << s.defect->text;
    } else {
      EXPECT_TRUE(s.ok()) << s.defect->text;
    }
    if (it->second.warning) {
      bool found = false;
      for (const std::string& w : s.warnings) found = found || w.find(it->second.warning) != std::string::npos;
      EXPECT_TRUE(found) << "no warning \"" << it->second.warning << "\"";
    } else if (!it->second.defect) {
      EXPECT_TRUE(s.warnings.empty()) << s.warnings[0];
    }
  }
  EXPECT_EQ(seen, want.size());

  // Patches the peers created for a change at 0x454F46: the one that starts a
  // record there would be read as a patch with no records, so it is refused.
  const std::string created = std::string(PATCHER_SHARED_DIR) + "/ips-vectors/created_at_454F46/";
  authoring::IpsSummary rom = authoring::check_ips(testfiles::read_file(created + "by_rompatcher_js.ips"));
  ASSERT_FALSE(rom.ok());
  EXPECT_NE(rom.defect->text.find("a record at patch offset 5 (0x5) writes at target offset 0x454F46"),
            std::string::npos)
      << rom.defect->text;
  EXPECT_EQ(rom.records, 0u);
  for (const char* good : {"by_flips.ips", "by_ips_util.ips"}) {
    authoring::IpsSummary s = authoring::check_ips(testfiles::read_file(created + good));
    EXPECT_TRUE(s.ok() && s.records == 1 && s.warnings.empty()) << good;
  }
  authoring::IpsSummary rj = authoring::check_ips(testfiles::read_file(
      std::string(PATCHER_SHARED_DIR) + "/ips-vectors/rompatcher_js/created_by_rompatcher_js.ips"));
  EXPECT_TRUE(rj.ok() && rj.warnings.empty());
}

}  // namespace
