// make-patcher with two folders, as the author runs it: the real binary, real
// folders in a temporary folder. The folder patcher it writes is the stub
// followed by the folder patch, which the patcher's own reader takes and its
// apply turns the original folder into the modified one; --list shows the
// tree and --extract its parts; each refusal names what is wrong and leaves
// no output behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "../folder/folder_tree.hpp"
#include "authoring_helpers.hpp"
#include "patch/bps_apply.hpp"
#include "patch/folder_apply.hpp"
#include "patch/folder_payload.hpp"
#include "tool_run.hpp"

using namespace authoring_test;
using testfiles::TempDir;
namespace fs = std::filesystem;

namespace {

// True when part occurs anywhere in text; every check of the tool's output is a substring match,
// so wording around the quoted fragment may change without breaking a test.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Turns bytes into a std::string so random content can serve as a file body in a foldertree::Tree
// and be compared with what the tool writes.
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An original folder and its modified one: a file changed in a nested
// folder, one added, one removed (its folder left empty), one the same.
struct Folders {
  TempDir dir;
  Bytes stub = fake_stub();
  // Both trees are kept as written, so tests can compare what the tool produces or extracts with
  // the exact contents expected.
  foldertree::Tree original, modified;

  Folders() {
    // A fixed seed makes the random bodies, and so the patch and its CRCs, the same on every run.
    std::mt19937 rng(26);
    const std::string game = text_of(random_bytes(rng, 40000));
    std::string fixed = game;
    // The overwrite keeps the length, but the 16-byte insertion at offset 30000 grows the file
    // from 40000 to 40016 bytes, the sizes the listing test expects. It also shifts everything
    // after it, which the binary patch must handle.
    fixed.replace(1000, 8, "patched!");
    fixed.insert(30000, "a few more bytes");
    // "removed by the patch" is 20 bytes, the removed size the listing shows. Removing the only
    // file in data/old leaves that folder empty on the modified side.
    original = {{"bin/game.exe", game}, {"data/old/gone.txt", "removed by the patch"}, {"readme.txt", "same"}};
    modified = {{"bin/game.exe", fixed}, {"data/new.pak", text_of(random_bytes(rng, 3000))}, {"readme.txt", "same"}};
    foldertree::make(dir.path / "orig", original);
    foldertree::make(dir.path / "mod", modified);
    // The stub sits beside the two folders because build passes relative names, resolved in dir.
    dir.file("stub.exe", stub);
  }

  // Passes the options every folder build needs. Tests add -o, --patch-out or other options
  // through more, so a case differs from a good build only in what it adds.
  ToolRun build(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--original-dir", "orig", "--modified-dir", "mod", "--anchor", "bin/game.exe",
                                     "--stub", "stub.exe", "--date", "2026-12-13"};
    args.insert(args.end(), more.begin(), more.end());
    return make_patcher(dir, args);
  }
};

// The folder patch after the stub in `patcher`, checked by the patcher's reader.
Bytes payload_of(const Bytes& patcher, std::size_t stub_size) { return Bytes(patcher.begin() + stub_size, patcher.end()); }

TEST(MakePatcherFolder, BuildsAPatcherWhoseApplyTurnsTheOriginalFolderIntoTheModifiedOne) {
  Folders f;
  const ToolRun run = f.build({"-o", "fix.exe", "--patch-out", "fix.pfd"});
  ASSERT_EQ(run.code, 0) << run.err;
  // Worked count: bin/game.exe changed, data/new.pak added and data/old/gone.txt removed make 3;
  // readme.txt matches byte for byte and is left out of the patch.
  EXPECT_TRUE(has(run.out, "compared: 3 files differ (1 changed, 1 added, 1 removed), 1 file the same (not carried)"))
      << run.out;
  EXPECT_TRUE(has(run.out, "the user picks \"bin/game.exe\" to name the folder")) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;

  const Bytes patcher = testfiles::read_file(f.dir.at("fix.exe"));
  // Guards the slice below, which needs the patcher to be longer than the stub.
  ASSERT_GT(patcher.size(), f.stub.size());
  // The stub is dated but otherwise as given; the folder patch follows it.
  const Bytes payload = payload_of(patcher, f.stub.size());
  // The payload inside the patcher and the separate --patch-out file must be the same bytes.
  EXPECT_EQ(payload, testfiles::read_file(f.dir.at("fix.pfd")));
  std::vector<patch::FolderEntry> entries;
  std::string anchor;
  // The patcher's own reader must accept the payload. It fills anchor, and entries is what the
  // measure and apply below consume.
  const patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries, &anchor);
  ASSERT_TRUE(outcome.ok()) << patch::folder_outcome_text(outcome, entries);
  EXPECT_EQ(anchor, "bin/game.exe");

  // The user's folder is a copy of the original: the apply makes it the modified one.
  const fs::path user = f.dir.path / "user";
  foldertree::make(user, f.original);
  // The user's folder is measured against the entries first, and apply_folder takes that measure
  // as input.
  const patch::FolderMeasure measure = patch::measure_folder(user.string(), entries);
  const patch::FolderApplyReport report = patch::apply_folder(user.string(), payload, entries, measure);
  ASSERT_EQ(report.result, patch::FolderApplyResult::done) << report.reason;
  // Comparing whole trees also checks that gone.txt is gone and that readme.txt, which the patch
  // does not carry, is still there.
  EXPECT_EQ(foldertree::read(user), foldertree::read(f.dir.path / "mod"));
}

