// Applying IPS records to a real target file, in check and apply mode.
#include <gtest/gtest.h>

#include "patch/embedded_patch.hpp"
#include "patch/ips_records.hpp"
#include "temp_files.hpp"

using namespace testfiles;
using patch::WalkMode;
using platform::File;

namespace {

struct Outcome {
  int error = 0;  // 0: the walk reached the end marker
  Bytes target;
  // Set only after walk_records returns, so it stays 0 whenever the walk throws.
  std::uint64_t patch_position = 0;  // where the self copy stands afterwards
};

// Runs the patch (records after "PATCH", as they follow find_patch) against a
// target with the given contents.
Outcome walk(WalkMode mode, const Bytes& records, const Bytes& target) {
  TempDir dir;
  // The file holds the records alone, with no image or "PATCH" in front, so the walk starts at
  // offset 0, where find_patch would have left the self copy.
  std::string patch_path = dir.file("fix.exe_backup", records);
  std::string target_path = dir.file("target.bin", target);
  Outcome out;
  {
    // The target is opened with the default access, which asks for writing; both files go out of
    // scope at the end of this block, before read_file reads the target back.
    File p = File::open_existing(patch_path, File::Access::read_only);
    File t = File::open_existing(target_path);
    try {
      patch::walk_records(mode, p, t);
      out.patch_position = p.position();
    } catch (const platform::IoError& e) {
      out.error = e.code();
    }
  }
  out.target = read_file(target_path);
  return out;
}

Bytes hex(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<unsigned char>(x));
  return b;
}

// Byte i is i mod 256, so counting(4) is 00 01 02 03 and a byte the walk left alone is easy to
// tell from a written one.
Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
  return b;
}

// No terminator follows: the walk stops when three offset bytes read "EOF", that is offset
// 0x454F46.
const Bytes END = {'E', 'O', 'F'};

}  // namespace

TEST(WalkRecords, ApplyModeWritesEveryRecord) {
  struct Case {
    const char* what;
    Bytes records;
    Bytes target;
    Bytes expected;
  };
  // Offset 00 00 02, size 01 00 = 256, then 256 bytes of 0xAB: the 4-byte target keeps its first
  // two bytes and grows to 2 + 256 = 258.
  Bytes sized256 = concat(hex({0, 0, 2, 1, 0}), Bytes(256, 0xAB));
  Bytes want256 = counting(4);
  want256.resize(2);
  want256.insert(want256.end(), 256, 0xAB);
  // A one-byte record at offset 01 00 00 = 65536 on a 4-byte target: bytes 4 to 65535 read back as
  // zeros and the file ends at 65537 bytes.
  Bytes at65536 = counting(4);
  at65536.resize(65536, 0);
  at65536.push_back(0x77);
  const Case cases[] = {
      {"no records", END, counting(4), counting(4)},
      {"one data record", concat(hex({0, 0, 1, 0, 2, 0xA1, 0xA2}), END), counting(4), hex({0, 0xA1, 0xA2, 3})},
      {"run length 0 writes nothing", concat(hex({0, 0, 1, 0, 0, 0, 0, 0x55}), END), counting(4), counting(4)},
      {"run of four", concat(hex({0, 0, 1, 0, 0, 0, 4, 0x55}), END), counting(6), hex({0, 0x55, 0x55, 0x55, 0x55, 5})},
      {"size 01 00 is 256 bytes", concat(sized256, END), counting(4), want256},
      {"offset 01 00 00 is 65536", concat(hex({1, 0, 0, 0, 1, 0x77}), END), counting(4), at65536},
      {"the later of two overlapping records wins",
       concat(hex({0, 0, 1, 0, 3, 1, 1, 1, 0, 0, 2, 0, 3, 2, 2, 2}), END), counting(6), hex({0, 1, 2, 2, 2, 5})},
      {"records in any order", concat(hex({0, 0, 4, 0, 1, 9, 0, 0, 0, 0, 1, 8}), END), counting(6),
       hex({8, 1, 2, 3, 9, 5})},
      {"a record straddling the end grows the target", concat(hex({0, 0, 3, 0, 3, 7, 7, 7}), END), counting(4),
       hex({0, 1, 2, 7, 7, 7})},
      {"a run past the end grows the target", concat(hex({0, 0, 6, 0, 0, 0, 2, 0xCC}), END), counting(4),
       hex({0, 1, 2, 3, 0, 0, 0xCC, 0xCC})},
      {"an empty target", concat(hex({0, 0, 0, 0, 1, 0x42}), END), Bytes{}, hex({0x42})},
      {"nothing after the end marker is read", concat(END, hex({0, 0, 0, 0, 1, 0x42})), counting(2), counting(2)},
  };
  for (const Case& c : cases) {
    Outcome o = walk(WalkMode::apply, c.records, c.target);
    EXPECT_EQ(o.error, 0) << c.what;
    EXPECT_EQ(o.target, c.expected) << c.what;
  }
}

