// Applying BPS patches: each action on its own and together, overlapping
// target copies, cursors moving backwards, metadata, every way of driving
// the apply (memory, files, tiny buffers, a patch inside a file) with the
// same result; progress and cancel; the output's CRC-32; a full disk; a
// source cursor beyond 4 GiB.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>

#include "bps_builder.hpp"
#include "bps_paths.hpp"
#include "patch/bps_check.hpp"

using namespace bpstest;
using patch::BpsError;
using patch::BpsOutcome;

namespace {

Bytes counting(std::size_t n, unsigned step = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * step + 1);
  return b;
}

Bytes repeated(const std::string& unit, std::size_t n) {
  Bytes b;
  while (b.size() < n) b.push_back(static_cast<std::uint8_t>(unit[b.size() % unit.size()]));
  return b;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

struct Case {
  const char* what;
  Bytes source;
  Bytes target;
  std::vector<Action> actions;
  std::string metadata;
};

std::vector<Case> good_cases() {
  const Bytes src16 = counting(16);
  const Bytes big = counting(1000, 7);
  const Bytes far = counting(300, 13);
  return {
      {"source read of the whole source", bytes("abcdefgh"), bytes("abcdefgh"), {source_read(8)}, ""},
      {"source read of a prefix, then target read", bytes("abcdefgh"), bytes("abcXY"),
       {source_read(3), target_read("XY")}, ""},
      {"target read into an empty source", {}, bytes("hello"), {target_read("hello")}, ""},
      {"source read after a target read keeps to the output offset", bytes("abcdefgh"), bytes("XYcdef"),
       {target_read("XY"), source_read(4)}, ""},
      {"source copies forwards, backwards and by zero", src16,
       cat(cat(slice(src16, 8, 4), slice(src16, 0, 4)), slice(src16, 4, 4)),
       {source_copy(4, fwd(8)), source_copy(4, back(12)), source_copy(4, fwd(0))}, ""},
      {"source copy to the source's last byte", src16, slice(src16, 15, 1), {source_copy(1, fwd(15))}, ""},
      {"target copy at distance 1 repeats one byte", {}, bytes("aaaaaaaaaa"), {target_read("a"), target_copy(9, fwd(0))},
       ""},
      {"target copy at distance 3 repeats a pattern", {}, bytes("abcabcabcabca"),
       {target_read("abc"), target_copy(10, fwd(0))}, ""},
      {"target copy without overlap, cursor moved back", {}, bytes("abcdefefbcd"),
       {target_read("abcdef"), target_copy(2, fwd(4)), target_copy(3, back(5))}, ""},
      {"target copy from the last byte written", {}, bytes("abcccc"), {target_read("abc"), target_copy(3, fwd(2))}, ""},
      {"metadata before the actions", bytes("abcd"), bytes("abcd"), {source_read(4)}, "<patch>métadonnées</patch>"},
      {"empty target", bytes("abcd"), {}, {}, ""},
      {"long overlapping copy across many buffers", big, cat(slice(big, 0, 5), repeated(std::string(big.begin(), big.begin() + 5), 2000)),
       {source_read(5), target_copy(2000, fwd(0))}, ""},
      {"target copy from further back than the history", {}, cat(cat(far, bytes("--")), slice(far, 10, 250)),
       {target_read(far), target_read("--"), target_copy(250, fwd(10))}, ""},
      {"mixed, as a delta creator writes", big,
       cat(cat(cat(slice(big, 0, 100), bytes("new")), slice(big, 500, 200)), slice(big, 50, 40)),
       {source_read(100), target_read("new"), source_copy(200, fwd(500)), target_copy(40, fwd(50))}, ""},
  };
}

}  // namespace

TEST(BpsApply, EachActionThroughEveryPath) {
  for (const Case& c : good_cases()) {
    Encoded e = patch_for(c.source, c.target, c.actions, c.metadata);
    patch::BpsSummary s = patch::check_bps(patch::BpsPatchBytes(e.bytes));
    EXPECT_TRUE(s.ok()) << c.what << ": " << patch::bps_error_text(s.outcome.error) << " at " << s.outcome.offset;
    for (Path path : ALL_PATHS) {
      Applied r = apply_by(path, e.bytes, c.source);
      EXPECT_EQ(r.outcome, BpsOutcome{}) << c.what << " (" << path_name(path) << "): "
                                         << patch::bps_error_text(r.outcome.error);
      EXPECT_EQ(r.io_error, 0) << c.what;
      EXPECT_EQ(r.output, c.target) << c.what << " (" << path_name(path) << ")";
    }
  }
}

