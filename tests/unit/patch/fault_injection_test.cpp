// The buffered walk against the byte-by-byte oracle under real faults: a patch
// cut at every position, and a target whose writes fail after k bytes (a file
// size limit, so the operating system itself refuses the write). Both walks
// must end with the same error and leave exactly the same bytes behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "patch/ips_records.hpp"
#include "reference_walker.hpp"
#include "temp_files.hpp"

using namespace testfiles;
using patch::WalkMode;
using platform::File;

namespace {

struct Outcome {
  int error = 0;
  Bytes target;
  std::uint64_t patch_position = 0;
  bool operator==(const Outcome&) const = default;
};

using Walker = void (*)(WalkMode, File&, File&);

Outcome run(Walker walker, WalkMode mode, const Bytes& records, const Bytes& target) {
  TempDir dir;
  std::string p = dir.file("p", records);
  std::string t = dir.file("t", target);
  Outcome out;
  {
    File pf = File::open_existing(p, File::Access::read_only);
    File tf = File::open_existing(t);
    try {
      walker(mode, pf, tf);
      out.patch_position = pf.position();
    } catch (const platform::IoError& e) {
      out.error = e.code();
    }
  }
  out.target = read_file(t);
  return out;
}

// The same, in a child process whose files may not grow past `limit` bytes.
Outcome run_with_size_limit(Walker walker, const Bytes& records, const Bytes& target, rlim_t limit) {
  TempDir dir;
  std::string p = dir.file("p", records);
  std::string t = dir.file("t", target);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{limit, limit};
    setrlimit(RLIMIT_FSIZE, &lim);
    int code = 0;
    try {
      File pf = File::open_existing(p, File::Access::read_only);
      File tf = File::open_existing(t);
      walker(WalkMode::apply, pf, tf);
    } catch (const platform::IoError& e) {
      code = e.code();
    }
    _exit(code & 0xFF);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome out;
  out.error = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.target = read_file(t);
  return out;
}

void buffered(WalkMode m, File& p, File& t) { patch::walk_records(m, p, t); }
void byte_by_byte(WalkMode m, File& p, File& t) { reference::walk_records(m, p, t); }

void put_record(Bytes& out, std::uint32_t offset, const Bytes& data) {
  out.push_back(static_cast<unsigned char>(offset >> 16));
  out.push_back(static_cast<unsigned char>(offset >> 8));
  out.push_back(static_cast<unsigned char>(offset));
  out.push_back(static_cast<unsigned char>(data.size() >> 8));
  out.push_back(static_cast<unsigned char>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

void put_run(Bytes& out, std::uint32_t offset, unsigned run, unsigned char value) {
  put_record(out, offset, {});
  out.push_back(static_cast<unsigned char>(run >> 8));
  out.push_back(static_cast<unsigned char>(run));
  out.push_back(value);
}

// Data records, runs, records out of order and overlapping, growth.
Bytes small_patch() {
  Bytes p;
  put_record(p, 4, {0xA0, 0xA1, 0xA2});
  put_run(p, 12, 5, 0x5E);
  put_record(p, 1, {0xB0, 0xB1});
  put_record(p, 14, {0xC0, 0xC1, 0xC2, 0xC3});
  put_run(p, 30, 0, 0x11);
  put_record(p, 40, {0xD0, 0xD1});
  put_run(p, 44, 6, 0xEE);
  put_record(p, 20, {0xF0, 0xF1, 0xF2});  // back below what is pending
  put_record(p, 46, {0xAB});              // inside the run before it
  p.insert(p.end(), {'E', 'O', 'F'});
  return p;
}

Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i + 1);
  return b;
}

}  // namespace

TEST(FaultInjection, PatchCutAtEveryPosition) {
  Bytes full = small_patch();
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    Bytes records(full.begin(), full.begin() + static_cast<long>(cut));
    for (WalkMode mode : {WalkMode::check, WalkMode::apply}) {
      Outcome want = run(byte_by_byte, mode, records, counting(24));
      Outcome got = run(buffered, mode, records, counting(24));
      EXPECT_EQ(got.error, want.error) << "cut at " << cut;
      EXPECT_EQ(got.target, want.target) << "cut at " << cut;
      EXPECT_EQ(got.patch_position, want.patch_position) << "cut at " << cut;
      EXPECT_EQ(want.error, cut == full.size() ? 0 : 100);
    }
  }
}

