// The two IPS appliers agree: make-patcher's in-memory apply_ips, from which
// the check data is made, and the patcher's record walk on real files, which
// the check data is later held against. Random patches over random targets,
// with what makes appliers differ: records past the end of the file (it grows
// with zeros), runs, overlapping records, empty records and empty run
// records, a target that is empty.
#include <gtest/gtest.h>

#include <random>

#include "authoring/ips_check.hpp"
#include "patch/ips_records.hpp"
#include "temp_files.hpp"

using testfiles::Bytes;
using platform::File;
using testfiles::TempDir;

namespace {

// The patcher's result: the records (after "PATCH") walked onto a file.
Bytes walked(const Bytes& ips, const Bytes& target) {
  TempDir dir;
  const std::string patch_path = dir.file("fix.exe_backup", Bytes(ips.begin() + 5, ips.end()));
  const std::string target_path = dir.file("target.bin", target);
  {
    File p = File::open_existing(patch_path, File::Access::read_only);
    File t = File::open_existing(target_path);
    patch::walk_records(patch::WalkMode::apply, p, t);
  }
  return testfiles::read_file(target_path);
}

void add24(Bytes& b, std::uint32_t v) {
  for (int shift : {16, 8, 0}) b.push_back(static_cast<unsigned char>(v >> shift));
}
void add16(Bytes& b, std::uint32_t v) {
  for (int shift : {8, 0}) b.push_back(static_cast<unsigned char>(v >> shift));
}

// A patch of up to 12 records within `reach` bytes of offset 0: data and run
// records of 0..300 bytes, some of them over each other, some past the end.
Bytes random_patch(std::mt19937& rng, std::uint32_t reach) {
  Bytes ips = testfiles::bytes("PATCH");
  const int records = static_cast<int>(rng() % 13);
  for (int k = 0; k < records; ++k) {
    std::uint32_t offset = rng() % reach;
    if (offset == patch::IPS_END_MARKER) ++offset;
    const std::uint32_t size = rng() % 8 == 0 ? 0 : rng() % 300;
    add24(ips, offset);
    if (rng() % 3 == 0) {  // a run record (its length may be 0)
      add16(ips, 0);
      add16(ips, size);
      ips.push_back(static_cast<unsigned char>(rng()));
    } else {  // a data record (size 0 reads as a run record's marker, so at least 1)
      const std::uint32_t data = size == 0 ? 1 : size;
      add16(ips, data);
      for (std::uint32_t i = 0; i < data; ++i) ips.push_back(static_cast<unsigned char>(rng()));
    }
  }
  ips.insert(ips.end(), {'E', 'O', 'F'});
  return ips;
}

}  // namespace

TEST(IpsApply, InMemoryApplyAgreesWithTheRecordWalk) {
  std::mt19937 rng(20240522);
  for (int round = 0; round < 400; ++round) {
    Bytes target(rng() % 2000);
    for (unsigned char& b : target) b = static_cast<unsigned char>(rng());
    const Bytes ips = random_patch(rng, round % 2 ? 4096 : 700);
    ASSERT_TRUE(authoring::check_ips(ips).ok()) << "round " << round;
    const Bytes in_memory = authoring::apply_ips(target, ips);
    ASSERT_EQ(in_memory, walked(ips, target)) << "round " << round;
  }
}

TEST(IpsApply, EdgeRecordsAgree) {
  struct Case {
    const char* what;
    Bytes target;
    Bytes ips;
  };
  const auto patch_of = [](std::initializer_list<unsigned char> records) {
    Bytes b = testfiles::bytes("PATCH");
    b.insert(b.end(), records);
    b.insert(b.end(), {'E', 'O', 'F'});
    return b;
  };
  const std::vector<Case> cases = {
      {"no records", {1, 2, 3}, patch_of({})},
      {"a record into an empty file", {}, patch_of({0, 0, 2, 0, 1, 0xAA})},
      {"a record far past the end", {1}, patch_of({0, 0x10, 0, 0, 1, 0xBB})},
      {"an empty run past the end leaves the size", {1, 2}, patch_of({0, 0, 9, 0, 0, 0, 0, 0x55})},
      {"a run over a data record", {0, 0, 0, 0}, patch_of({0, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1, 0, 0, 0, 2, 9})},
      {"the last offset before the end marker", {}, patch_of({0x45, 0x4F, 0x45, 0, 1, 7})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(authoring::check_ips(c.ips).ok());
    EXPECT_EQ(authoring::apply_ips(c.target, c.ips), walked(c.ips, c.target));
  }
}