TEST(MakePatcherFolder, ListShowsTheTreeAndADamagedPatchIsADefect) {
  Folders f;
  ASSERT_EQ(f.build({"-o", "fix.exe", "--patch-out", "fix.pfd"}).code, 0);
  // Listing reads the built patcher back and builds nothing.
  const ToolRun listed = make_patcher(f.dir, {"--list", "fix.exe"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  // The sizes 40000 -> 40016, 3000 and 20 follow from the Folders constructor. The CRC values come
  // from random bodies, so each fragment stops before them. The date line shows --date in the
  // tool's M/D/YYYY H:MM:SS form.
  const char* lines[] = {
      "3 files: 1 changed, 1 added, 1 removed; the user picks \"bin/game.exe\" to name the folder\n",
      "\n  bin/\n    game.exe  changed: 40000 bytes, CRC32 ",
      " -> 40016 bytes, CRC32 ",
      "\n  data/\n    new.pak  added: 3000 bytes, CRC32 ",
      "\n    old/\n      gone.txt  removed: 20 bytes, CRC32 ",
      "\ntotals: 1 changed, 1 added, 1 removed; BPS patches ",
      "\nsigned: no\n",
      "\ncreation date: 12/13/2026 0:00:00\n",
  };
  for (const char* line : lines) EXPECT_TRUE(has(listed.out, line)) << "missing: " << line << "\n" << listed.out;

  // The --patch-out file alone is taken as a patch with no stub, so there is no signing to report.
  const ToolRun plain = make_patcher(f.dir, {"--list", "fix.pfd"});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_TRUE(has(plain.out, "fix.pfd is a plain folder patch, not a patcher")) << plain.out;
  EXPECT_FALSE(has(plain.out, "signed:")) << plain.out;

  Bytes damaged = testfiles::read_file(f.dir.at("fix.exe"));
  // Flips one bit 40 bytes into the folder patch. The listing must catch it through a CRC and exit
  // with 1 instead of printing the tree.
  damaged[f.stub.size() + 40] ^= 0x10;
  f.dir.file("damaged.exe", damaged);
  const ToolRun defect = make_patcher(f.dir, {"--list", "damaged.exe"});
  EXPECT_EQ(defect.code, 1);
  EXPECT_TRUE(has(defect.out, "defect: ")) << defect.out;
  EXPECT_TRUE(has(defect.out, "CRC")) << defect.out;
}

// A file whose name's case alone changed ("Ґрунт.dat" to "ґрунт.dat") is one
// changed file, listed under the modified folder's name; one whose bytes are
// the same too ("Ÿ.txt" to "ÿ.txt") is not carried.
TEST(MakePatcherFolder, ANameWhoseCaseAloneChangedIsOneChangedFile) {
  Folders f;
  // make adds these files to the trees the constructor made, so the counts below still include the
  // first four files.
  foldertree::make(f.dir.path / "orig", {{"data/\xD2\x90.dat", "soil, first"}, {"\xC5\xB8.txt", "same"}});
  foldertree::make(f.dir.path / "mod", {{"data/\xD2\x91.dat", "soil, second"}, {"\xC3\xBF.txt", "same"}});
  const ToolRun run = f.build({"-o", "fix.exe"});
  ASSERT_EQ(run.code, 0) << run.err;
  // Worked count: game.exe and the .dat whose name's case changed are the 2 changed; new.pak is
  // added and gone.txt removed; readme.txt and the .txt whose case alone changed are the 2 the
  // same.
  EXPECT_TRUE(has(run.out, "compared: 4 files differ (2 changed, 1 added, 1 removed), 2 files the same (not carried)"))
      << run.out;
  const ToolRun listed = make_patcher(f.dir, {"--list", "fix.exe"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  // 11 bytes is the original "soil, first", listed under the modified folder's spelling of the
  // name.
  EXPECT_TRUE(has(listed.out, "\n    \xD2\x91.dat  changed: 11 bytes, CRC32 ")) << listed.out;
  EXPECT_FALSE(has(listed.out, "\xD2\x90.dat")) << listed.out;
  // A file with the same content is not carried, whatever the case of its name, so neither
  // spelling of it is listed.
  EXPECT_FALSE(has(listed.out, "\xC3\xBF.txt") || has(listed.out, "\xC5\xB8.txt")) << listed.out;
}

TEST(MakePatcherFolder, ExtractWritesThePartsIntoANewOrEmptyFolderOnly) {
  Folders f;
  ASSERT_EQ(f.build({"-o", "fix.exe"}).code, 0);
  f.dir.folder("empty");
  const ToolRun run = make_patcher(f.dir, {"--extract", "fix.exe", "-o", "empty"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(has(run.out, "wrote empty: 1 changed file's patch, 1 added file, 1 removed file listed")) << run.out;
  const foldertree::Tree parts = foldertree::read(f.dir.path / "empty");
  ASSERT_EQ(parts.size(), 7u);  // changed/ changed/bin/ the patch, added/ added/data/ the file, removed.txt
  EXPECT_EQ(parts.at("added/data/new.pak"), f.modified.at("data/new.pak"));
  // removed.txt holds the removed path followed by a newline.
  EXPECT_EQ(parts.at("removed.txt"), "data/old/gone.txt\n");
  const std::string& bps = parts.at("changed/bin/game.exe.bps");
  Bytes made;
  const Bytes game(f.original.at("bin/game.exe").begin(), f.original.at("bin/game.exe").end());
  // The extracted .bps, applied to the original game.exe, must rebuild the modified one, so the
  // extracted patch works on its own.
  ASSERT_TRUE(patch::apply_bps(Bytes(bps.begin(), bps.end()), game, made).ok());
  EXPECT_EQ(text_of(made), f.modified.at("bin/game.exe"));

  // A folder that holds anything, or a file, is not an output: left as it was.
  f.dir.folder("full");
  f.dir.file("full/mine.txt", std::string("the author's"));
  f.dir.file("afile", std::string("a file"));
  // "empty" is on this list because the first extract filled it; a second extract into it is
  // refused like the others.
  for (const char* out : {"full", "afile", "empty"}) {
    const ToolRun refused = make_patcher(f.dir, {"--extract", "fix.exe", "-o", out});
    EXPECT_EQ(refused.code, 1) << out;
    // Each refusal names its output in quotes.
    EXPECT_TRUE(has(refused.err, std::string("\"") + out + "\"")) << refused.err;
  }
  // The refused outputs keep their contents exactly.
  EXPECT_EQ(foldertree::read(f.dir.path / "full"), (foldertree::Tree{{"mine.txt", "the author's"}}));
  EXPECT_EQ(text_of(testfiles::read_file(f.dir.at("afile"))), "a file");
  // No partial output folder is left beside a refused one.
  EXPECT_FALSE(fs::exists(f.dir.path / "full.partial"));
}

TEST(MakePatcherFolder, ABuiltFolderPatcherIsReplacedByTheNextBuildAndRefusedAsAStub) {
  Folders f;
  ASSERT_EQ(f.build({"-o", "fix.exe", "--patch-out", "fix.pfd"}).code, 0);
  // A second build over the same outputs succeeds because fix.exe and fix.pfd now hold a patcher
  // and a patch, which an output may replace.
  const ToolRun again = f.build({"-o", "fix.exe", "--patch-out", "fix.pfd"});
  EXPECT_EQ(again.code, 0) << again.err;
  // The built patcher given as --stub already carries a folder patch signature, so it is refused
  // and other.exe is never written.
  const ToolRun as_stub = make_patcher(f.dir, {"--original-dir", "orig", "--modified-dir", "mod", "--anchor",
                                               "bin/game.exe", "--stub", "fix.exe", "-o", "other.exe"});
  EXPECT_EQ(as_stub.code, 1);
  EXPECT_TRUE(has(as_stub.err, "folder patch signature")) << as_stub.err;
  EXPECT_FALSE(fs::exists(f.dir.path / "other.exe"));
}

// Each mistake: its exit code, a word of its message, and no output written.
TEST(MakePatcherFolder, RefusalsNameTheirReasonAndWriteNothing) {
  // One refusal: its build options, files added beforehand, the expected exit code and a part of
  // the error text.
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after --original-dir orig --modified-dir mod
    foldertree::Tree extra;         // added to the modified folder first
    int code;
    const char* says;
  };
  // Exit code 2 marks misuse of the options, and 1 a problem in the folders or the anchor. The
  // cases with extra files add names Windows cannot hold (a reserved device name, a trailing dot,
  // a '?') or names that differ only in case, and the build must refuse each one by name.
  const Case cases[] = {
      {"no anchor", {"-o", "fix.exe"}, {}, 2, "--anchor NAME"},
      {"no output", {"--anchor", "bin/game.exe"}, {}, 2, "say where to write"},
      {"an added anchor", {"--anchor", "data/new.pak", "-o", "fix.exe"}, {}, 1, "the patch adds it"},
      {"a removed anchor", {"--anchor", "data/old/gone.txt", "-o", "fix.exe"}, {}, 1, "the patch removes it"},
      {"an anchor in neither", {"--anchor", "bin/none.exe", "-o", "fix.exe"}, {}, 1, "bin/none.exe"},
      {"an anchor that climbs", {"--anchor", "../x", "-o", "fix.exe"}, {}, 1, "\"../x\""},
      {"an output inside a folder", {"--anchor", "bin/game.exe", "-o", "mod/fix.exe"}, {}, 2, "inside the modified folder"},
      {"--no-check", {"--anchor", "bin/game.exe", "-o", "fix.exe", "--no-check"}, {}, 2, "a folder patch takes"},
      {"--format", {"--anchor", "bin/game.exe", "-o", "fix.exe", "--format", "ips"}, {}, 2, "a folder patch takes"},
      {"a reserved name", {"--anchor", "bin/game.exe", "-o", "fix.exe"}, {{"data/con.txt", "x"}}, 1, "data/con.txt"},
      {"a trailing dot", {"--anchor", "bin/game.exe", "-o", "fix.exe"}, {{"data/readme.", "x"}}, 1, "data/readme."},
      {"a forbidden character", {"--anchor", "bin/game.exe", "-o", "fix.exe"}, {{"data/a?b", "x"}}, 1, "data/a?b"},
      {"case twins", {"--anchor", "bin/game.exe", "-o", "fix.exe"}, {{"README.txt", "x"}}, 1, "README.txt"},
      {"Cyrillic twins", {"--anchor", "bin/game.exe", "-o", "fix.exe"},
       {{"data/\xD2\x90.dat", "1"}, {"data/\xD2\x91.dat", "2"}}, 1, "data/\xD2\x90.dat and data/\xD2\x91.dat"},
      {"fullwidth twins", {"--anchor", "bin/game.exe", "-o", "fix.exe"},
       {{"\xEF\xBC\xA1", "1"}, {"\xEF\xBD\x81", "2"}}, 1, "differ only in case"},
      {"an anchor of another case that is added", {"--anchor", "DATA/NEW.PAK", "-o", "fix.exe"}, {}, 1,
       "the patch adds it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets fresh folders, so extra files from one case never reach the next.
    Folders f;
    // Adding to "mod" before the build puts the offending names among the modified files.
    foldertree::make(f.dir.path / "mod", c.extra);
    std::vector<std::string> args = {"--original-dir", "orig", "--modified-dir", "mod", "--stub", "stub.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = make_patcher(f.dir, args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_TRUE(has(run.err, "make-patcher: error: ")) << run.err;
    EXPECT_TRUE(has(run.err, c.says)) << run.err;
    // Nothing goes to standard output when a build is refused.
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Neither the requested output nor a file inside the modified folder may exist; the second
    // check covers the case whose -o points there.
    EXPECT_FALSE(fs::exists(f.dir.path / "fix.exe"));
    EXPECT_FALSE(fs::exists(f.dir.path / "mod" / "fix.exe"));
  }
}

TEST(MakePatcherFolder, FoldersWithoutADifferenceOrALinkOutOfTheFolderAreRefused) {
  Folders f;
  // A copy identical to the original leaves nothing to patch, and the build refuses with exit code
  // 1.
  foldertree::make(f.dir.path / "copy", f.original);
  const ToolRun same = make_patcher(f.dir, {"--original-dir", "orig", "--modified-dir", "copy", "--anchor",
                                            "bin/game.exe", "--stub", "stub.exe", "-o", "fix.exe"});
  EXPECT_EQ(same.code, 1);
  EXPECT_FALSE(fs::exists(f.dir.path / "fix.exe"));

  // A symbolic link in the modified folder that points at stub.exe, outside the folder; the build
  // must refuse and name the link.
  fs::create_symlink(f.dir.path / "stub.exe", f.dir.path / "mod" / "outside.bin");
  const ToolRun link = f.build({"-o", "fix.exe"});
  EXPECT_EQ(link.code, 1);
  EXPECT_TRUE(has(link.err, "outside.bin")) << link.err;
  EXPECT_FALSE(fs::exists(f.dir.path / "fix.exe"));
}

}  // namespace
