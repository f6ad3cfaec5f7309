// make-patcher, through the real binary: what it may replace, that it checks
// every input before it makes anything and says what it made only once it is
// written, how its errors begin, the stub it names, and the kit's
// make-patcher that finds no stub beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "authoring_helpers.hpp"
#include "core/branding.hpp"
#include "core/make_patcher.hpp"
#include "patch/check_block.hpp"
#include "pe_fixture.hpp"
#include "tool_run.hpp"

using namespace authoring_test;
using testfiles::TempDir;
namespace fs = std::filesystem;

namespace {

// Substring test used for every output check, so only the quoted fragment is fixed.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A 24-bit BMP of width x height in one colour.
Bytes plain_bmp(int width, int height) {
  // Each row of a 24-bit BMP is padded to a multiple of 4 bytes. Width 400 gives 1200 bytes,
  // already aligned; width 3 gives 9, rounded up to 12.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  Bytes b{'B', 'M'};
  // File size: the 14-byte file header and the 40-byte info header make the 54 bytes before the
  // pixels.
  pe_fixture::add32(b, 54 + stride * height);
  pe_fixture::add32(b, 0);
  // Offset of the pixel data, right after both headers.
  pe_fixture::add32(b, 54);
  // Info header size 40, then width and height; a positive height means rows stored bottom-up.
  pe_fixture::add32(b, 40);
  pe_fixture::add32(b, width);
  pe_fixture::add32(b, height);
  pe_fixture::add16(b, 1);
  pe_fixture::add16(b, 24);
  // Compression (none), image size, the two resolutions and the two palette counts, all zero.
  for (int k = 0; k < 6; ++k) pe_fixture::add32(b, 0);
  // Every pixel byte is 0x80, so all three channels share one value.
  b.resize(54 + stride * height, 0x80);
  return b;
}

class MakePatcherOutputs : public ::testing::Test {
 protected:
  TempDir dir;
  Bytes original = Bytes(4000, 7), modified = original, stub = fake_stub();
  void SetUp() override {
    // Changes bytes 5, 105, 205 and 305. The build line test expects this to give a patch of 4
    // records.
    for (int k = 0; k < 4; ++k) modified[100 * k + 5] = 9;
    dir.file("a.bin", original);
    dir.file("b.bin", modified);
    dir.file("stub.exe", stub);
  }
  // Runs the real binary with dir as its working folder.
  ToolRun run(const std::vector<std::string>& args) { return make_patcher(dir, args); }
  Bytes file(const std::string& name) { return testfiles::read_file(dir.at(name)); }
  // A patcher made from the pair, and its patch.
  void make_patcher_and_patch() {
    // An ASSERT inside this void helper returns only from the helper, but the failure is still
    // recorded for the calling test.
    ASSERT_EQ(run({"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "fix.exe",
                   "--ips-out", "fix.ips"}).code, 0);
  }
};

// ---- An output replaces only a patcher or a patch ----

TEST_F(MakePatcherOutputs, AnOutputReplacesOnlyAPatcherOrAPatch) {
  make_patcher_and_patch();
  std::mt19937 rng(11);
  const Bytes game = random_bytes(rng, 1 << 20, 200);  // values 0..199: no "PATCH"
  // A patcher whose signature lies across the first 64 KiB the check reads.
  Bytes big_patcher = random_bytes(rng, 65536 - 6, 200);
  // Four zero bytes, then PATCH and the EOF marker: a patch with no records.
  const Bytes tail = testfiles::bytes(std::string("\0\0\0\0PATCHEOF", 12));
  Bytes one_record = testfiles::bytes("PATCH");
  // Offset 1, length 1, the byte 'x', then EOF: a well-formed IPS patch of one record.
  one_record.insert(one_record.end(), {0, 0, 1, 0, 1, 'x', 'E', 'O', 'F'});
  big_patcher.insert(big_patcher.end(), tail.begin(), tail.end());
  struct Case {
    const char* name;
    Bytes there;  // what the output's file holds before
    std::vector<std::string> args;
    bool replaced;
  };
  // The false cases start with something that is neither a patcher nor a patch, including an empty
  // file and a stub with no patch after it. The true cases start with a patcher or a patch, which
  // the output may replace.
  const std::vector<Case> cases = {
      {"--extract over the author's original", game, {"--extract", "fix.exe", "-o", "out"}, false},
      {"-o over a text", testfiles::bytes("notes"), {"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "out"}, false},
      {"-o over a stub that holds no patch", stub, {"stub.exe", "fix.ips", "-o", "out"}, false},
      {"--ips-out over an empty file", {}, {"--original", "a.bin", "--modified", "b.bin", "--ips-out", "out"}, false},
      {"-o over an older patcher", file("fix.exe"), {"stub.exe", "fix.ips", "-o", "out"}, true},
      {"--extract over a patch", testfiles::bytes("PATCHEOF"), {"--extract", "fix.exe", "-o", "out"}, true},
      {"--ips-out over a patch", one_record, {"--original", "a.bin", "--modified", "b.bin", "--ips-out", "out"}, true},
      {"-o over a patcher found past 64 KiB", big_patcher, {"stub.exe", "fix.ips", "-o", "out"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewrites out before each case, since an earlier case may have replaced it.
    dir.file("out", c.there);
    ToolRun r = run(c.args);
    if (c.replaced) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_NE(file("out"), c.there);
    } else {
      // The refusal is a usage error, code 2, raised before anything is written.
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_EQ(r.err.rfind("make-patcher: error: ", 0), 0u) << r.err;
      EXPECT_TRUE(has(r.err, "\"out\" is there already and is neither a patcher nor a patch")) << r.err;
      EXPECT_TRUE(has(r.err, "--force")) << r.err;
      EXPECT_EQ(r.out, "");
      // The refused output keeps its bytes.
      EXPECT_EQ(file("out"), c.there);
      // ... and with --force it is replaced.
      std::vector<std::string> forced = c.args;
      forced.push_back("--force");
      // --force overrides the content check, so the same command now replaces the file.
      r = run(forced);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_NE(file("out"), c.there);
    }
    // No other file, such as a temporary one, is left in the folder.
    EXPECT_TRUE(only_expected_files(dir, {"a.bin", "b.bin", "stub.exe", "fix.exe", "fix.ips", "out"}));
  }
}

TEST_F(MakePatcherOutputs, ForceNeverLetsAnOutputReplaceAnInputOrAFolder) {
  make_patcher_and_patch();
  fs::create_directory(dir.path / "folder");
  // --ips-out names an input, and even --force must not let the output destroy it.
  ToolRun r = run({"--original", "a.bin", "--modified", "b.bin", "--ips-out", "a.bin", "--force"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.err, "writing it would destroy an input")) << r.err;
  EXPECT_EQ(file("a.bin"), original);
  // A folder as the output is refused even with --force.
  r = run({"--extract", "fix.exe", "-o", "folder", "--force"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.err, "the output \"folder\" is a folder")) << r.err;
  // A device is written to, never replaced.
  r = run({"--extract", "fix.exe", "-o", "/dev/null"});
  EXPECT_EQ(r.code, 0) << r.err;
}

// ---- Every input checked first; what was made said once it is written ----

TEST_F(MakePatcherOutputs, ABadInputStopsTheBuildBeforeAnythingIsMadeOrSaid) {
  dir.file("bad.bmp", testfiles::bytes("not a picture"));
  dir.file("bad.ico", testfiles::bytes("not an icon"));
  // The module's header text with nothing after it.
  dir.file("bad.xm", testfiles::bytes("Extended Module: but nothing more"));
  // Dropping the stub's last byte means it no longer ends in four zero bytes.
  dir.file("unpadded.exe", Bytes(stub.begin(), stub.end() - 1));
  // The tool refuses this strings file; the case checks only that the error names the file.
  dir.file("bad-strings.txt", testfiles::bytes("button.about = Info\n"));
  // A stub with a resource section to brand.
  dir.file("small.exe", pe_fixture::tiny_pe());
  struct Case {
    std::vector<std::string> extra;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--stub", "unpadded.exe"}, "\"unpadded.exe\": "},
      {{"--stub", "small.exe", "--picture", "bad.bmp"}, "the picture \"bad.bmp\": not a BMP file"},
      {{"--stub", "small.exe", "--icon", "bad.ico"}, "the icon \"bad.ico\": not an .ico file"},
      {{"--stub", "small.exe", "--music", "bad.xm"}, "the music \"bad.xm\""},
      {{"--stub", "small.exe", "--strings", "bad-strings.txt"}, "the strings file \"bad-strings.txt\""},
      {{"--stub", "nothere.exe"}, "cannot read the stub \"nothere.exe\""},
  };
  for (const Case& c : cases) {
    // The last argument, the input that should be refused, labels each case.
    SCOPED_TRACE(c.extra.back());
    std::vector<std::string> args = {"--original", "a.bin", "--modified", "b.bin", "-o", "fix.exe", "--ips-out", "fix.ips"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ToolRun r = run(args);
    // A bad input file is exit code 1.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("make-patcher: error: ", 0), 0u) << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    // Standard output must stay empty, because nothing is reported before all inputs pass.
    EXPECT_EQ(r.out, "") << "said before it failed";
    // Neither output is created, neither the patcher nor the patch.
    EXPECT_FALSE(fs::exists(dir.at("fix.exe")));
    EXPECT_FALSE(fs::exists(dir.at("fix.ips")));
  }
}

// ---- The messages ----

TEST_F(MakePatcherOutputs, EveryErrorBeginsTheSameWay) {
  // Each entry is a usage mistake: an unknown option, a missing value, too few arguments, a
  // listing without its file, or option values the tool does not accept.
  const std::vector<std::vector<std::string>> mistakes = {
      {"--frobnicate"}, {"-o"}, {"stub.exe", "-o", "x.exe"}, {"--original", "a.bin"}, {"--list"},
      {"--strings-template", "-o", "x"}, {"--date", "yesterday", "stub.exe", "p.ips", "-o", "x.exe"},
      {"--language", "de", "stub.exe", "p.ips", "-o", "x.exe"},
  };
  for (const auto& args : mistakes) {
    SCOPED_TRACE(args.front());
    ToolRun r = run(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("make-patcher: error: ", 0), 0u) << r.err;
    // Every usage error ends with a line that points to --help.
    EXPECT_TRUE(has(r.err, "\n(make-patcher --help shows every option)\n")) << r.err;
  }
}

TEST_F(MakePatcherOutputs, TheBuildLineNamesTheStubAndCountsThePatchAsTheListDoes) {
  ToolRun r = run({"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "fix.exe",
                   "--ips-out", "fix.ips", "--date", "2020-01-02"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The record count is known, but the byte count is taken from the written patch.
  const std::size_t patch_size = file("fix.ips").size();
  const std::string patch = "patch " + std::to_string(patch_size) + " bytes (4 records)";
  // The build line adds the stub's own size, the patch and the fixed-size check data, and shows
  // --date in the tool's M/D/YYYY H:MM:SS form.
  EXPECT_TRUE(has(r.out, "wrote fix.exe: stub \"stub.exe\" (" + std::to_string(stub.size()) + " bytes) + " + patch +
                             " + check data (" + std::to_string(patch::CHECK_BLOCK_SIZE) + " bytes), creation date 1/2/2020 0:00:00\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "created patch: " + std::to_string(patch_size) + " bytes, 4 records\n")) << r.out;
  // fake_stub is not branded, so no branding line appears.
  EXPECT_FALSE(has(r.out, "branded")) << r.out;
  // --list counts the same bytes, and says what comes after them.
  r = run({"--list", "fix.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The patch begins right at the stub's size, so dating the stub did not change its length.
  EXPECT_TRUE(has(r.out, "patch: " + std::to_string(patch_size) + " bytes at offset " + std::to_string(stub.size()))) << r.out;
  EXPECT_TRUE(has(r.out, ", then check data (" + std::to_string(patch::CHECK_BLOCK_SIZE) + " bytes)\n")) << r.out;
  r = run({"--list", "fix.ips"});
  // EOF is the last 3 bytes of the written patch, so the marker sits at its size minus 3.
  EXPECT_TRUE(has(r.out, "patch: " + std::to_string(patch_size) + " bytes at offset 0, end marker at offset " +
                             std::to_string(patch_size - 3) + "\n"))
      << r.out;
}

// ---- The stub: only --stub or the one beside make-patcher ----

TEST_F(MakePatcherOutputs, AMakePatcherOutsideItsBuildFolderTakesOnlyTheStubBesideIt) {
  // The kit's make-patcher: the same program in a folder of its own.
  TempDir kit("kit");
  // A copy of the built binary in a folder of its own has no patcher.exe beside it.
  fs::copy_file(MAKE_PATCHER_EXE, kit.path / "make-patcher");
  const std::string copy = (kit.path / "make-patcher").string();
  const std::vector<std::string> args = {"--original", "a.bin", "--modified", "b.bin", "-o", "fix.exe"};
  // The third argument runs that copy instead of the built binary.
  ToolRun r = make_patcher(dir, args, copy);
  // A missing default stub is a usage error, code 2, and the message gives the full path that was
  // looked for.
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_TRUE(has(r.err, "make-patcher: error: no patcher stub found: there is no patcher.exe beside make-patcher (" +
                             (kit.path / "patcher.exe").string() + "): give one with --stub"))
      << r.err;
  EXPECT_FALSE(fs::exists(dir.at("fix.exe")));

  // With patcher.exe beside the copy, the same command succeeds and names that stub by its full
  // path.
  kit.file("patcher.exe", stub);
  r = make_patcher(dir, args, copy);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "wrote fix.exe: stub \"" + (kit.path / "patcher.exe").string() + "\"")) << r.out;
  // --stub wins over the one beside it.
  std::vector<std::string> named = args;
  named.insert(named.end(), {"--stub", "stub.exe"});
  r = make_patcher(dir, named, copy);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "wrote fix.exe: stub \"stub.exe\"")) << r.out;
}

// ---- Branding said as it was done ----

class MakePatcherBranding : public MakePatcherOutputs {
 protected:
  void SetUp() override {
    // The base SetUp writes the pair and a fake stub first; stub.exe is then replaced.
    MakePatcherOutputs::SetUp();
    dir.file("stub.exe", pe_fixture::tiny_pe());  // a resource section to brand
  }
};

TEST_F(MakePatcherBranding, APictureLargerThanTheWindowIsScaledDownAndSaidSo) {
  struct Case {
    int width, height;
    const char* said;  // nothing: nothing said
  };
  // The window is 320 x 224. 640 x 448 halves exactly to it. 400 x 300 scales by 224/300 to 298.67
  // wide, said as 299, and is centred on black. 200 x 100 already fits, so nothing is said.
  const Case cases[] = {
      {640, 448, "branded: the picture \"title.bmp\" (640 x 448) is scaled down to the window's 320 x 224 by area averaging\n"},
      {400, 300, "branded: the picture \"title.bmp\" (400 x 300) is scaled down to 299 x 224 by area averaging and centred "
                 "on black in the window's 320 x 224\n"},
      {200, 100, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    dir.file("title.bmp", plain_bmp(c.width, c.height));
    ToolRun r = run({"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "fix.exe", "--force",
                     "--picture", "title.bmp"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(has(r.out, "is scaled down"), c.said != nullptr) << r.out;
    if (c.said) {
      EXPECT_TRUE(has(r.out, c.said)) << r.out;
    }
    r = run({"--list", "fix.exe"});
    // The listing shows a 320 x 224 picture in every case.
    EXPECT_TRUE(has(r.out, "picture: 320 x 224, 24-bit")) << r.out;
  }
}

TEST_F(MakePatcherBranding, TheStubsGrowthIsSaidOnlyWhenItGrew) {
  dir.file("title.bmp", plain_bmp(320, 224));
  ToolRun r = run({"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "fix.exe",
                   "--picture", "title.bmp"});
  ASSERT_EQ(r.code, 0) << r.err;
  // A 320 x 224 picture needs no scaling but still enlarges tiny_pe, and the build reports the new
  // size.
  EXPECT_TRUE(has(r.out, "branded: the stub grew from " + std::to_string(pe_fixture::tiny_pe().size()) + " to ")) << r.out;
  // A stub that carries the picture already, given it again, keeps its size.
  authoring::Branding picture;
  picture.picture = authoring::BrandingFile{"title.bmp", file("title.bmp")};
  // The stub is branded with the same picture beforehand, through the library rather than the
  // binary.
  dir.file("branded.exe", authoring::brand_stub(pe_fixture::tiny_pe(), picture));
  r = run({"--original", "a.bin", "--modified", "b.bin", "--stub", "branded.exe", "-o", "again.exe",
           "--picture", "title.bmp"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Branding it again with the same picture leaves its size unchanged, so neither "grew" nor
  // "shrank" is said.
  EXPECT_FALSE(has(r.out, "grew")) << r.out;
  EXPECT_FALSE(has(r.out, "shrank")) << r.out;
  EXPECT_TRUE(has(r.out, "wrote again.exe: stub \"branded.exe\" (" + std::to_string(file("branded.exe").size()) + " bytes)"))
      << r.out;
}

TEST_F(MakePatcherBranding, AnInformationTextWithLettersTheFontLacksIsWarnedAbout) {
  struct Case {
    const char* what;
    Bytes text;
    const char* warning;  // nothing: no warning
  };
  // Only the first case warns, naming ü with its code point. The UTF-8 text with a byte order
  // mark, the Windows-1251 bytes and accents placed after the first NUL byte draw no warning.
  const Case cases[] = {
      {"UTF-8 with accents", testfiles::bytes("Grüße aus Köln\r\n"), "the text \"info.txt\" has \"ü\" (U+00FC), which the window's font does not have"},
      {"UTF-8 with a mark, Cyrillic", testfiles::bytes("\xEF\xBB\xBFПривет\r\n"), nullptr},
      {"Windows-1251", {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, '\r', '\n'}, nullptr},
      {"accents after the first NUL byte", testfiles::bytes(std::string("Hi\0Grüße", 10)), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.file("info.txt", c.text);
    ToolRun r = run({"--original", "a.bin", "--modified", "b.bin", "--stub", "stub.exe", "-o", "fix.exe", "--text", "info.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    if (c.warning) {
      EXPECT_TRUE(has(r.err, std::string("make-patcher: warning: ") + c.warning)) << r.err;
    } else {
      // No message may mention the font at all.
      EXPECT_FALSE(has(r.err, "font")) << r.err;
    }
  }
}

}  // namespace
