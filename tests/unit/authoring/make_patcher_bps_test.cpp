// make-patcher with BPS patches, as the author runs it: the real binary, real
// files in a temporary folder. A BPS patch given is checked with the
// patcher's own reader and applied to the original; a pair that an IPS patch
// cannot hold becomes a BPS patch; each refusal names the file and field and
// leaves no output behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "../bps/bps_builder.hpp"
#include "../bps/bps_manifest.hpp"
#include "authoring/bps_create.hpp"
#include "authoring_helpers.hpp"
#include "core/make_patcher.hpp"
#include "patch/bps_apply.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"
#include "patch/embedded_patch.hpp"
#include "tool_run.hpp"

using namespace authoring_test;
using testfiles::TempDir;
namespace fs = std::filesystem;

namespace {

// True when `part` occurs anywhere in `text`, so checks hold while the tool adds or reorders other
// lines of output.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The CRC-32 of the whole buffer, seeded with 0 and formatted by `crc_text`, the same form the
// tool prints in its messages, so expected strings can be built from it.
std::string crc_of(const Bytes& b) { return patch::crc_text(patch::crc32(0, b.data(), b.size())); }

// What the patch makes of `source`, applied in memory by the patcher's reader.
Bytes applied(const Bytes& bps, const Bytes& source) {
  Bytes out;
  // The patcher's own reader applies the patch into `out`, so the test compares against what the
  // stub would produce rather than against the authoring code.
  const patch::BpsOutcome outcome = patch::apply_bps(bps, source, out);
  // A failed apply marks the test failed but still returns `out`; the caller's comparison then
  // fails as well, instead of the test stopping here.
  EXPECT_TRUE(outcome.ok()) << patch::bps_error_text(outcome.error);
  return out;
}

// A file of `size` zero bytes that takes no room, with `bytes` at `at`.
void sparse_file(const TempDir& dir, const std::string& name, std::uint64_t size, std::uint64_t at = 0,
                 const std::string& bytes = "") {
  // The file must exist before `resize_file` can grow it; growing fills the new length with zero
  // bytes.
  testfiles::write_file(dir.at(name), {});
  fs::resize_file(dir.at(name), size);
  // Opening with both in and out keeps the zeros already there; out alone would truncate the file
  // to nothing.
  std::fstream f(dir.at(name), std::ios::in | std::ios::out | std::ios::binary);
  // With the default empty `bytes` nothing is written, and the file stays all zeros of length
  // `size`.
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small pair, its BPS patch, and patches with a defect each.
struct Fixture {
  TempDir dir;
  Bytes stub = fake_stub();
  Bytes a, b, good;

  Fixture() {
    // A fixed seed gives the same pair and patch on every run, so the sizes in the expected
    // messages stay fixed.
    std::mt19937 rng(11);
    a = random_bytes(rng, 5000);
    b = a;
    // Thirty single-byte flips at random places; two may land on one byte and undo each other,
    // which only makes the pair closer.
    for (int k = 0; k < 30; ++k) b[rng() % b.size()] ^= 0x33;
    const Bytes growth = random_bytes(rng, 300);
    // 300 new bytes at offset 2000 make `b` 5000 + 300 = 5300 bytes, the target size the messages
    // below expect.
    b.insert(b.begin() + 2000, growth.begin(), growth.end());
    good = authoring::create_bps(a, b);
    dir.file("stub.exe", stub);
    dir.file("a.bin", a);
    dir.file("b.bin", b);
    dir.file("good.bps", good);
  }
};

TEST(MakePatcherBps, RefusalsNameTheFileAndFieldAndLeaveNoOutput) {
  Fixture f;
  TempDir& dir = f.dir;
  Bytes damaged = f.good;
  // One flipped bit in the middle breaks the patch's own trailing CRC-32, whose field sits in the
  // last 4 bytes; hence the offset `damaged.size() - 4` in the message.
  damaged[damaged.size() / 2] ^= 0x01;
  dir.file("damaged.bps", damaged);
  // A source read of 6000 bytes from a source of 5000: its CRC-32s are right.
  const bpstest::Encoded past = bpstest::encode({5000, 6000, "", {bpstest::source_read(6000)}, 0, 0});
  dir.file("past.bps", past.bytes);
  Bytes wrong = f.a;
  // Same length as `a` but a different byte, so the size check passes and only the CRC comparison
  // refuses it.
  wrong[10] ^= 1;
  dir.file("wrong.bin", wrong);
  // The first 4000 bytes of `a`: refused on size alone, so that message carries no CRC.
  dir.file("short.bin", Bytes(f.a.begin(), f.a.begin() + 4000));
  // 16 MiB and 16 bytes, the last one changed: beyond an IPS offset.
  sparse_file(dir, "o16.bin", 0x1000010);
  sparse_file(dir, "m16.bin", 0x1000010, 0x100000F, "x");
  const std::string a_crc = crc_of(f.a), wrong_crc = crc_of(wrong);

  // `code` is the expected exit status: in the table, 1 for refusals of file contents and 2 for
  // misused options.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"patch CRC-32", {"stub.exe", "damaged.bps", "-o", "out.exe"}, 1,
       "\"damaged.bps\": the patch's own CRC-32 does not match: the patch is damaged (the field at offset " +
           std::to_string(damaged.size() - 4) + " of the patch)"},
      {"action out of bounds", {"stub.exe", "past.bps", "-o", "out.exe"}, 1,
       "\"past.bps\": a source read reaches past the source's end (the field at offset " +
           std::to_string(past.action_at[0]) + " of the patch)"},
      {"original not the source", {"stub.exe", "good.bps", "-o", "out.exe", "--original", "wrong.bin"}, 1,
       "\"good.bps\" is a patch for a file of 5000 bytes, CRC32 " + a_crc +
           ", but the original \"wrong.bin\" has 5000 bytes, CRC32 " + wrong_crc},
      {"original of another size", {"stub.exe", "good.bps", "-o", "out.exe", "--original", "short.bin"}, 1,
       "\"good.bps\" is a patch for a file of 5000 bytes, CRC32 " + a_crc + ", but the original \"short.bin\" has 4000 bytes"},
      {"modified not the result", {"stub.exe", "good.bps", "-o", "out.exe", "--original", "a.bin", "--modified", "a.bin"},
       1, "\"good.bps\" applied to \"a.bin\" gives 5300 bytes, CRC32 " + crc_of(f.b) + ", but \"a.bin\" has 5000 bytes"},
      {"original missing", {"stub.exe", "good.bps", "-o", "out.exe", "--original", "none.bin"}, 1,
       "cannot read the original \"none.bin\": no such file"},
      {"no check data for a BPS patch", {"stub.exe", "good.bps", "-o", "out.exe", "--no-check"}, 2,
       "--no-check is for IPS patchers"},
      {"no check data for a BPS pair",
       {"--original", "a.bin", "--modified", "b.bin", "--format", "bps", "--stub", "stub.exe", "-o", "out.exe", "--no-check"},
       2, "--no-check is for IPS patchers"},
      {"IPS asked for a pair past 16 MiB", {"--original", "o16.bin", "--modified", "m16.bin", "--format", "ips", "--patch-out", "out.ips"}, 1,
       "--format ips: the pair cannot be an IPS patch: the files differ at offset 16777231 (0x100000F), beyond the "
       "last offset an IPS patch can address (0xFFFFFF)"},
      {"IPS asked for a shorter file", {"--original", "b.bin", "--modified", "a.bin", "--format=ips", "--patch-out", "out.ips"}, 1,
       "--format ips: the pair cannot be an IPS patch: the modified file (5000 bytes) is shorter than the original (5300 bytes)"},
      {"unknown format", {"--original", "a.bin", "--modified", "b.bin", "--format", "xdelta", "--patch-out", "out.bps"}, 2,
       "--format xdelta: the format is ips or bps"},
      {"--ips-out for BPS", {"--original", "a.bin", "--modified", "b.bin", "--format", "bps", "--ips-out", "out.ips"}, 2,
       "--ips-out writes an IPS patch"},
      {"both patch outputs", {"--original", "a.bin", "--modified", "b.bin", "--ips-out", "out.ips", "--patch-out", "out.bps"}, 2,
       "--ips-out and --patch-out: give one of them"},
      {"--format with a patch file", {"stub.exe", "good.bps", "-o", "out.exe", "--format", "bps"}, 2,
       "--stub, --ips-out, --patch-out and --format go with --original/--modified"},
      {"patch output is the original", {"--original", "a.bin", "--modified", "b.bin", "--format", "bps", "--patch-out", "a.bin"},
       2, "the --patch-out file \"a.bin\" is the original \"a.bin\""},
  };
  // Every case runs in the same folder, so each one also proves that the refusals before it left
  // nothing behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = make_patcher(dir, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Only the `make-patcher: error:` prefix and message must appear; other lines on stderr do not
    // matter.
    EXPECT_TRUE(has(r.err, "make-patcher: error: " + c.message)) << r.err;
    // Any out.exe, out.ips or out.bps left by a refusal would fail this list check.
    EXPECT_TRUE(only_expected_files(dir, {"stub.exe", "a.bin", "b.bin", "good.bps", "damaged.bps", "past.bps",
                                          "wrong.bin", "short.bin", "o16.bin", "m16.bin"}));
  }
  // The case that names a.bin as its own --patch-out must not have touched it.
  EXPECT_EQ(testfiles::read_file(dir.at("a.bin")), f.a);
}