TEST(WalkRecords, LargestRecordsAndOffsets) {
  // 65535-byte data records and runs are written in full; a record at
  // 0xFFFFFF of two bytes writes at 0xFFFFFF and 0x1000000.
  Bytes data(65535);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  // A data record of 0xFFFF bytes at 0 (ending at 0xFFFE), a run record (size 00 00) of 0xFFFF
  // bytes of 0x3C at 0x010000, and two bytes at 0xFFFFFF: the empty target grows to 0xFFFFFF + 2 =
  // 0x1000001 bytes.
  Bytes records = concat(hex({0, 0, 0, 0xFF, 0xFF}), data);
  records = concat(records, hex({0x01, 0x00, 0x00, 0, 0, 0xFF, 0xFF, 0x3C}));
  records = concat(records, hex({0xFF, 0xFF, 0xFF, 0, 2, 0xB1, 0xB2}));
  records = concat(records, END);
  Outcome o = walk(WalkMode::apply, records, Bytes{});
  ASSERT_EQ(o.error, 0);
  ASSERT_EQ(o.target.size(), 0x1000001u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), o.target.begin()));
  EXPECT_EQ(std::count(o.target.begin() + 0x10000, o.target.begin() + 0x10000 + 65535, 0x3C), 65535);
  // Byte 0x1FFFF lies just past the run and was never written, so it reads as the zero fill.
  EXPECT_EQ(o.target[0x10000 + 65535], 0);
  EXPECT_EQ(o.target[0xFFFFFF], 0xB1);
  EXPECT_EQ(o.target[0x1000000], 0xB2);
  // The walk stops right after "EOF" and reads nothing past it.
  EXPECT_EQ(o.patch_position, records.size());
}

TEST(WalkRecords, CheckModeReadsEverythingAndWritesNothing) {
  struct Case {
    const char* what;
    Bytes records;
    int error;
  };
  // A data record at 1 (bytes 0..6), a run of three 0x55 at 9 (bytes 7..14) and "EOF" (15..17):
  // the cuts at 12, 6 and 2 end inside the run, the data and the first offset.
  Bytes full = concat(hex({0, 0, 1, 0, 2, 0xA1, 0xA2, 0, 0, 9, 0, 0, 0, 3, 0x55}), END);
  const Case cases[] = {
      {"complete patch", full, 0},
      {"cut in the end marker", Bytes(full.begin(), full.end() - 1), 100},
      {"cut in a run record", Bytes(full.begin(), full.begin() + 12), 100},
      {"cut in a data record", Bytes(full.begin(), full.begin() + 6), 100},
      {"cut in an offset", Bytes(full.begin(), full.begin() + 2), 100},
      {"no records at all", Bytes{}, 100},
      {"record far past the end", concat(hex({0xFF, 0xFF, 0xFF, 0, 1, 1}), END), 0},
  };
  for (const Case& c : cases) {
    // The target must stay unchanged in every case, even for the record at 0xFFFFFF that apply
    // mode would grow it to reach; each cut patch fails with 100, "End of file".
    Outcome o = walk(WalkMode::check, c.records, counting(4));
    EXPECT_EQ(o.error, c.error) << c.what;
    EXPECT_EQ(o.target, counting(4)) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(o.patch_position, c.records.size()) << c.what;
    }
  }
}

TEST(WalkRecords, ReadOnlyTargetIsRefusedAtOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  TempDir dir;
  std::string t = dir.file("target.bin", counting(4));
  std::filesystem::permissions(t, std::filesystem::perms::owner_read);
  try {
    // Opening without an access argument asks for write access, which the owner_read mode refuses
    // with 5 before any walk could begin.
    File::open_existing(t);
    FAIL() << "opened a read-only target for writing";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_STREQ(e.what(), "File access denied");
  }
}
