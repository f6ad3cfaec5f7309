// make-patcher as the author runs it: the real binary, real files in a
// temporary folder. Every error has its message and a nonzero exit code and
// leaves no output file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "authoring_helpers.hpp"
#include "tool_run.hpp"
#include "pe_fixture.hpp"
#include "core/make_patcher.hpp"
#include "patch/check_block.hpp"
#include "patch/creation_date.hpp"
#include "authoring/ips_create.hpp"

using namespace authoring_test;
using testfiles::TempDir;
namespace fs = std::filesystem;

namespace {

// An IPS patch of two records, as the --list test expects: 3 data bytes at 0x2, then a run of 4
// bytes of 0x7E at 0x8, so the target reaches 8 + 4 = 12 bytes. PATCH, the records and EOF make 5
// + 8 + 8 + 3 = 24 bytes.
const Bytes GOOD_IPS = [] {
  Bytes p = testfiles::bytes("PATCH");
  p.insert(p.end(), {0, 0, 2, 0, 3, 'A', 'B', 'C', 0, 0, 8, 0, 0, 0, 4, 0x7E, 'E', 'O', 'F'});
  return p;
}();

// One refusal: its arguments, the expected exit code and a part of its message, which is searched
// in both output streams.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* message;
};

TEST(MakePatcher, ErrorsHaveMessagesExitCodesAndLeaveNoOutput) {
  TempDir dir;
  Bytes stub = fake_stub();
  Bytes unpadded = stub;
  // A nonzero last byte means the stub no longer ends in four zero bytes.
  unpadded.back() = 1;
  // A stub followed by a patch; given as a stub, it already carries a signature.
  Bytes patcher = testfiles::concat(stub, GOOD_IPS);
  Bytes cut = GOOD_IPS;
  // Dropping 6 of the 24 bytes leaves 18: PATCH, the whole data record, and only the offset and
  // zero length of the run record, without its count and value. That is the truncated run at 0x8.
  cut.resize(cut.size() - 6);
  Bytes no_end = GOOD_IPS;
  // Dropping the last 3 bytes removes only the EOF marker.
  no_end.resize(no_end.size() - 3);
  dir.file("stub.exe", stub);
  dir.file("unpadded.exe", unpadded);
  dir.file("patcher.exe", patcher);
  dir.file("good.ips", GOOD_IPS);
  dir.file("cut.ips", cut);
  dir.file("no_end.ips", no_end);
  // short.bin at 60 bytes is shorter than a.bin at 100, which a build from the pair refuses.
  dir.file("a.bin", Bytes(100, 1));
  dir.file("short.bin", Bytes(60, 1));
  dir.file("text.txt", testfiles::bytes("not a patcher"));
  fs::create_directory(dir.path / "folder");
  // Exit code 2 is misuse of the command line, and 1 a problem in a file. In the patcher case the
  // offset is where its signature begins, four bytes before the end of the stub it was made from.
  const std::vector<ErrorCase> cases = {
      {"unknown option", {"--frobnicate"}, 2, "unknown option --frobnicate"},
      {"option without value", {"stub.exe", "good.ips", "-o"}, 2, "-o needs a value"},
      {"no output", {"stub.exe", "good.ips"}, 2, "-o OUT.exe"},
      {"one positional", {"stub.exe", "-o", "out.exe"}, 2, "expected STUB PATCH.ips -o OUT.exe"},
      {"stub missing", {"nothere.exe", "good.ips", "-o", "out.exe"}, 1, "cannot read the stub \"nothere.exe\": no such file"},
      {"stub is a folder", {"folder", "good.ips", "-o", "out.exe"}, 1, "is a folder"},
      {"patch missing", {"stub.exe", "nothere.ips", "-o", "out.exe"}, 1, "cannot read the patch \"nothere.ips\": no such file"},
      {"stub without four zero bytes", {"unpadded.exe", "good.ips", "-o", "out.exe"}, 1, "does not end in four zero bytes"},
      {"stub that is a patcher", {"patcher.exe", "good.ips", "-o", "out.exe"}, 1,
       "already holds a patch signature (four zero bytes and \"PATCH\") at offset 2996"},
      {"cut patch", {"stub.exe", "cut.ips", "-o", "out.exe"}, 1, "truncated run-length record (target offset 0x8)"},
      {"patch without end marker", {"stub.exe", "no_end.ips", "-o", "out.exe"}, 1, "missing end marker \"EOF\""},
      {"not a patch", {"stub.exe", "a.bin", "-o", "out.exe"}, 1, "does not begin with \"PATCH\""},
      {"bad date", {"stub.exe", "good.ips", "-o", "out.exe", "--date", "2015/11/07"}, 2, "expected \"M/D/YYYY H:MM:SS\""},
      {"no such date", {"stub.exe", "good.ips", "-o", "out.exe", "--date", "2/30/2015 6:33:44"}, 2, "no such date"},
      {"no such ISO date", {"stub.exe", "good.ips", "-o", "out.exe", "--date=2015-02-29"}, 2, "no such date"},
      {"output folder missing", {"stub.exe", "good.ips", "-o", "no/such/dir/out.exe"}, 1, "cannot write"},
      {"modified shorter", {"--original", "a.bin", "--modified", "short.bin", "--ips-out", "out.ips"}, 1,
       "the modified file (60 bytes) is shorter than the original (100 bytes)"},
      {"original alone", {"--original", "a.bin", "--ips-out", "out.ips"}, 2, "--original and --modified go together"},
      {"pair without output", {"--original", "a.bin", "--modified", "a.bin"}, 2, "say where to write"},
      {"pair with missing stub", {"--original", "a.bin", "--modified", "a.bin", "--stub", "nothere.exe", "-o", "out.exe"},
       1, "cannot read the stub"},
      {"date without patcher", {"--original", "a.bin", "--modified", "a.bin", "--ips-out", "out.ips", "--date", "1/1/2020 0:00:00"},
       2, "--stub, --date and --no-check are for building a patcher"},
      {"list of a file without patch", {"--list", "text.txt"}, 1, "is neither a patcher nor an IPS patch"},
      {"list of a defective patch", {"--list", "cut.ips"}, 1, "defect: truncated run-length record"},
      {"extract without output", {"--extract", "patcher.exe"}, 2, "--extract needs -o"},
      {"extract of a file without patch", {"--extract", "text.txt", "-o", "out.ips"}, 1, "holds no patch"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun r = make_patcher(dir, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Some messages, such as a listing's defect line, go to standard output, so both streams are
    // searched.
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err << r.out;
    // Only the inputs remain: no case leaves an output or a temporary file.
    EXPECT_TRUE(only_expected_files(dir, {"stub.exe", "unpadded.exe", "patcher.exe", "good.ips", "cut.ips",
                                          "no_end.ips", "a.bin", "short.bin", "text.txt", "folder"}));
  }
}

TEST(MakePatcher, DifferenceBeyond16MiBIsRefusedWithItsOffset) {
  TempDir dir;
  // Sparse files: 16 MiB + 16 bytes, the last one changed.
  for (const char* name : {"o.bin", "m.bin"}) {
    // An empty file resized to 0x1000010 bytes (16 MiB + 16) reads as zeros without their being
    // written.
    testfiles::write_file(dir.at(name), {});
    fs::resize_file(dir.at(name), 0x1000010);
  }
  {
    // The stream's block ends before the tool runs, so the byte is flushed and the file closed
    // first.
    std::fstream f(dir.at("m.bin"), std::ios::in | std::ios::out | std::ios::binary);
    // 0x100000F = 16777231 is the last byte. It lies past 0xFFFFFF, the highest offset IPS's
    // 3-byte field can hold.
    f.seekp(0x100000F);
    f.put('x');
  }
  ToolRun r = make_patcher(dir, {"--original", "o.bin", "--modified", "m.bin", "--ips-out", "p.ips"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("differ at offset 16777231 (0x100000F)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.at("p.ips")));
}

TEST(MakePatcher, AnErrorLeavesAFileThatWasThereUntouched) {
  TempDir dir;
  dir.file("stub.exe", fake_stub());
  dir.file("cut.ips", Bytes(GOOD_IPS.begin(), GOOD_IPS.end() - 6));
  const Bytes older = testfiles::concat(fake_stub(), GOOD_IPS);  // a patcher: the output may replace it
  dir.file("out.exe", older);
  // cut.ips fails to parse, so the build stops with 1 and the older patcher is left as it was.
  ToolRun r = make_patcher(dir, {"stub.exe", "cut.ips", "-o", "out.exe"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(testfiles::read_file(dir.at("out.exe")), older);
}

TEST(MakePatcher, BuildsListsAndExtracts) {
  TempDir dir;
  Bytes stub = fake_stub();
  dir.file("stub.exe", stub);
  dir.file("fix.ips", GOOD_IPS);
  // Leading zeros in the --date value are dropped in what the slot stores.
  ToolRun r = make_patcher(dir, {"stub.exe", "fix.ips", "-o", "fix.exe", "--date", "03/04/2021 05:06:07"});
  ASSERT_EQ(r.code, 0) << r.err;
  Bytes built = testfiles::read_file(dir.at("fix.exe"));
  // A build from a patch alone adds no check data: the file is the stub plus the patch.
  ASSERT_EQ(built.size(), stub.size() + GOOD_IPS.size());
  // The stub's bytes except the slot's date, then the patch byte for byte.
  EXPECT_EQ(authoring::read_date_slot(built), "3/4/2021 5:06:07");
  Bytes expected_stub = stub;
  // The expected file is the original stub with only its date slot filled the same way.
  authoring::fill_date_slot(expected_stub, "3/4/2021 5:06:07");
  EXPECT_EQ(built, testfiles::concat(expected_stub, GOOD_IPS));
  // The signature begins at the stub's four trailing zero bytes, which the patch's PATCH follows.
  EXPECT_EQ(authoring::find_signature(built), stub.size() - 4);

  r = make_patcher(dir, {"--list", "fix.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The values come from GOOD_IPS: 3 data bytes plus a run of 4 make 7 bytes written, and the run
  // ends at 12.
  for (const char* part : {"0x000002  data       3  41 42 43", "0x000008  run        4  run of 0x7E",
                           "totals: 2 records (1 data, 1 run), 7 bytes written, target reaches 12 bytes",
                           "creation date: 3/4/2021 5:06:07"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }

  r = make_patcher(dir, {"--extract", "fix.exe", "-o", "back.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Extracting gives back the patch byte for byte.
  EXPECT_EQ(testfiles::read_file(dir.at("back.ips")), GOOD_IPS);

  // A pipe as the output is written to, not replaced.
  std::string fifo = dir.at("pipe");
  // Opening a named pipe for writing waits for a reader, so one is started before the tool runs.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A background reader copies the pipe into a file; timeout 10 ends it if nothing is ever
  // written.
  std::string reader = "timeout 10 cat " + quote(fifo) + " >" + quote(dir.at("from-pipe.ips")) + " &";
  ASSERT_EQ(std::system(reader.c_str()), 0);
  r = make_patcher(dir, {"--extract", "fix.exe", "-o", "pipe"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Polls up to 100 times at 20 ms, about 2 s, for the reader to finish copying.
  for (int k = 0; k < 100 && testfiles::read_file(dir.at("from-pipe.ips")).size() < GOOD_IPS.size(); ++k) {
    usleep(20000);
  }
  EXPECT_EQ(testfiles::read_file(dir.at("from-pipe.ips")), GOOD_IPS);
  // The pipe is still a pipe: the output was written into it, not replaced.
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Without --date: the time of building, in the program's form.
  r = make_patcher(dir, {"stub.exe", "fix.ips", "-o", "now.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto now = authoring::read_date_slot(testfiles::read_file(dir.at("now.exe")));
  ASSERT_TRUE(now.has_value());
  // normalize_date leaves the stored value unchanged, so the default date is already in the
  // program's form.
  EXPECT_EQ(authoring::normalize_date(*now), *now);
  EXPECT_NE(r.out.find("creation date " + *now), std::string::npos);
}

TEST(MakePatcher, FromAPairToAPatcherAndAPatch) {
  TempDir dir;
  std::mt19937 rng(3);
  Bytes o = random_bytes(rng, 50000), m = o;
  // 40 scattered byte flips, a 2000-byte fill and a 77-byte tail give changes of several shapes
  // and a modified file longer than the original.
  for (int k = 0; k < 40; ++k) m[rng() % m.size()] ^= 0x5A;
  std::fill(m.begin() + 1000, m.begin() + 3000, 0xEE);
  Bytes growth = random_bytes(rng, 77);
  m.insert(m.end(), growth.begin(), growth.end());
  dir.file("a.bin", o);
  dir.file("b.bin", m);
  dir.file("stub.exe", fake_stub());
  ToolRun r = make_patcher(dir, {"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "fix.exe",
                             "--ips-out", "fix.ips", "--date", "12/31/2099 23:59:59"});
  ASSERT_EQ(r.code, 0) << r.err;
  Bytes ips = testfiles::read_file(dir.at("fix.ips"));
  // The tool's patch matches the library's create_ips for the same pair.
  EXPECT_EQ(ips, authoring::create_ips(o, m).ips);
  // Applying it to the original rebuilds the modified file.
  EXPECT_EQ(apply_with_walk_records(dir, o, ips), m);
  Bytes built = testfiles::read_file(dir.at("fix.exe"));
  EXPECT_EQ(authoring::read_date_slot(built), "12/31/2099 23:59:59");
  // The patch, then the check data of the pair.
  const auto block = static_cast<std::ptrdiff_t>(patch::CHECK_BLOCK_SIZE);
  // The patch sits right before the check data at the end of the patcher.
  EXPECT_EQ(Bytes(built.end() - block - static_cast<std::ptrdiff_t>(ips.size()), built.end() - block), ips);
  EXPECT_TRUE(patch::trailing_check_block(built).has_value());

  // The default stub: patcher.exe beside make-patcher.
  fs::create_directory(dir.path / "tool");
  // The copy has a patcher.exe beside it, the stub used when --stub is not given.
  fs::copy_file(MAKE_PATCHER_EXE, dir.path / "tool" / "make-patcher");
  dir.file("tool/patcher.exe", fake_stub());
  r = make_patcher(dir, {"--original", "a.bin", "--modified", "b.bin", "-o", "fix2.exe"},
                   (dir.path / "tool" / "make-patcher").string());
  ASSERT_EQ(r.code, 0) << r.err;
  // The size shows the fake stub beside the copy, the same patch and a check block.
  EXPECT_EQ(testfiles::read_file(dir.at("fix2.exe")).size(), fake_stub().size() + ips.size() + patch::CHECK_BLOCK_SIZE);

  // Identical files: a patch without records, and a warning.
  r = make_patcher(dir, {"--original", "a.bin", "--modified", "a.bin", "--ips-out", "none.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: the original and the modified file are identical"), std::string::npos) << r.err;
  // PATCH followed directly by EOF: a patch with no records.
  EXPECT_EQ(testfiles::read_file(dir.at("none.ips")), testfiles::bytes("PATCHEOF"));
}

TEST(MakePatcher, WarnsAboutWhatThePatcherIgnores) {
  TempDir dir;
  dir.file("stub.exe", fake_windows_program(600));  // no date slot
  // Three bytes after EOF that the patcher does not read; the build still succeeds, with a
  // warning.
  dir.file("trailing.ips", testfiles::concat(GOOD_IPS, {0, 0, 9}));
  ToolRun r = make_patcher(dir, {"stub.exe", "trailing.ips", "-o", "fix.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("3 bytes after the end marker"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("has no creation-date slot"), std::string::npos) << r.err;
}

TEST(MakePatcher, HelpDocumentsEveryOptionWithAnExample) {
  TempDir dir;
  ToolRun r = make_patcher(dir, {"--help"});
  ASSERT_EQ(r.code, 0);
  for (const char* option : {"-o, --output", "--original", "--modified", "--ips-out", "--stub", "--date", "--list",
                             "--extract", "--help"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  for (const char* example : {"Example: make-patcher patcher.exe fix.ips -o fix.exe",
                              "Example: make-patcher --original game.bin --modified game-fixed.bin -o fix.exe",
                              "--ips-out fix.ips", "Example: make-patcher --list fix.exe",
                              "Example: make-patcher --extract fix.exe -o fix.ips", "--date \"11/7/2015 6:33:44\""}) {
    EXPECT_NE(r.out.find(example), std::string::npos) << example;
  }
}

// The branding options through the real binary: a branded patcher and its
// listing, and each mistake refused without an output file.
TEST(MakePatcher, BrandingOptions) {
  TempDir dir;
  Bytes stub = pe_fixture::tiny_pe();
  dir.file("stub.exe", stub);
  dir.file("good.ips", GOOD_IPS);
  dir.file("info.txt", testfiles::bytes("Author's text"));
  // 50 << 20 = 52428800 bytes, above the 16777216-byte limit the error names.
  dir.file("big.bmp", Bytes(50u << 20, 'B'));
  // Holds four zero bytes and PATCH, the patch signature, within its 11 bytes.
  dir.file("sig.txt", testfiles::bytes(std::string("x\0\0\0\0PATCHy", 11)));
  // ICO header: reserved 0, type 1, then an image count of 0xFFFF = 65535, with no entries after
  // it.
  dir.file("huge.ico", Bytes{0, 0, 1, 0, 0xFF, 0xFF});
  Bytes bad_bmp = testfiles::bytes("BM");
  bad_bmp.resize(60, 0);
  // Byte 14 begins the info header's size field, set here to 64, which the tool refuses.
  bad_bmp[14] = 64;
  dir.file("bad.bmp", bad_bmp);
  // The PNG signature and an IHDR chunk that says 13 bytes, of which only 2 follow.
  dir.file("cut.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0});
  const std::vector<std::string> inputs = {"stub.exe", "good.ips", "info.txt", "big.bmp", "sig.txt",
                                           "huge.ico", "bad.bmp", "cut.png"};
  // Branding mistakes: 1 for a bad file or value, 2 for options given where they do not belong or
  // given twice.
  const std::vector<ErrorCase> cases = {
      {"icon missing", {"stub.exe", "good.ips", "-o", "out.exe", "--icon", "none.ico"}, 1,
       "cannot read the icon \"none.ico\": no such file"},
      {"a 50 MB picture", {"stub.exe", "good.ips", "-o", "out.exe", "--picture", "big.bmp"}, 1,
       "the picture \"big.bmp\" is 52428800 bytes; at most 16777216"},
      {"not a module", {"stub.exe", "good.ips", "-o", "out.exe", "--music", "info.txt"}, 1, "is not an XM module"},
      {"icon with a huge count", {"stub.exe", "good.ips", "-o", "out.exe", "--icon", "huge.ico"}, 1,
       "the icon \"huge.ico\": it says it holds 65535 images"},
      {"BMP with a bad header", {"stub.exe", "good.ips", "-o", "out.exe", "--picture", "bad.bmp"}, 1,
       "the picture \"bad.bmp\": BMP header of 64 bytes"},
      {"truncated PNG", {"stub.exe", "good.ips", "-o", "out.exe", "--picture", "cut.png"}, 1, "the picture \"cut.png\""},
      {"version without product", {"stub.exe", "good.ips", "-o", "out.exe", "--file-version", "1.2"}, 1,
       "go with --product"},
      {"bad version", {"stub.exe", "good.ips", "-o", "out.exe", "--product", "P", "--file-version", "v1"}, 1,
       "is not two to four numbers"},
      {"signature in the text", {"stub.exe", "good.ips", "-o", "out.exe", "--text", "sig.txt"}, 1, "\"sig.txt\" holds them"},
      {"branding a listing", {"--list", "stub.exe", "--text", "info.txt"}, 2, "--list takes the patcher file"},
      {"branding without patcher", {"--original", "good.ips", "--modified", "good.ips", "--ips-out", "o.ips", "--text",
                                    "info.txt"}, 2, "branding options are for building a patcher"},
      {"option given twice", {"stub.exe", "good.ips", "-o", "out.exe", "--text", "info.txt", "--text", "info.txt"}, 2,
       "--text given twice"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun r = make_patcher(dir, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err << r.out;
    EXPECT_TRUE(only_expected_files(dir, inputs));
  }
  ToolRun r = make_patcher(dir, {"stub.exe", "good.ips", "-o", "fix.exe", "--text", "info.txt", "--product", "Fix",
                                 "--file-version", "2.5"});
  ASSERT_EQ(r.code, 0) << r.err;
  Bytes fix = testfiles::read_file(dir.at("fix.exe"));
  // The signature sits right before the patch, because a build from a patch adds no check data
  // after it.
  ASSERT_EQ(authoring::find_signature(fix), fix.size() - GOOD_IPS.size() - 4);
  r = make_patcher(dir, {"--list", "fix.exe"});
  EXPECT_EQ(r.code, 0) << r.err;
  // "Author's text" is 13 bytes.
  EXPECT_NE(r.out.find("information text: 13 bytes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ProductName \"Fix\", FileVersion \"2.5\""), std::string::npos) << r.out;
  r = make_patcher(dir, {"--help"});
  for (const char* option : {"--icon", "--picture", "--text", "--music", "--product", "--file-version", "--copyright",
                             "centred on black", "scaled down to\n                      fit by area averaging",
                             "--force"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

}  // namespace

namespace {

// --list tells what a patcher embeds; a file that is no Windows program (or
// one without resources) is listed without it, but a resource tree that
// cannot be read is an error, never silence.
TEST(MakePatcher, ListingReportsADamagedResourceTree) {
  TempDir dir;
  Bytes sound = pe_fixture::tiny_pe();
  Bytes looping = sound;
  // The root directory's one entry points back at the root.
  pe_fixture::put16(looping, 0x600 + 14, 1);
  pe_fixture::put32(looping, 0x610, 3);
  // The entry at 0x610 has ID 3 and an offset with the high bit set: a subdirectory at offset 0,
  // the root itself. The 1536 in the expected message is 0x600.
  pe_fixture::put32(looping, 0x614, 0x80000000u);
  Bytes not_a_program = fake_stub();
  // A changed first byte makes the file no Windows program, so its listing has no embedded section
  // and still exits with 0.
  not_a_program[0] = 'X';
  dir.file("sound.exe", testfiles::concat(sound, GOOD_IPS));
  dir.file("looping.exe", testfiles::concat(looping, GOOD_IPS));
  dir.file("plain.exe", testfiles::concat(not_a_program, GOOD_IPS));

  ToolRun r = make_patcher(dir, {"--list", "sound.exe"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("embedded:\n"), std::string::npos) << r.out;

  r = make_patcher(dir, {"--list", "plain.exe"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("embedded:"), std::string::npos) << r.out;

  r = make_patcher(dir, {"--list", "looping.exe"});
  EXPECT_EQ(r.code, 1) << r.out;
  // The patch records are still listed on standard output before the resource error ends the
  // listing with 1.
  EXPECT_NE(r.out.find("totals: 2 records"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("make-patcher: error: \"looping.exe\": what the patcher embeds cannot be read: the resource "
                       "tree points at its directory at offset 1536 twice"),
            std::string::npos)
      << r.err;
}

}  // namespace