TEST(BpsCheck, CountsActionsAndBytesOfEachKind) {
  const Bytes src16 = counting(16);
  Encoded e = patch_for(src16, cat(cat(cat(slice(src16, 0, 4), bytes("xyz")), slice(src16, 2, 5)), bytes("xyzxy")),
                        {source_read(4), target_read("xyz"), source_copy(5, fwd(2)), target_copy(5, fwd(4))});
  patch::BpsSummary s = patch::check_bps(patch::BpsPatchBytes(e.bytes));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.actions, (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(s.bytes, (std::array<std::uint64_t, 4>{4, 3, 5, 5}));
  EXPECT_EQ(s.header.target_size, 17u);
}

TEST(BpsApply, WrongTargetCrcIsRefusedAfterWriting) {
  // A source of the right size but other contents gives another result,
  // whose CRC-32 is not the target's: refused, and the output is the
  // caller's to discard.
  const Bytes source = bytes("abcdefgh");
  Encoded e = patch_for(source, bytes("abcdefgh!"), {source_read(8), target_read("!")});
  for (Path path : ALL_PATHS) {
    Applied r = apply_by(path, e.bytes, bytes("abcdefgX"));
    EXPECT_EQ(r.outcome, (BpsOutcome{BpsError::target_crc, e.actions_end + 4})) << path_name(path);
    EXPECT_EQ(r.output, bytes("abcdefgX!")) << path_name(path);
  }
}

TEST(BpsApply, SourceOfAnotherSizeIsRefusedBeforeWriting) {
  Encoded e = patch_for(bytes("abcdefgh"), bytes("abcdefgh"), {source_read(8)});
  for (const Bytes& source : {bytes("abcdefg"), bytes("abcdefghi"), Bytes{}}) {
    for (Path path : ALL_PATHS) {
      Applied r = apply_by(path, e.bytes, source);
      EXPECT_EQ(r.outcome, (BpsOutcome{BpsError::source_size, 4})) << path_name(path);
      EXPECT_TRUE(r.output.empty()) << path_name(path);
    }
  }
}

TEST(BpsApply, ProgressRisesToTheTotalAndCancelStops) {
  const Bytes source = counting(3000, 3);
  const Bytes target = cat(source, bytes("tail"));
  Encoded e = patch_for(source, target, {source_read(3000), target_read("tail")});

  std::vector<std::uint64_t> seen;
  auto record = [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, target.size());
    seen.push_back(done);
    return true;
  };
  Applied r = apply_by(Path::small_buffers, e.bytes, source, record);
  ASSERT_TRUE(r.outcome.ok());
  ASSERT_GE(seen.size(), target.size() / SMALL_BUFFERS.output);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), target.size());

  // Cancelled at the third report: the output holds exactly what had been
  // reported written, and nothing more is written.
  int calls = 0;
  std::uint64_t last = 0;
  auto cancel = [&](std::uint64_t done, std::uint64_t) {
    last = done;
    return ++calls < 3;
  };
  Applied c = apply_by(Path::small_buffers, e.bytes, source, cancel);
  EXPECT_EQ(c.outcome.error, BpsError::cancelled);
  EXPECT_EQ(c.outcome.offset, e.action_at[0]);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(c.output, slice(source, 0, last));

  // Cancelled at the very last report, once everything is written.
  auto cancel_at_end = [&](std::uint64_t done, std::uint64_t total) { return done < total; };
  Applied end = apply_by(Path::files, e.bytes, source, cancel_at_end);
  EXPECT_EQ(end.outcome, (BpsOutcome{BpsError::cancelled, e.actions_end}));
}

TEST(BpsApply, AHistoryAsLargeAsTheBufferStillWritesWholePieces) {
  // The history keeps at most half the buffer: every write to the file, and
  // so every report but the last, is at least half a buffer.
  const Bytes source = counting(1000, 5);
  Encoded e = patch_for(source, source, {source_read(1000)});
  std::vector<std::uint64_t> seen;
  auto record = [&](std::uint64_t done, std::uint64_t) {
    seen.push_back(done);
    return true;
  };
  Applied r = apply_by(Path::small_buffers, e.bytes, source, record, {16, 100, 16});
  ASSERT_TRUE(r.outcome.ok());
  EXPECT_EQ(r.output, source);
  ASSERT_GE(seen.size(), 3u);
  std::uint64_t smallest = UINT64_MAX;
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) smallest = std::min(smallest, seen[i] - seen[i - 1]);
  EXPECT_GE(smallest, 8u);
}

TEST(BpsApply, ProgressOfAnEmptyTarget) {
  Encoded e = patch_for(bytes("abc"), {}, {});
  int calls = 0;
  Applied r = apply_by(Path::files, e.bytes, bytes("abc"), [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
    ++calls;
    return true;
  });
  EXPECT_TRUE(r.outcome.ok());
  EXPECT_EQ(calls, 1);
}