TEST(MakePatcherBps, BuildsListsAndExtractsABpsPatch) {
  Fixture f;
  TempDir& dir = f.dir;
  ToolRun r = make_patcher(dir, {"stub.exe", "good.bps", "-o", "fix.exe", "--date", "1/2/2026 3:04:05", "--original",
                                 "a.bin", "--modified", "b.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Output is captured, not sent to a terminal, so the run writes no progress lines and stderr
  // stays empty.
  EXPECT_EQ(r.err, "");  // not a terminal: no progress
  Bytes expected_stub = f.stub;
  // The expected patcher is the stub with its date slot filled, followed by the BPS patch byte for
  // byte.
  authoring::fill_date_slot(expected_stub, "1/2/2026 3:04:05");
  const Bytes built = testfiles::read_file(dir.at("fix.exe"));
  EXPECT_EQ(built, testfiles::concat(expected_stub, f.good));
  EXPECT_TRUE(has(r.out, "wrote fix.exe: stub \"stub.exe\" (3000 bytes) + BPS patch " + std::to_string(f.good.size()) +
                             " bytes (")) << r.out;
  EXPECT_TRUE(has(r.out, "checksums: source 5000 bytes, CRC32 " + crc_of(f.a) + "; target 5300 bytes, CRC32 " +
                             crc_of(f.b))) << r.out;
  EXPECT_TRUE(has(r.out, "checked: applied to \"a.bin\", the patch gives its target, \"b.bin\" byte for byte")) << r.out;
  // The stub's own search finds the BPS patch right after the image.
  {
    platform::File file = platform::File::open_existing(dir.at("fix.exe"), platform::File::Access::read_only);
    // The stub's own search must find a BPS header at offset `stub.size()`, right where the patch
    // was appended.
    const patch::Payload payload = patch::find_payload(file);
    EXPECT_EQ(payload.kind, patch::PayloadKind::bps);
    EXPECT_EQ(payload.header_at, f.stub.size());
  }

  r = make_patcher(dir, {"--list", "fix.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::string& line :
       {std::string("kind: BPS\n"),
        "patch: " + std::to_string(f.good.size()) + " bytes at offset 3000, CRC32 " +
            patch::crc_text(patch::crc32(0, f.good.data(), f.good.size() - 4)) + "\n",
        "source: 5000 bytes, CRC32 " + crc_of(f.a) + "\n", "target: 5300 bytes, CRC32 " + crc_of(f.b) + "\n",
        std::string("metadata: none\n"), std::string("actions: "), std::string("creation date: 1/2/2026 3:04:05\n")}) {
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  }

  r = make_patcher(dir, {"--extract", "fix.exe", "-o", "back.bps"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Extraction gives back the patch exactly as it was appended.
  EXPECT_EQ(testfiles::read_file(dir.at("back.bps")), f.good);
  EXPECT_TRUE(has(r.out, "wrote back.bps: BPS patch, " + std::to_string(f.good.size()) + " bytes from offset 3000 of fix.exe"));
  // A BPS patch there already is one of make-patcher's files: replaced without --force.
  r = make_patcher(dir, {"--extract", "fix.exe", "-o", "good.bps"});
  EXPECT_EQ(r.code, 0) << r.err;

  // A plain BPS file, with metadata; and a damaged one, listed with its defect.
  const bpstest::Encoded tagged =
      bpstest::encode({3, 3, "made by hand\n", {bpstest::source_read(3)}, patch::crc32(0, "abc", 3), patch::crc32(0, "abc", 3)});
  dir.file("tagged.bps", tagged.bytes);
  r = make_patcher(dir, {"--list", "tagged.bps"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "tagged.bps is a plain BPS patch, not a patcher\nkind: BPS\n")) << r.out;
  // The newline in the metadata is listed as a dot, per the expected line.
  EXPECT_TRUE(has(r.out, "metadata: 13 bytes: \"made by hand.\"\n")) << r.out;
  EXPECT_TRUE(has(r.out, "actions: 1 action (1 source read); target bytes from the source 3, from the patch 0")) << r.out;
  Bytes damaged = tagged.bytes;
  // XOR with 0x20 changes the case of one metadata letter; the patch CRC-32 no longer matches, so
  // --list exits 1 and names the defect on stdout.
  damaged[10] ^= 0x20;  // a letter of the metadata
  dir.file("damaged.bps", damaged);
  r = make_patcher(dir, {"--list", "damaged.bps"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "defect: the patch's own CRC-32 does not match")) << r.out;
}

// Pairs an IPS patch cannot hold become BPS patches by themselves (and say
// so); --format bps asks for one. Each patcher is the stub and the bare
// patch, which turns the original into the modified file.
TEST(MakePatcherBps, PairsBecomeBpsWhereIpsCannotHoldThem) {
  TempDir dir;
  dir.file("stub.exe", fake_stub());
  std::mt19937 rng(5);
  const Bytes small = random_bytes(rng, 5000);
  dir.file("small.bin", small);
  dir.file("shorter.bin", Bytes(small.begin(), small.begin() + 3000));
  Bytes changed = small;
  changed[100] ^= 0xFF;
  dir.file("changed.bin", changed);
  // 17 << 20 is 17 MiB; big.bin holds "original" at 3 MiB, and big-fixed.bin holds "FIXED!" at 16
  // MiB + 100 = 16777316 = 0x1000064, the offset the message names as beyond 0xFFFFFF.
  sparse_file(dir, "big.bin", 17 << 20, 3 << 20, "original");
  sparse_file(dir, "big-fixed.bin", 17 << 20, (16 << 20) + 100, "FIXED!");
  struct Case {
    const char* name;
    const char* original;
    const char* modified;
    std::vector<std::string> more;
    // Null means the run must print no "format:" line at all, as when BPS is asked for.
    const char* said;  // the format line, or null
  };
  const Case cases[] = {
      {"over 16 MiB", "big.bin", "big-fixed.bin", {},
       "format: BPS, as the pair cannot be an IPS patch: the files differ at offset 16777316 (0x1000064), beyond "
       "the last offset an IPS patch can address (0xFFFFFF)\n"},
      {"shorter", "small.bin", "shorter.bin", {},
       "format: BPS, as the pair cannot be an IPS patch: the modified file (3000 bytes) is shorter than the original "
       "(5000 bytes)"},
      {"asked for", "small.bin", "changed.bin", {"--format", "bps"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--original", c.original, "--modified", c.modified, "--stub", "stub.exe",
                                     "-o", "fix.exe", "--patch-out", "fix.bps"};
    // Extra options go after the common ones; only the "asked for" case adds --format bps.
    args.insert(args.end(), c.more.begin(), c.more.end());
    const ToolRun r = make_patcher(dir, args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A format line appears exactly when BPS was chosen automatically, not when it was asked for.
    EXPECT_EQ(has(r.out, "format: BPS"), c.said != nullptr) << r.out;
    if (c.said) {
      EXPECT_TRUE(has(r.out, c.said)) << r.out;
    }
    EXPECT_TRUE(has(r.out, "created patch: BPS, ")) << r.out;
    const Bytes bps = testfiles::read_file(dir.at("fix.bps"));
    EXPECT_TRUE(has(r.out, "wrote fix.bps: BPS patch, " + std::to_string(bps.size()) + " bytes\n")) << r.out;
    const Bytes built = testfiles::read_file(dir.at("fix.exe"));
    // The patcher is the stub plus the bare patch, so its size is their sum and the patch fills
    // its tail.
    ASSERT_EQ(built.size(), fake_stub().size() + bps.size());
    EXPECT_TRUE(std::equal(bps.begin(), bps.end(), built.end() - static_cast<std::ptrdiff_t>(bps.size())));
    // Applying the written patch to the original must give the modified file exactly.
    EXPECT_TRUE(applied(bps, testfiles::read_file(dir.at(c.original))) == testfiles::read_file(dir.at(c.modified)));
    EXPECT_TRUE(only_expected_files(dir, {"stub.exe", "small.bin", "shorter.bin", "changed.bin", "big.bin",
                                          "big-fixed.bin", "fix.exe", "fix.bps"}));
  }
  // A pair that fits stays IPS, as ever.
  const ToolRun r = make_patcher(dir, {"--original", "small.bin", "--modified", "changed.bin", "--patch-out", "fix.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  // 14 bytes = "PATCH" (5) + one record header (5) + 1 data byte + "EOF" (3): one changed byte.
  EXPECT_EQ(r.out, "created patch: 14 bytes, 1 record\nwrote fix.ips\n");
}

// An IPS patch far larger than the BPS patch of the same pair brings a
// suggestion; one that is not, or an IPS asked for, brings none.
TEST(MakePatcherBps, ALargeIpsSuggestsBps) {
  TempDir dir;
  std::mt19937 rng(8);
  const Bytes o = random_bytes(rng, 512 * 1024);
  Bytes inserted = o;
  const Bytes block = random_bytes(rng, 100 * 1024);
  // 100 KiB inserted at 64 KiB shifts everything after it, so an IPS patch must rewrite the whole
  // tail, while a BPS patch can copy it from the source.
  inserted.insert(inserted.begin() + 64 * 1024, block.begin(), block.end());
  Bytes scattered = o;
  // 200 scattered single-byte flips give small IPS records and no size shift, the case that must
  // bring no warning.
  for (int k = 0; k < 200; ++k) scattered[rng() % scattered.size()] ^= 0x77;
  dir.file("o.bin", o);
  dir.file("inserted.bin", inserted);
  dir.file("scattered.bin", scattered);

  ToolRun r = make_patcher(dir, {"--original", "o.bin", "--modified", "inserted.bin", "--ips-out", "p.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::uint64_t ips_size = testfiles::read_file(dir.at("p.ips")).size();
  const std::uint64_t bps_size = authoring::create_bps(o, inserted).size();
  // The warning is expected only once the IPS patch is at least twice the BPS size; if that setup
  // changes, the test stops here instead of checking text that does not apply.
  ASSERT_GE(ips_size, 2 * bps_size);
  char times[32];
  // The ratio is printed with one decimal, e.g. 104000 / 26000 prints 4.0.
  std::snprintf(times, sizeof times, "%.1f", static_cast<double>(ips_size) / static_cast<double>(bps_size));
  EXPECT_EQ(r.err, "make-patcher: warning: the IPS patch (" + std::to_string(ips_size) + " bytes) is " + times +
                       " times the size of a BPS patch of the same files (" + std::to_string(bps_size) +
                       " bytes): --format bps makes a smaller patcher\n");
  // With --format ips given explicitly, no suggestion is made even for the same large pair.
  r = make_patcher(dir, {"--original", "o.bin", "--modified", "inserted.bin", "--format", "ips", "--patch-out", "p.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = make_patcher(dir, {"--original", "o.bin", "--modified", "scattered.bin", "--patch-out", "p.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(MakePatcherBps, HelpTellsTheBpsWays) {
  TempDir dir;
  const ToolRun r = make_patcher(dir, {"--help"});
  ASSERT_EQ(r.code, 0);
  for (const char* part : {"--format ips|bps", "--patch-out FILE", "make-patcher STUB PATCH.bps -o OUT.exe",
                           "Example: make-patcher patcher.exe fix.bps -o fix.exe --original game.bin",
                           "--format bps --patch-out fix.bps"}) {
    EXPECT_TRUE(has(r.out, part)) << part;
  }
}

// Every patch of the shared BPS vectors through make-patcher: each that must
// apply builds a patcher, checked on its source and target; each that must be
// refused is refused (by its own check, or on its source), with no output.
TEST(MakePatcherBps, SharedVectorsAsTheManifestSays) {
  // `PATCHER_SHARED_DIR` comes from the build; without the vectors the test is skipped, not
  // failed.
  const std::string vectors = std::string(PATCHER_SHARED_DIR) + "/bps-vectors/";
  if (!fs::exists(vectors + "MANIFEST.md")) GTEST_SKIP() << "shared BPS vectors not found at " << vectors;
  std::vector<bpstest::Row> apply, refuse;
  // The manifest splits its rows into patches that must apply and patches that must be refused.
  bpstest::read_manifest(vectors, apply, refuse);
  ASSERT_FALSE(apply.empty());
  ASSERT_FALSE(refuse.empty());
  TempDir dir;
  dir.file("stub.exe", fake_stub());
  for (const bpstest::Row& row : apply) {
    SCOPED_TRACE(row.patch);
    const ToolRun r = make_patcher(dir, {"stub.exe", vectors + row.patch, "-o", "fix.exe", "--original",
                                         vectors + row.source, "--modified", vectors + row.target});
    EXPECT_EQ(r.code, 0) << r.err;
    const Bytes built = testfiles::read_file(dir.at("fix.exe")), bps = testfiles::read_file(vectors + row.patch);
    ASSERT_EQ(built.size(), fake_stub().size() + bps.size());
    // Each vector is embedded unchanged, starting right after the stub.
    EXPECT_TRUE(std::equal(bps.begin(), bps.end(), built.begin() + static_cast<std::ptrdiff_t>(fake_stub().size())));
    // Extracting from the built patcher must return the vector file byte for byte.
    const ToolRun back = make_patcher(dir, {"--extract", "fix.exe", "-o", "back.bps"});
    EXPECT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(testfiles::read_file(dir.at("back.bps")), testfiles::read_file(vectors + row.patch));
  }
  for (const bpstest::Row& row : refuse) {
    SCOPED_TRACE(row.patch + " on " + row.source);
    // Removes the patcher left by the apply loop, so the check below shows that the refusal wrote
    // nothing.
    fs::remove(dir.at("fix.exe"));
    const ToolRun r = make_patcher(dir, {"stub.exe", vectors + row.patch, "-o", "fix.exe", "--original", vectors + row.source});
    EXPECT_EQ(r.code, 1) << r.out;
    // The message must name the patch by the exact path given on the command line.
    EXPECT_TRUE(has(r.err, "make-patcher: error: \"" + vectors + row.patch + "\"")) << r.err;
    EXPECT_FALSE(fs::exists(dir.at("fix.exe")));
  }
}

}  // namespace
