// Creating a patch from an original and a modified file: the patch turns the
// original into the modified file through the program's own walk_records, is
// the least possible (checked against trying every record on small files with
// the limits shrunk), is never larger than the greedy baseline, and handles
// the format's traps.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring_helpers.hpp"
#include "authoring/ips_check.hpp"
#include "authoring/ips_create.hpp"

using namespace authoring_test;
using testfiles::TempDir;

namespace {

struct Shape {
  std::vector<std::uint32_t> starts;
  bool any_at_end_marker = false;
  std::uint32_t longest = 0;
};

// The records as a reader sees them.
Shape shape_of(const Bytes& ips, const authoring::IpsLimits& lim = {}) {
  Shape s;
  authoring::IpsSummary sum = authoring::check_ips(ips, [&](const authoring::IpsRecordView& r) {
    s.starts.push_back(r.target_offset);
    if (r.target_offset == lim.end_marker) s.any_at_end_marker = true;
    s.longest = std::max(s.longest, r.size);
  });
  EXPECT_TRUE(sum.ok()) << sum.defect->text;
  return s;
}

// Tiny limits make the record limit and the end-marker trap matter in files
// of a few dozen bytes; every size must equal the least two-layer one. The
// modified files are the original with scattered edits, unrelated bytes, or
// runs broken by odd bytes (where records laid on a run pay).
TEST(IpsCreate, SmallFilesGetTheLeastPatchAndApply) {
  std::mt19937 rng(20261212);
  TempDir dir;
  for (std::uint32_t max_record : {2u, 3u, 5u, 9u, 13u, 65535u}) {
    for (int round = 0; round < 240; ++round) {
      std::size_t n = rng() % 48;
      int alphabet = 2 + static_cast<int>(rng() % 3);  // few values: runs and equal bytes
      Bytes o = random_bytes(rng, n, alphabet);
      Bytes m = o;
      switch (round % 3) {
        case 0:
          for (std::size_t k = 0, edits = rng() % (n + 1); k < edits; ++k) {
            m[rng() % n] = static_cast<unsigned char>(rng() % alphabet);
          }
          break;
        case 1:
          m = random_bytes(rng, n, alphabet);
          break;
        default:
          for (std::size_t k = 0; k < n;) {
            std::size_t len = 1 + rng() % 12;
            std::fill(m.begin() + k, m.begin() + std::min(n, k + len), static_cast<unsigned char>(rng() % alphabet));
            k += len;
          }
          for (std::size_t k = 0, odd = rng() % 6; n > 0 && k < odd; ++k) {
            m[rng() % n] = static_cast<unsigned char>(rng() % alphabet);
          }
          break;
      }
      std::size_t growth = rng() % 4 == 0 ? rng() % 12 : 0;
      Bytes more = random_bytes(rng, growth, alphabet);
      m.insert(m.end(), more.begin(), more.end());
      authoring::IpsLimits lim;
      lim.max_record = max_record;
      lim.end_marker = 1 + rng() % 52;
      authoring::CreatedIps c = authoring::create_ips(o, m, lim);
      std::uint64_t least = least_layered_patch_size(o, m, lim);
      ASSERT_EQ(c.ips.size(), least) << "max_record " << max_record << " end marker " << lim.end_marker
                                     << " sizes " << o.size() << "/" << m.size();
      EXPECT_LE(c.ips.size(), least_patch_size(o, m, lim));
      Shape s = shape_of(c.ips, lim);
      EXPECT_FALSE(s.any_at_end_marker);
      EXPECT_LE(s.longest, max_record);
      EXPECT_LE(c.ips.size(), greedy_ips(o, m, lim).size());
      ASSERT_EQ(apply_with_walk_records(dir, o, c.ips), m);
    }
  }
}

// A run whose first byte lies at the end-marker offset cannot start there: it
// starts under the record before that offset, or one byte early where that
// byte shows the run's value and needs nothing. Digits stand for byte values.
TEST(IpsCreate, RunsLaidAcrossTheEndMarkerOffset) {
  struct Case {
    const char* original;
    const char* modified;
    std::uint64_t end_marker;
    std::size_t size;
    std::uint32_t max_record = 65535;
  };
  const Case cases[] = {
      // 3s from 7: a run of 3 over [0, 16) under a run of 0s, then the 1s.
      {"14432420330211422002", "00000003333333331111", 7, 5 + 8 + 8 + 8 + 3},
      // the 2s reach back to 18, unchanged: the run of 2s starts there.
      {"2330220230302210312313322001030211132122012033320033210102",
       "1111111100000000002222222222233332220222222333333333033330", 19, 0},
      {"1212201122020120022221020200220010021210202102", "00000000000000000222222222222111111120222222221120021",
       21, 0},
      {"01110011110100010011010011110100100100101000", "1100000000001010101010100000111001010001110000000", 2,
       0},
      // With records of 13 bytes at most the 0s from 44 lie on a base from 39
      // under a run of 1s that starts there, not where the 1s start (37).
      {"101110000011111010110011011110110110011010101100101000",
       "111100000000000000000000001111111110011111110000000000", 44, 5 + 46 + 3, 13},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modified);
    Bytes o, m;
    for (const char* p = c.original; *p; ++p) o.push_back(static_cast<unsigned char>(*p - '0'));
    for (const char* p = c.modified; *p; ++p) m.push_back(static_cast<unsigned char>(*p - '0'));
    authoring::IpsLimits lim;
    lim.end_marker = c.end_marker;
    lim.max_record = c.max_record;
    authoring::CreatedIps created = authoring::create_ips(o, m, lim);
    std::uint64_t least = least_layered_patch_size(o, m, lim);
    if (c.size != 0) EXPECT_EQ(least, c.size);
    EXPECT_EQ(created.ips.size(), least);
    EXPECT_FALSE(shape_of(created.ips, lim).any_at_end_marker);
    EXPECT_EQ(apply_with_walk_records(dir, o, created.ips), m);
  }
}

