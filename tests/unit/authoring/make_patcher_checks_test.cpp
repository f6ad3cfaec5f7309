// make-patcher, through the real binary: the check data it puts after the
// patch, and what it refuses so that an author loses no file and ships no
// patcher that cannot work: outputs over inputs, a stub that is no Windows
// program, a patch whose records hide behind an "EOF" offset; signed
// patchers listed and extracted, and a damaged signature named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "authoring_helpers.hpp"
#include "core/make_patcher.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"
#include "patch/creation_date.hpp"
#include "authoring/ips_create.hpp"
#include "tool_run.hpp"

using namespace authoring_test;
using testfiles::TempDir;
namespace fs = std::filesystem;

namespace {

// Formats the CRC-32 of the whole buffer, seeded with 0, through the same crc_text the tool uses,
// so expected messages can be built from the very text the tool prints.
std::string crc_of(const Bytes& b) { return patch::crc_text(patch::crc32(0, b.data(), b.size())); }

// Counts occurrences of part in text; each search resumes one past the previous match, so
// overlapping matches are counted too.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The two files a patch is made between, each held in memory so tests can compare the tool's
// outputs against them.
struct Pair {
  Bytes original, modified;
};

// The fixed seed gives every run the same 20000 random bytes. The modified copy gets 30 byte flips
// and then 100 bytes of 0x42, so it is 20100 bytes long, the size the listing and error checks
// below expect.
Pair sample_pair() {
  std::mt19937 rng(5);
  Pair p;
  p.original = random_bytes(rng, 20000);
  p.modified = p.original;
  // Positions are drawn at random and may repeat; a byte flipped twice with the same mask comes
  // back, so up to 30 bytes differ, not exactly 30.
  for (int k = 0; k < 30; ++k) p.modified[rng() % p.modified.size()] ^= 0x33;
  p.modified.resize(p.modified.size() + 100, 0x42);
  return p;
}

// Each test gets a fresh temporary directory holding a.bin, b.bin and stub.exe. Tests pass bare
// names to run() and read results with file(), so both refer to this one directory.
class MakePatcherFiles : public ::testing::Test {
 protected:
  TempDir dir;
  // Member initializers run before SetUp, so pair and stub are ready when SetUp writes them out.
  Pair pair = sample_pair();
  Bytes stub = fake_stub();
  void SetUp() override {
    dir.file("a.bin", pair.original);
    dir.file("b.bin", pair.modified);
    dir.file("stub.exe", stub);
  }
  ToolRun run(const std::vector<std::string>& args) { return make_patcher(dir, args); }
  Bytes file(const std::string& name) { return testfiles::read_file(dir.at(name)); }
};

// ---- Check data ----

TEST_F(MakePatcherFiles, APatcherFromAPairCarriesTheCheckDataAndListsIt) {
  // Builds a patcher from the pair and also keeps the plain IPS, so the patch inside the patcher
  // can be compared byte for byte. The fixed --date keeps the output the same on every run.
  ToolRun r = run({"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "fix.exe",
                   "--ips-out", "fix.ips", "--date", "1/2/2020 3:04:05"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Bytes ips = file("fix.ips");
  const Bytes built = file("fix.exe");
  // The exact size proves the layout is stub, then patch, then one check block, with nothing else
  // added.
  ASSERT_EQ(built.size(), stub.size() + ips.size() + patch::CHECK_BLOCK_SIZE);
  EXPECT_EQ(Bytes(built.begin() + stub.size(), built.end() - patch::CHECK_BLOCK_SIZE), ips);
  // The expected block holds each file's size and its CRC-32 from seed 0, original first.
  const patch::CheckData want{{pair.original.size(), patch::crc32(0, pair.original.data(), pair.original.size())},
                              {pair.modified.size(), patch::crc32(0, pair.modified.data(), pair.modified.size())}};
  EXPECT_EQ(patch::parse_check_block(Bytes(built.end() - patch::CHECK_BLOCK_SIZE, built.end())), want);
  // The plain patch carries none: other patchers read bytes after "EOF".
  EXPECT_EQ(patch::trailing_check_block(ips), std::nullopt);

  r = run({"--list", "fix.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  // 20000 and 20100 are the sizes sample_pair produces; the CRCs come from crc_of, so the
  // formatting matches the tool's.
  EXPECT_NE(r.out.find("check data: original 20000 bytes, CRC32 " + crc_of(pair.original) +
                       "; modified 20100 bytes, CRC32 " + crc_of(pair.modified)),
            std::string::npos)
      << r.out;
  // A well-formed patcher must list without any warning.
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;

  // --extract gives the patch it was built from, byte for byte.
  r = run({"--extract", "fix.exe", "-o", "back.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(file("back.ips"), ips);
}

// The patch built from the pair is taken as the reference; both cases below must give exactly stub
// plus that patch, with no check block after it.
TEST_F(MakePatcherFiles, WithoutCheckDataThePatcherIsAsBefore) {
  ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--ips-out", "fix.ips"}).code, 0);
  const Bytes ips = file("fix.ips");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"an IPS alone", {"stub.exe", "fix.ips", "-o", "out.exe"}},
      {"a pair with --no-check", {"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "out.exe",
                                  "--no-check"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun r = run(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(file("out.exe").size(), stub.size() + ips.size());
    r = run({"--list", "out.exe"});
    EXPECT_NE(r.out.find("check data: none"), std::string::npos) << r.out;
    // Removing the output makes sure the next case cannot pass on a file left behind by this one.
    fs::remove(dir.at("out.exe"));
  }
}

// With only a patch and --original, the tool must work out the modified file's size and CRC by
// applying the patch itself.
TEST_F(MakePatcherFiles, AnExistingPatchGetsCheckDataFromTheOriginal) {
  ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--ips-out", "fix.ips"}).code, 0);
  const Bytes ips = file("fix.ips");
  // --original alone: the modified file's check data is what the patch makes.
  ToolRun r = run({"stub.exe", "fix.ips", "--original", "a.bin", "-o", "one.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  Bytes one = file("one.exe");
  // trailing_check_block yields nothing when no block ends the buffer, so has_value shows that one
  // was appended.
  auto data = patch::trailing_check_block(one);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->modified.size, pair.modified.size());
  EXPECT_EQ(patch::crc_text(data->modified.crc), crc_of(pair.modified));
  // With --modified too, and right: the same.
  r = run({"stub.exe", "fix.ips", "--original=a.bin", "--modified=b.bin", "-o", "two.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Giving a --modified that matches what the patch makes must not change the block.
  EXPECT_EQ(patch::trailing_check_block(file("two.exe")), data);

  // A wrong original: an error naming both checksums, and no patcher.
  Bytes wrong = pair.original;
  // One bit flipped in the original keeps its size, so the patched result is still 20100 bytes and
  // only the CRC in the message differs.
  wrong[7] ^= 1;
  dir.file("wrong.bin", wrong);
  // The expected wrong CRC is computed independently, by applying the patch in the test, not taken
  // from the tool.
  Bytes made_of_wrong = apply_with_walk_records(dir, wrong, ips);
  r = run({"stub.exe", "fix.ips", "--original", "wrong.bin", "--modified", "b.bin", "-o", "three.exe"});
  // A mismatch exits with 1, while the refusals of outputs further down exit with 2.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the patch applied to \"wrong.bin\" gives 20100 bytes, CRC32 " + crc_of(made_of_wrong) +
                       ", but \"b.bin\" has 20100 bytes, CRC32 " + crc_of(pair.modified)),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.at("three.exe")));

  // A patch that carries our block (cut from a patcher by hand) keeps it,
  // and is not warned about as bytes after "EOF".
  Bytes with_block(one.begin() + stub.size(), one.end());
  dir.file("with-block.ips", with_block);
  r = run({"stub.exe", "with-block.ips", "-o", "four.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("after the end marker"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("carries check data already"), std::string::npos) << r.out;
  EXPECT_EQ(patch::trailing_check_block(file("four.exe")), data);
  // ... and --no-check takes it off.
  r = run({"stub.exe", "with-block.ips", "-o", "five.exe", "--no-check"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The size equal to stub plus plain patch shows the block was dropped, not kept or rebuilt.
  EXPECT_EQ(file("five.exe").size(), stub.size() + ips.size());
}

// ---- Outputs never replace inputs ----

TEST_F(MakePatcherFiles, AnOutputThatIsAnInputIsRefusedAndNothingIsWritten) {
  // fix.ips is needed for the cases that pass a stub and a patch.
  ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--ips-out", "fix.ips"}).code, 0);
  fs::create_directory(dir.path / "sub");
  // A hard link and a symlink give other names for a.bin and b.bin, so the tool must recognise the
  // same file and not only the same text; link is POSIX and fails where hard links are not
  // supported.
  ASSERT_EQ(::link(dir.at("a.bin").c_str(), dir.at("hard-link-to-a.bin").c_str()), 0);
  fs::create_symlink(dir.at("b.bin"), dir.at("link-to-b.bin"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // Several cases name one file with different text: "./x.bin" against "x.bin", "sub/../b.bin"
  // against a symlink, and a hard link against the original.
  const std::vector<Case> cases = {
      {"-o the original", {"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "a.bin"},
       "the output \"a.bin\" is the original \"a.bin\""},
      {"-o the modified file", {"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "b.bin"},
       "is the modified file"},
      {"--ips-out the original", {"--original", "a.bin", "--modified", "b.bin", "--ips-out", "a.bin"},
       "the --ips-out file \"a.bin\" is the original"},
      {"-o and --ips-out one file",
       {"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "x.bin", "--ips-out", "./x.bin"},
       "the output and the --ips-out file are one file"},
      {"-o a hard link of the original",
       {"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "hard-link-to-a.bin"},
       "is the original"},
      {"-o the modified file by another name",
       {"--original", "a.bin", "--modified", "sub/../b.bin", "--stub", "stub.exe", "-o", "link-to-b.bin"},
       "is the modified file"},
      {"-o the stub", {"stub.exe", "fix.ips", "-o", "stub.exe"}, "is the stub"},
      {"-o the patch", {"stub.exe", "fix.ips", "-o", "fix.ips"}, "is the patch"},
      {"--extract over the patcher", {"--extract", "stub.exe", "-o", "stub.exe"}, "is the patcher"},
  };
  // The directory must hold exactly these entries after each refusal, so a refused run may leave
  // no partial output behind.
  const std::vector<std::string> files = {"a.bin", "b.bin", "stub.exe", "fix.ips", "sub", "hard-link-to-a.bin",
                                          "link-to-b.bin"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun r = run(c.args);
    // Every refusal here exits with 2 before anything is written.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The inputs are reread after every case, so any overwrite, even a partial one, would show.
    EXPECT_EQ(file("a.bin"), pair.original);
    EXPECT_EQ(file("b.bin"), pair.modified);
    EXPECT_EQ(file("stub.exe"), stub);
    EXPECT_TRUE(only_expected_files(dir, files));
  }
}

// ---- The stub must be a Windows GUI program ----

TEST_F(MakePatcherFiles, AStubThatIsNoWindowsGuiProgramIsRefused) {
  // Seven bytes after the stub; the expected message says the last section ends at 3000, so the
  // file has 3000 + 7 = 3007 bytes.
  Bytes appended = stub;
  appended.insert(appended.end(), {1, 2, 3, 0, 0, 0, 0});
  // The stub loses its last 100 bytes and gains 4 zeros, so its sections reach past the end of the
  // file.
  Bytes cut(stub.begin(), stub.end() - 100);
  cut.insert(cut.end(), {0, 0, 0, 0});
  Bytes no_pe = stub;
  // The expected message places the PE header at offset 128 (0x80), so changing byte 0x81 breaks
  // that header's signature while keeping the MZ header.
  no_pe[0x81] = 'X';
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  // Each case breaks a different requirement, and the message must name the one that fails, with
  // the numbers it found.
  const std::vector<Case> cases = {
      {"six bytes", {'M', 'Z', 0, 0, 0, 0}, "not a Windows program: it does not begin with an MZ header"},
      {"text", testfiles::bytes("just some text, then zeros\0\0\0\0"), "does not begin with an MZ header"},
      {"no PE header", no_pe, "no PE header at offset 128"},
      {"32-bit", fake_windows_program(3000, 0x14C), "built for machine 0x014C, not x86-64"},
      {"console program", fake_windows_program(3000, 0x8664, 3), "subsystem is 3 (console), not 2 (Windows GUI)"},
      {"bytes after the last section", appended, "last section ends at offset 3000 but the file has 3007 bytes"},
      {"cut short", cut, "the file is cut short"},
  };
  ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--ips-out", "fix.ips"}).code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.file("bad.exe", c.bytes);
    ToolRun r = run({"bad.exe", "fix.ips", "-o", "out.exe"});
    EXPECT_EQ(r.code, 1);
    // Every message starts with the stub's quoted name, so the author knows which input is at
    // fault.
    EXPECT_NE(r.err.find("error: \"bad.exe\": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.at("out.exe")));
  }
}

// ---- Patches that no IPS reader applies as meant ----

TEST_F(MakePatcherFiles, ARecordAtTheEndMarkerOffsetIsAnError) {
  // "AB" at 2, then a record at 0x454F46 ("EOF"), then "CD" at 9.
  Bytes ips = testfiles::bytes("PATCH");
  // IPS records are a 3-byte offset, a 2-byte size, then the data. The first record takes bytes 5
  // to 11, so the second starts at patch offset 12, and its offset bytes read "EOF". A reader that
  // stops there loses that record and the "CD" one after it, two in all.
  ips.insert(ips.end(), {0, 0, 2, 0, 2, 'A', 'B', 'E', 'O', 'F', 0, 1, 'x', 0, 0, 9, 0, 2, 'C', 'D', 'E', 'O', 'F'});
  dir.file("eof.ips", ips);
  ToolRun r = run({"stub.exe", "eof.ips", "-o", "out.exe"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("a record at patch offset 12 (0xC) writes at target offset 0x454F46"), std::string::npos)
      << r.err;
  // The count is of records after the bad one: here only the "CD" record, so "1 record".
  EXPECT_NE(r.err.find("it and the 1 record after it would be lost"), std::string::npos) << r.err;
  // The message points the author to rebuilding the patch from the two files.
  EXPECT_NE(r.err.find("make-patcher --original A --modified B"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.at("out.exe")));
  // --list reports the same fact on standard output as a defect and exits with 1.
  r = run({"--list", "eof.ips"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("defect: a record at patch offset 12"), std::string::npos) << r.out;
}

// ---- What the author reads ----

TEST_F(MakePatcherFiles, MessagesCountRightAndSayThingsOnce) {
  // Identical files: one warning for one fact.
  ToolRun r = run({"--original", "a.bin", "--modified", "a.bin", "--stub", "stub.exe", "-o", "same.exe"});
  // Identical files must give one warning, not one for the empty patch and another for the equal
  // files.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "warning:"), 1u) << r.err;
  // An empty patch is the 5-byte "PATCH" header plus the 3-byte "EOF", 8 bytes in all.
  EXPECT_NE(r.out.find("created patch: 8 bytes, 0 records\n"), std::string::npos) << r.out;

  // One changed byte: one record, no run-length count of zero.
  Bytes one = pair.original;
  // One byte changed gives one data record: 5 header + 3 offset + 2 size + 1 data + 3 end marker =
  // 14 bytes.
  one[100] ^= 0xFF;
  dir.file("one.bin", one);
  r = run({"--original", "a.bin", "--modified", "one.bin", "--ips-out", "one.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("created patch: 14 bytes, 1 record\n"), std::string::npos) << r.out;

  // A plain IPS is listed as what it is.
  r = run({"--list", "one.ips"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("one.ips is a plain IPS patch, not a patcher"), std::string::npos) << r.out;
  // The totals line splits records into data and run records and counts the bytes they write.
  EXPECT_NE(r.out.find("totals: 1 record (1 data, 0 run), 1 byte written"), std::string::npos) << r.out;
}

TEST_F(MakePatcherFiles, DatesInIsoFormAndOptionsWithEquals) {
  struct Case {
    const char* date;
    const char* shown;
  };
  // Each accepted date form must be stored and read back as month/day/year with an unpadded hour;
  // missing seconds or time read as zero.
  for (const Case& c : {Case{"2020-01-02", "1/2/2020 0:00:00"}, Case{"2020-01-02T10:00", "1/2/2020 10:00:00"},
                        Case{"2020-01-02T10:00:09", "1/2/2020 10:00:09"}, Case{"2020-01-02 23:59:59", "1/2/2020 23:59:59"},
                        Case{"01/02/2020 03:04:05", "1/2/2020 3:04:05"}}) {
    SCOPED_TRACE(c.date);
    // Every option is given in the --name=value form, including --output for -o.
    ToolRun r = run({"--original=a.bin", "--modified=b.bin", "--stub=stub.exe", "--output=out.exe",
                     std::string("--date=") + c.date});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(authoring::read_date_slot(file("out.exe")), c.shown);
  }
}

// ---- Signed patchers ----

// Where the security directory stands in the fixture's headers.
constexpr std::size_t SECURITY_FIELD = pe_fixture::DIRECTORIES_AT + 4 * 8;

// Tests on signed patchers; tiny.exe from pe_fixture is used as the stub, so the security
// directory sits at SECURITY_FIELD, a 32-bit offset followed by a 32-bit size.
class SignedPatchers : public MakePatcherFiles {
 protected:
  void SetUp() override {
    MakePatcherFiles::SetUp();
    dir.file("tiny.exe", pe_fixture::tiny_pe());
  }
  // Signs `in` as an author does, with a certificate made for the test.
  bool sign(const std::string& in, const std::string& out) {
    // Every command runs inside the test directory, so the key, certificate and file names are all
    // relative to it.
    const std::string at = "cd " + quote(dir.path.string()) + " && ";
    // The certificate and key are made once per directory and reused by later calls; if openssl
    // fails, sign returns false.
    if (!fs::exists(dir.at("cert.pem")) &&
        std::system((at + "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 "
                          "-subj /CN=Patcher-test >/dev/null 2>&1").c_str()) != 0) {
      return false;
    }
    // Succeeds only if osslsigncode exits with 0; its output is discarded, so a failure shows only
    // as false.
    return std::system((at + "osslsigncode sign -certs cert.pem -key key.pem -n Patcher-test -in " + in + " -out " +
                        out + " >/dev/null 2>&1").c_str()) == 0;
  }
};

// Both tools must be on the PATH for the signing tests; without them the tests are skipped, not
// failed.
bool have_signing_tools() {
  return std::system("command -v osslsigncode >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") == 0;
}

TEST_F(SignedPatchers, ListSaysWhetherThePatcherIsSignedAndFindsThePatchBeforeTheTable) {
  if (!have_signing_tools()) GTEST_SKIP() << "osslsigncode or openssl is missing (scripts/setup.sh installs them)";
  ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--ips-out", "fix.ips"}).code, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool check_data;
    const char* patch;  // the patch the patcher carries, as --extract must give it back
  };
  // With check data the patcher ends in the block's line feed, without it in
  // "EOF": an odd size either way, which the signing tool aligns with zeros.
  // A BPS patcher ends in the patch's own CRC-32, read without holding the file.
  const std::vector<Case> cases = {
      {"with check data", {"--original", "a.bin", "--modified", "b.bin", "--stub", "tiny.exe", "-o", "fix.exe"}, true,
       "fix.ips"},
      {"from an IPS alone", {"tiny.exe", "fix.ips", "-o", "fix.exe"}, false, "fix.ips"},
      {"a BPS patcher",
       {"--original", "a.bin", "--modified", "b.bin", "--format", "bps", "--patch-out", "fix.bps", "--stub", "tiny.exe",
        "-o", "fix.exe"},
       true, "fix.bps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun r = run(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    // The unsigned size is kept to measure how many zero bytes signing put before the table.
    const Bytes unsigned_patcher = file("fix.exe");
    r = run({"--list", "fix.exe"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\nsigned: no\n"), std::string::npos) << r.out;
    const std::string unsigned_listing = r.out;

    ASSERT_TRUE(sign("fix.exe", "signed.exe"));
    const Bytes signed_patcher = file("signed.exe");
    // The table's place and size are read from the signed file's security directory, not assumed.
    const std::uint32_t table_at = pe_fixture::get32(signed_patcher, SECURITY_FIELD);
    const std::uint32_t table_size = pe_fixture::get32(signed_patcher, SECURITY_FIELD + 4);
    // The table must end the file exactly; the listing checks below rely on that.
    ASSERT_EQ(std::uint64_t{table_at} + table_size, signed_patcher.size());
    // Alignment is the number of zero bytes between the unsigned end and the table. For example,
    // an unsigned patcher of 1005 bytes with its table at 1008 gives 3, and the listing must then
    // say "(after 3 zero bytes that align it)".
    const std::size_t alignment = table_at - unsigned_patcher.size();
    ASSERT_LT(alignment, 8u);
    const std::string aligned = alignment == 0 ? ""
                                : " (after " + std::to_string(alignment) + " zero byte" + (alignment == 1 ? "" : "s") +
                                      " that align it)";

    r = run({"--list", "signed.exe"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\nsigned: yes, certificate table of " + std::to_string(table_size) + " bytes at offset " +
                         std::to_string(table_at) + aligned + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    // The patch and its check data read as before signing: every line but
    // the signature's is the same.
    const std::size_t signed_line = r.out.find("signed: yes");
    // Everything listed before the signature line must be identical, so signing changes neither
    // how the patch is found nor its check data.
    EXPECT_EQ(r.out.substr(0, signed_line), unsigned_listing.substr(0, unsigned_listing.find("signed: no")));
    // "check data: none" must appear exactly when the case builds no check block.
    EXPECT_EQ(r.out.find("check data: none") == std::string::npos, c.check_data) << r.out;

    r = run({"--extract", "signed.exe", "-o", "back.patch"});
    ASSERT_EQ(r.code, 0) << r.err;
    // --extract must give back the patch the patcher was built from, even with a table and
    // alignment after it.
    EXPECT_EQ(file("back.patch"), file(c.patch));
    // Outputs are removed between cases; cert.pem and key.pem stay, so later calls to sign reuse
    // them.
    for (const char* name : {"fix.exe", "signed.exe", "back.patch"}) fs::remove(dir.at(name));
  }
}

// A security directory that is wrong must be an error, not read as an unsigned patcher.
TEST_F(SignedPatchers, ADamagedSecurityDirectoryIsAnErrorNotAnUnsignedPatcher) {
  ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--stub", "tiny.exe", "-o", "fix.exe"}).code, 0);
  const Bytes patcher = file("fix.exe");
  // end is the unsigned size; each case appends bytes there that stand for a table.
  const std::uint32_t end = static_cast<std::uint32_t>(patcher.size());
  struct Case {
    const char* name;
    std::uint32_t offset, size;
    std::size_t appended;  // bytes added at the end, standing for a table
    const char* said;      // what the error says, or empty for a table that is right
    bool over_patch = false;  // --list says first that the range lies over the patch
  };
  // Each case appends 16 bytes. Only offset end with size 16 covers them exactly; size 64 or
  // offset end+100 reach past the file; size 8 leaves 8 bytes after; and 0x400 with size
  // end+16-0x400 runs from inside the program to the end, over the patch.
  const std::vector<Case> cases = {
      {"a table where signing puts one", end, 16, 16, ""},
      {"past the end of the file", end, 64, 16, "points outside the file (" },
      {"starting beyond the file", end + 100, 8, 16, "points outside the file ("},
      {"an offset without a size", end, 0, 16, "a signed program has both, an unsigned one neither"},
      {"a size without an offset", 0, 16, 16, "a signed program has both, an unsigned one neither"},
      {"bytes after the table", end, 8, 16, "ends 8 bytes before the end of the file"},
      {"in the program, before the patch", 0x400, end + 16 - 0x400, 16, "lies in the patcher's program, before its patch",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = patcher;
    // The appended bytes are filled with 0x30, so they stand out from the patcher's own bytes.
    damaged.resize(damaged.size() + c.appended, 0x30);
    pe_fixture::put32(damaged, SECURITY_FIELD, c.offset);
    pe_fixture::put32(damaged, SECURITY_FIELD + 4, c.size);
    dir.file("damaged.exe", damaged);
    // --list and --extract must judge the directory the same way.
    for (const char* mode : {"--list", "--extract"}) {
      SCOPED_TRACE(mode);
      std::vector<std::string> args = {mode, "damaged.exe"};
      if (std::string(mode) == "--extract") args.insert(args.end(), {"-o", "out.ips"});
      ToolRun r = run(args);
      // An empty message marks the valid table; both modes must then succeed.
      if (*c.said == '\0') {
        ASSERT_EQ(r.code, 0) << r.err;
        // Two arguments means --list; only that mode prints the signature line.
        if (args.size() == 2) {
          EXPECT_NE(r.out.find("\nsigned: yes, certificate table of 16 bytes at offset " + std::to_string(end) + "\n"),
                    std::string::npos)
              << r.out;
        }
        // Removes what --extract wrote, so the later check that no out.ips exists is not misled.
        fs::remove(dir.at("out.ips"));
        continue;
      }
      EXPECT_EQ(r.code, 1) << r.out;
      // For a range over the patch, --list reports a defect on standard output instead of the
      // error message checked below.
      if (c.over_patch && args.size() == 2) {
        EXPECT_NE(r.out.find("\ndefect: the patch is damaged: the security directory names a certificate table of " +
                             std::to_string(c.size) + " bytes at offset " + std::to_string(c.offset) + ", over the patch"),
                  std::string::npos)
            << r.out;
        continue;
      }
      EXPECT_NE(r.err.find("make-patcher: error: \"damaged.exe\": the security directory (offset " +
                           std::to_string(SECURITY_FIELD) + ") names a certificate table of "),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      // A refused directory must not be reported as signed or unsigned.
      EXPECT_EQ(r.out.find("signed:"), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists(dir.at("out.ips")));
    }
  }
}

// The signature's hash leaves the security directory out, so anyone can move
// it over a signed patcher's patch or check data; the patcher refuses that
// patch as damaged, and --list says why instead of "check data: none".
TEST_F(SignedPatchers, ListSaysADirectoryOverThePatchOrItsCheckDataDamagesIt) {
  // One IPS and one BPS patcher, both unsigned, that the cases below fake a signature onto.
  ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--stub", "tiny.exe", "-o", "ips.exe"}).code, 0);
  ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--format", "bps", "--stub", "tiny.exe", "-o", "bps.exe"})
                .code,
            0);
  // Every case appends TABLE bytes; only the directory values differ between cases.
  constexpr std::uint32_t TABLE = 64;  // bytes standing for the signing tool's table
  struct Case {
    const char* name;
    const char* patcher;
    // The directory, from where the patcher's patch starts and where the
    // unsigned patcher ended (its check block's end for IPS).
    std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t at, std::uint32_t end)> directory;
    const char* said;  // what --list says, or empty for a patcher signed as tools sign it
  };
  const std::uint32_t block = patch::CHECK_BLOCK_SIZE;
  // Two ranges match what signing does, a table right at the unsigned end. The others reach back
  // over the check block, start inside the patch, or begin past the check data inside the table,
  // and --list must name each.
  const std::vector<Case> cases = {
      {"signed as tools sign", "ips.exe", [&](auto, std::uint32_t end) { return std::pair{end, TABLE}; }, ""},
      {"over the check block, to the end", "ips.exe",
       [&](auto, std::uint32_t end) { return std::pair{end - block, block + TABLE}; }, "over its check data"},
      {"inside the check block, short of the end", "ips.exe",
       [&](auto, std::uint32_t end) { return std::pair{end - 50, 20u}; }, "over its check data"},
      {"starting inside the patch, to the end", "ips.exe",
       [&](std::uint32_t at, std::uint32_t end) { return std::pair{at + 10, end + TABLE - at - 10}; },
       "over the patch"},
      {"into the table, past its alignment", "ips.exe",
       [&](auto, std::uint32_t end) { return std::pair{end + 8, TABLE - 8}; }, "past its check data"},
      {"a BPS patcher signed as tools sign", "bps.exe", [&](auto, std::uint32_t end) { return std::pair{end, TABLE}; },
       ""},
      {"inside a BPS patch, short of the end", "bps.exe",
       [&](std::uint32_t at, auto) { return std::pair{at + 10, 20u}; }, "over the patch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes patcher = file(c.patcher);
    const std::uint32_t end = static_cast<std::uint32_t>(patcher.size());
    // find_signature is tried first and find_bps_signature is used only if it finds nothing; the
    // position found, plus 4, is passed as where the patch starts.
    const auto at = authoring::find_signature(patcher) ? authoring::find_signature(patcher)
                                                       : authoring::find_bps_signature(patcher);
    ASSERT_TRUE(at.has_value());
    // The appended bytes stand for the table, so every range's end can be checked against a real
    // file size.
    patcher.resize(end + TABLE, 0x30);
    const auto [offset, size] = c.directory(static_cast<std::uint32_t>(*at + 4), end);
    pe_fixture::put32(patcher, SECURITY_FIELD, offset);
    pe_fixture::put32(patcher, SECURITY_FIELD + 4, size);
    dir.file("forged.exe", patcher);
    const ToolRun r = run({"--list", "forged.exe"});
    // A range as signing makes it must list as signed, and an IPS patcher's check data must still
    // be read.
    if (*c.said == '\0') {
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("\nsigned: yes, certificate table of " + std::to_string(TABLE) + " bytes"), std::string::npos)
          << r.out;
      if (std::string(c.patcher) == "ips.exe") {
        EXPECT_NE(r.out.find("\ncheck data: original 20000 bytes"), std::string::npos) << r.out;
      }
      continue;
    }
    // A forged range must exit with 1 and name the range, the part it lies over and that the
    // patcher refuses it.
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("\ndefect: the patch is damaged: the security directory names a certificate table of " +
                         std::to_string(size) + " bytes at offset " + std::to_string(offset) + ", "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the patcher refuses it as damaged\n"), std::string::npos) << r.out;
    // The listing must neither fall back to "check data: none" nor call the patcher signed.
    EXPECT_EQ(r.out.find("check data: none"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("signed: yes"), std::string::npos) << r.out;
  }
}

// The version line must start with "make-patcher " and then a digit.
TEST(MakePatcherVersion, PrintsItsVersion) {
  TempDir dir;
  ToolRun r = make_patcher(dir, {"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("make-patcher ", 0), 0u) << r.out;
  // The prefix is 13 characters long, so index 13 is the first character of the version and must
  // be a digit.
  EXPECT_TRUE(r.out.size() > 13 && std::isdigit(static_cast<unsigned char>(r.out[13]))) << r.out;
}

}  // namespace