TEST(FaultInjection, LargePatchCutAcrossBufferBorders) {
  // Records larger than the walk's buffers, cut near every buffer border.
  std::mt19937 rng(7);
  Bytes p;
  Bytes big(70000);
  for (auto& b : big) b = static_cast<unsigned char>(rng());
  put_record(p, 100, Bytes(big.begin(), big.begin() + 65535));
  put_run(p, 3, 65535, 0x42);
  put_record(p, 200000, Bytes(big.begin() + 100, big.begin() + 40000));
  p.insert(p.end(), {'E', 'O', 'F'});
  const std::size_t B = 64 * 1024;
  std::vector<std::size_t> cuts = {0, 1, 5, 6, 1000, B - 1, B, B + 1, 65540, 65541, 65545, 65546, 65547,
                                   2 * B - 1, 2 * B, 2 * B + 1, p.size() - 1, p.size()};
  for (std::size_t cut : cuts) {
    Bytes records(p.begin(), p.begin() + static_cast<long>(cut));
    Outcome want = run(byte_by_byte, WalkMode::apply, records, counting(50));
    Outcome got = run(buffered, WalkMode::apply, records, counting(50));
    EXPECT_TRUE(got == want) << "cut at " << cut << ": error " << got.error << " vs " << want.error;
  }
}

TEST(FaultInjection, WritesFailingAfterKBytes) {
  // The target starts at 16 bytes; the size limit lets writes reach k bytes
  // and refuses the byte at offset k ("Disk full").
  Bytes records = small_patch();
  for (rlim_t k : {16, 17, 18, 20, 22, 31, 40, 41, 42, 44, 47, 49, 50, 64}) {
    Outcome want = run_with_size_limit(byte_by_byte, records, counting(16), k);
    Outcome got = run_with_size_limit(buffered, records, counting(16), k);
    EXPECT_EQ(got.error, want.error) << "limit " << k;
    EXPECT_EQ(got.target, want.target) << "limit " << k;
    EXPECT_EQ(want.error, k >= 50 ? 0 : 101) << "limit " << k;
  }
}

TEST(FaultInjection, WritesFailingInsideTheTarget) {
  // The limit lies inside the target: bytes already in the file fail too from
  // offset k on, also for records that come out of order or overlap.
  Bytes records = small_patch();
  for (rlim_t k = 0; k <= 56; ++k) {
    Outcome want = run_with_size_limit(byte_by_byte, records, counting(56), k);
    Outcome got = run_with_size_limit(buffered, records, counting(56), k);
    EXPECT_EQ(got.error, want.error) << "limit " << k;
    EXPECT_EQ(got.target, want.target) << "limit " << k;
  }
}

TEST(FaultInjection, LargeWritesFailingMidBuffer) {
  Bytes p;
  Bytes data(60000, 0x99);
  put_record(p, 0, data);
  put_run(p, 60000, 65535, 0x33);
  put_record(p, 10, {1, 2, 3});
  p.insert(p.end(), {'E', 'O', 'F'});
  for (rlim_t k : {1000, 59999, 60000, 65536, 65537, 100000, 125534, 125535}) {
    Outcome want = run_with_size_limit(byte_by_byte, p, Bytes{}, k);
    Outcome got = run_with_size_limit(buffered, p, Bytes{}, k);
    EXPECT_EQ(got.error, want.error) << "limit " << k;
    EXPECT_TRUE(got.target == want.target) << "limit " << k;
  }
}

TEST(FaultInjection, ManySmallOverlappingRecordsFailingInsideTheTarget) {
  // Sorted records of 1 to 4 bytes a few bytes apart, so that many reach back
  // over the one before, as in patches of scattered small changes; runs among
  // them. The limit falls at offsets throughout, and beyond the target.
  std::mt19937 rng(11);
  Bytes p;
  std::uint32_t at = 3;
  for (int i = 0; i < 300; ++i) {
    at += rng() % 4;
    if (i % 37 == 0) {
      put_run(p, at, 1 + rng() % 6, static_cast<unsigned char>(rng()));
    } else {
      Bytes data(1 + rng() % 4);
      for (auto& b : data) b = static_cast<unsigned char>(rng());
      put_record(p, at, data);
    }
  }
  p.insert(p.end(), {'E', 'O', 'F'});
  const Bytes target = counting(at + 16);
  for (rlim_t k = 0; k <= at + 16; k += 1 + rng() % 9) {
    Outcome want = run_with_size_limit(byte_by_byte, p, target, k);
    Outcome got = run_with_size_limit(buffered, p, target, k);
    EXPECT_EQ(got.error, want.error) << "limit " << k;
    EXPECT_TRUE(got.target == want.target) << "limit " << k;
  }
  Outcome want = run(byte_by_byte, WalkMode::apply, p, target);
  Outcome got = run(buffered, WalkMode::apply, p, target);
  EXPECT_TRUE(got == want);
  EXPECT_NE(want.target, target);
}