// In files of a few bytes a third layer never pays: the patch is the least of
// every sequence of records, in any order and overlapping in any way.
TEST(IpsCreate, TinyFilesGetTheLeastPatchOfAnyRecordSequence) {
  std::mt19937 rng(1212);
  TempDir dir;
  for (int round = 0; round < 300; ++round) {
    int alphabet = 2 + static_cast<int>(rng() % 2);
    Bytes o = random_bytes(rng, rng() % 9, alphabet);
    Bytes m = o;
    for (std::size_t k = 0, edits = rng() % (o.size() + 1); k < edits; ++k) {
      m[rng() % m.size()] = static_cast<unsigned char>(rng() % alphabet);
    }
    while (m.size() < 9 && rng() % 3 == 0) m.push_back(static_cast<unsigned char>(rng() % alphabet));
    authoring::IpsLimits lim;
    lim.max_record = rng() % 3 == 0 ? 65535 : 2 + rng() % 6;
    lim.end_marker = 1 + rng() % 10;
    authoring::CreatedIps c = authoring::create_ips(o, m, lim);
    ASSERT_EQ(c.ips.size(), least_patch_size_any_order(o, m, lim))
        << "max_record " << lim.max_record << " end marker " << lim.end_marker << " sizes " << o.size() << "/"
        << m.size();
    ASSERT_EQ(apply_with_walk_records(dir, o, c.ips), m);
  }
}

struct PairCase {
  const char* name;
  std::size_t size;    // of the original
  std::size_t growth;  // bytes the modified file adds
  int scattered;       // single-byte edits anywhere
  int runs;            // runs of one value, up to 200 000 bytes long
  std::vector<std::size_t> edits_at;  // three bytes changed from each of these offsets
};