// The output may not grow past `limit` bytes (a file size limit, so the
// system itself refuses the write): the IoError comes out of apply_bps.
TEST(BpsApply, FullDiskIsTheFileLayersError) {
  const Bytes source = counting(5000);
  Encoded e = patch_for(source, source, {source_read(5000)});
  testfiles::TempDir dir("bps-test");
  const std::string p = dir.file("p.bps", e.bytes);
  const std::string s = dir.file("s.bin", source);
  const std::string o = dir.file("o.bin", Bytes{});
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    int code = 0;
    try {
      platform::File pf = platform::File::open_existing(p, platform::File::Access::read_only);
      platform::File sf = platform::File::open_existing(s, platform::File::Access::read_only);
      platform::File of = platform::File::open_existing(o);
      patch::apply_bps(patch::BpsPatchBytes(pf, 0, e.bytes.size()), sf, of, {}, {256, 16, 64});
    } catch (const platform::IoError& err) {
      code = err.code();
    }
    _exit(code == platform::IO_DISK_FULL ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "apply_bps should end with IoError " << platform::IO_DISK_FULL;
  EXPECT_EQ(read_all(o), slice(source, 0, 1000)) << "the bytes before the failing one are in the output";
}

// A source cursor past 4 GiB: a sparse source file of 5 GiB whose only data
// is a few bytes beyond 4 GiB, copied into a small target.
TEST(BpsApply, SourceCursorBeyond4GiB) {
  testfiles::TempDir dir("bps-test");
  const std::uint64_t size = std::uint64_t{5} << 30;
  const std::uint64_t at = (std::uint64_t{4} << 30) + 12345;
  const std::string s = dir.file("s.bin", Bytes{});
  std::error_code ec;
  std::filesystem::resize_file(s, size, ec);
  if (ec) GTEST_SKIP() << "cannot make a sparse file of 5 GiB here: " << ec.message();
  {
    platform::File f = platform::File::open_existing(s);
    f.write_at(at, "marks", 5);
  }
  PatchPlan plan;
  plan.source_size = size;
  plan.target_size = 9;
  // To the marks, back before them for two zero bytes, then on to the marks again.
  plan.actions = {source_copy(5, fwd(at)), source_copy(2, back(7)), source_copy(2, fwd(0))};
  const Bytes wanted = cat(cat(bytes("marks"), Bytes{0, 0}), bytes("ma"));
  plan.target_size = wanted.size();
  plan.target_crc = patch::crc32(0, wanted.data(), wanted.size());
  Encoded e = encode(plan);
  const std::string o = dir.file("o.bin", Bytes{});
  platform::File sf = platform::File::open_existing(s, platform::File::Access::read_only);
  platform::File of = platform::File::open_existing(o);
  EXPECT_TRUE(patch::apply_bps(patch::BpsPatchBytes(e.bytes), sf, of).ok());
  of.close();
  EXPECT_EQ(read_all(o), wanted);
}

// Every patch cut short, and every patch whose actions are cut and whose CRC-32
// is then made to match again: refused, with nothing written and no read
// outside the patch (the sanitizer builds watch that).
TEST(BpsApply, CutPatchesAreRefused) {
  const Bytes src16 = counting(16);
  const Bytes target = cat(cat(slice(src16, 2, 5), bytes("hello")), bytes("lolol"));
  Encoded e = patch_for(src16, target, {source_copy(5, fwd(2)), target_read("hello"), target_copy(5, fwd(8))},
                        "meta");
  for (std::size_t n = 0; n < e.bytes.size(); ++n) {
    Bytes cut(e.bytes.begin(), e.bytes.begin() + n);
    for (Path path : {Path::memory, Path::small_buffers}) {
      Applied r = apply_by(path, cut, src16);
      EXPECT_FALSE(r.outcome.ok()) << "cut to " << n;
      EXPECT_TRUE(r.output.empty()) << "cut to " << n;
    }
  }
  const std::uint64_t actions_at = e.action_at[0];
  for (std::size_t n = actions_at; n < e.actions_end; ++n) {
    Bytes cut(e.bytes.begin(), e.bytes.begin() + n);
    cut.insert(cut.end(), e.bytes.end() - 12, e.bytes.end());
    reseal(cut);
    patch::BpsSummary s = patch::check_bps(patch::BpsPatchBytes(cut));
    EXPECT_FALSE(s.ok()) << "actions cut to " << n;
    EXPECT_NE(s.outcome.error, BpsError::patch_crc) << "actions cut to " << n;
    for (Path path : {Path::memory, Path::small_buffers}) {
      Applied r = apply_by(path, cut, src16);
      EXPECT_EQ(r.outcome, s.outcome) << "actions cut to " << n;
      EXPECT_TRUE(r.output.empty()) << "actions cut to " << n;
    }
  }
}

TEST(BpsApply, DamagedPatchIsRefusedBeforeWriting) {
  const Bytes source = bytes("abcdefgh");
  Encoded e = patch_for(source, bytes("abcdXYZ"), {source_read(4), target_read("XYZ")});
  // Damage inside the target read's bytes: only the patch's CRC-32 sees it.
  Bytes damaged = e.bytes;
  damaged[e.action_at[1] + 2] ^= 0x01;
  for (Path path : ALL_PATHS) {
    Applied r = apply_by(path, damaged, source);
    EXPECT_EQ(r.outcome, (BpsOutcome{BpsError::patch_crc, e.bytes.size() - 4})) << path_name(path);
    EXPECT_TRUE(r.output.empty()) << path_name(path);
  }
}