// Seeded random pairs of each shape: the created patch turns the original into
// the modified file byte for byte and is never larger than the greedy one.
TEST(IpsCreate, RoundTripOnRandomPairs) {
  const std::vector<PairCase> cases = {
      {"empty to empty", 0, 0, 0, 0, {}},
      {"empty to one byte", 0, 1, 0, 0, {}},
      {"one byte changed", 1, 0, 1, 0, {}},
      {"one byte grows", 1, 3, 0, 0, {}},
      {"scattered edits", 300000, 0, 3000, 0, {}},
      {"long runs", 600000, 0, 0, 12, {}},
      {"runs and edits and growth", 400000, 150000, 500, 6, {}},
      {"edit at the end-marker offset", 0x454F60, 0, 20, 0, {0x454F46, 0x454F43}},
      {"edit at the last offset", 0x1000000, 0, 10, 1, {0xFFFFFD, 0x454F40}},
      {"growth up to 16 MiB", 0xFFFF00, 0x100, 0, 0, {}},
  };
  TempDir dir;
  std::mt19937 rng(7);
  for (const PairCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    for (int seed = 0; seed < 3; ++seed) {
      Bytes o = random_bytes(rng, pc.size, seed == 1 ? 4 : 256);
      Bytes m = o;
      for (int k = 0; k < pc.scattered && !m.empty(); ++k) m[rng() % m.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
      for (int k = 0; k < pc.runs; ++k) {
        std::size_t len = 1 + rng() % 200000, at = rng() % m.size();
        std::fill(m.begin() + at, m.begin() + std::min(m.size(), at + len), static_cast<unsigned char>(rng()));
      }
      for (std::size_t at : pc.edits_at) {
        for (std::size_t k = at; k < at + 3 && k < m.size(); ++k) m[k] ^= 0xFF;
      }
      Bytes more = random_bytes(rng, pc.growth);
      m.insert(m.end(), more.begin(), more.end());

      authoring::CreatedIps c = authoring::create_ips(o, m);
      EXPECT_FALSE(shape_of(c.ips).any_at_end_marker);
      authoring::IpsSummary check = authoring::check_ips(c.ips);
      ASSERT_TRUE(check.ok());
      EXPECT_EQ(check.records, c.records);
      EXPECT_LE(c.ips.size(), greedy_ips(o, m).size());
      ASSERT_EQ(apply_with_walk_records(dir, o, c.ips), m) << "seed " << seed;
    }
  }
}

// Runs and merges: the choices the sizes of record headers make.
TEST(IpsCreate, ChoosesRunsAndMergesByCost) {
  struct Case {
    const char* name;
    Bytes original, modified;
    std::size_t size;  // of the whole patch
  };
  Bytes zeros(64, 0);
  auto with = [&](std::initializer_list<std::pair<std::size_t, Bytes>> edits) {
    Bytes m = zeros;
    for (const auto& [at, bytes] : edits) std::copy(bytes.begin(), bytes.end(), m.begin() + at);
    return m;
  };
  Bytes alternating(64, 0);
  for (std::size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 1;
  const std::vector<Case> cases = {
      {"three equal bytes: data record (8) ties a run (8)", zeros, with({{10, {7, 7, 7}}}), 5 + 8 + 3},
      {"four equal bytes: run record", zeros, with({{10, {7, 7, 7, 7}}}), 5 + 8 + 3},
      {"twenty equal bytes: run record", zeros, with({{10, Bytes(20, 9)}}), 5 + 8 + 3},
      {"gap of 4 is merged", zeros, with({{10, {1}}, {15, {2}}}), 5 + 11 + 3},
      {"gap of 5: merged or not, the same size", zeros, with({{10, {1}}, {16, {2}}}), 5 + 12 + 3},
      {"gap of 6 splits", zeros, with({{10, {1}}, {17, {2}}}), 5 + 6 + 6 + 3},
      {"a run over every other byte changed", alternating, zeros, 5 + 8 + 3},
      {"one value over scattered changes: one run", Bytes{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
       Bytes(17, 0), 5 + 8 + 3},
      {"run between data", zeros, with({{10, {1, 2}}, {12, Bytes(20, 5)}, {32, {3, 4}}}), 5 + 7 + 8 + 7 + 3},
      {"a run broken by one odd byte: the byte laid on the run", zeros,
       with({{10, Bytes(20, 5)}, {20, {6}}}), 5 + 8 + 6 + 3},
      {"a run broken by an unchanged byte: the byte written again on the run", zeros,
       with({{10, Bytes(9, 5)}, {20, Bytes(9, 5)}}), 5 + 8 + 6 + 3},
      {"a run with two stretches of other values on it", zeros,
       with({{10, Bytes(40, 5)}, {15, Bytes(6, 7)}, {30, {1, 2, 3}}}), 5 + 8 + 8 + 8 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(authoring::create_ips(c.original, c.modified).ips.size(), c.size);
  }
}

TEST(IpsCreate, IdenticalFilesGiveAnEmptyPatchAndAWarning) {
  Bytes same = testfiles::bytes("the same bytes");
  authoring::CreatedIps c = authoring::create_ips(same, same);
  EXPECT_EQ(c.ips, testfiles::bytes("PATCHEOF"));
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_NE(c.warnings[0].find("identical"), std::string::npos);
  EXPECT_TRUE(authoring::create_ips({}, {}).ips == testfiles::bytes("PATCHEOF"));
}

TEST(IpsCreate, ShorterModifiedFileIsAnErrorNamingBothSizes) {
  Bytes o(10, 1), m(7, 1);
  try {
    authoring::create_ips(o, m);
    FAIL() << "no error";
  } catch (const authoring::IpsCreateError& e) {
    std::string text = e.what();
    EXPECT_NE(text.find("(7 bytes)"), std::string::npos) << text;
    EXPECT_NE(text.find("(10 bytes)"), std::string::npos) << text;
  }
}

TEST(IpsCreate, DifferenceAt16MiBIsAnErrorNamingTheOffset) {
  struct Case {
    const char* name;
    std::size_t size, growth, changed;
  };
  const std::vector<Case> cases = {
      {"a changed byte at 16 MiB", 0x1000001, 0, 0x1000000},
      {"growth past 16 MiB", 0x1000000, 1, 0x1000000},
      {"growth from 16 MiB + 5", 0x1000005, 2, 0x1000005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes o(c.size, 0), m(c.size + c.growth, 0);
    if (c.growth == 0) m[c.changed] = 1;
    m[5] = 1;  // an earlier difference that could be patched
    try {
      authoring::create_ips(o, m);
      FAIL() << "no error";
    } catch (const authoring::IpsCreateError& e) {
      char want[64];
      std::snprintf(want, sizeof want, "%zu (0x%zX)", c.changed, c.changed);
      EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
    }
  }
  // The last offset itself is fine, and so are unchanged bytes past it.
  Bytes o(0x1000100, 0), m(0x1000100, 0);
  m[0xFFFFFF] = 1;
  authoring::CreatedIps c = authoring::create_ips(o, m);
  EXPECT_EQ(c.records, 1u);
  TempDir dir;
  EXPECT_EQ(apply_with_walk_records(dir, o, c.ips), m);
}

// The pair the peers were given in created_at_454F46: only Flips' patch was
// right; ours is the same 17 bytes, the record moved to 0x454F45 with the
// unchanged byte there taken along.
TEST(IpsCreate, ChangeAtTheEndMarkerOffsetStartsOneByteEarlier) {
  Bytes o(0x454F60), m;
  for (std::size_t i = 0; i < o.size(); ++i) o[i] = static_cast<unsigned char>(7 * i + 3);
  m = o;
  for (std::size_t i = 0x454F46; i <= 0x454F48; ++i) m[i] ^= 0xFF;
  authoring::CreatedIps c = authoring::create_ips(o, m);
  Bytes want = testfiles::bytes("PATCH");
  want.insert(want.end(), {0x45, 0x4F, 0x45, 0x00, 0x04, o[0x454F45], m[0x454F46], m[0x454F47], m[0x454F48]});
  want.insert(want.end(), {'E', 'O', 'F'});
  EXPECT_EQ(c.ips, want);
  std::string flips = std::string(PATCHER_SHARED_DIR) + "/ips-vectors/created_at_454F46/by_flips.ips";
  if (std::filesystem::exists(flips)) {
    EXPECT_EQ(c.ips, testfiles::read_file(flips));
  }

  // A run that would start there starts one byte earlier when that byte holds
  // the run's value already, and is otherwise led in by a data record.
  for (unsigned char before : {0, 9}) {
    Bytes o2(0x454F60, 0), m2;
    o2[0x454F45] = before;
    m2 = o2;
    std::fill(m2.begin() + 0x454F46, m2.begin() + 0x454F56, 9);
    authoring::CreatedIps c2 = authoring::create_ips(o2, m2);
    Shape s = shape_of(c2.ips);
    ASSERT_FALSE(s.starts.empty());
    EXPECT_EQ(s.starts[0], 0x454F45u);
    EXPECT_EQ(c2.run_records, 1u);
    EXPECT_EQ(c2.records, before == 9 ? 1u : 2u);
  }
}

TEST(IpsCreate, RompatcherPairRoundTripsAndIsNoLarger) {
  std::string dir = std::string(PATCHER_SHARED_DIR) + "/ips-vectors/rompatcher_js/";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared IPS vectors not found at " << dir;
  Bytes o = testfiles::read_file(dir + "original.bin"), m = testfiles::read_file(dir + "modified.bin");
  authoring::CreatedIps c = authoring::create_ips(o, m);
  TempDir tmp;
  EXPECT_EQ(apply_with_walk_records(tmp, o, c.ips), m);
  EXPECT_LE(c.ips.size(), testfiles::read_file(dir + "created_by_rompatcher_js.ips").size());
}

}  // namespace
