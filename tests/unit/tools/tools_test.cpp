// xm-render, xm-info and make-xm as an author runs them: the real binaries
// on modules that make-xm writes in a temporary folder. Each case is a
// command, its exit code, what it says and the files it leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_files.hpp"
#include "tool_run.hpp"

namespace {

using testfiles::Bytes;
using testfiles::TempDir;
using tooltest::files_in;
using tooltest::run_tool;
using tooltest::ToolRun;
namespace fs = std::filesystem;

const std::string XM_RENDER = XM_RENDER_EXE, XM_INFO = XM_INFO_EXE, MAKE_XM = MAKE_XM_EXE;

// One channel, one instrument of one short looping sample. Its layout:
// header 0..335 (60 + header size 276), pattern 0 at 336 (9 + 6 bytes),
// instrument 1 at 351 (263 bytes), its sample header at 614 and the sample's
// 64 bytes at 654..717.
const char SONG[] = R"(channels 1
pattern 0 rows=4
C-4 01 .. ...
instrument 1
sample wave=square length=64 period=16 loop=forward
)";

// Writes `description` and makes `name` from it with make-xm.
void make_module(const TempDir& dir, const std::string& name, const std::string& description) {
  dir.file(name + ".txt", testfiles::bytes(description));
  const ToolRun r = run_tool(dir, MAKE_XM, {name + ".txt", name});
  ASSERT_EQ(r.code, 0) << r.err;
  fs::remove(dir.at(name + ".txt"));
}

struct Wav {
  std::uint32_t frames = 0;       // from the data chunk's size
  std::size_t file_bytes = 0;
  std::vector<std::int16_t> values;  // left, right, ...
};

Wav read_wav(const std::string& path) {
  const Bytes bytes = testfiles::read_file(path);
  Wav wav;
  wav.file_bytes = bytes.size();
  if (bytes.size() < 44) return wav;
  const std::uint32_t data = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<std::uint32_t>(bytes[43]) << 24;
  wav.frames = data / 4;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    wav.values.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
  return wav;
}

bool silent(const Wav& wav, std::size_t first_frame, std::size_t end_frame) {
  for (std::size_t i = 2 * first_frame; i < 2 * end_frame && i < wav.values.size(); ++i)
    if (wav.values[i] != 0) return false;
  return true;
}

struct CommandCase {
  const std::string* tool;
  std::vector<std::string> args;
  int code;
  const char* says;  // found on standard output for exit code 0, on standard error otherwise
};

TEST(ToolCommandLines, HelpVersionAndMistakes) {
  TempDir dir;
  make_module(dir, "song.xm", SONG);
  dir.file("song.txt", testfiles::bytes(SONG));
  dir.file("bad.txt", testfiles::bytes("channels 1\nbogus 1\n"));
  make_module(dir, "rejected.xm", std::string(SONG) + "song_length 0\n");
  dir.file("old.wav", testfiles::bytes("an earlier render"));
  fs::create_directory(dir.path / "folder");
  const std::vector<std::string> inputs = files_in(dir);
  const std::vector<CommandCase> cases = {
      {&XM_RENDER, {"--help"}, 0, "Usage:\n  xm-render [--seconds N] [--volume V] MODULE.xm OUTPUT.wav\n"},
      {&XM_INFO, {"--help"}, 0, "Usage:\n  xm-info FILE...\n"},
      {&MAKE_XM, {"-h"}, 0, "Usage:\n  make-xm DESCRIPTION.txt OUTPUT.xm\n"},
      {&XM_RENDER, {"--version"}, 0, "xm-render 1.0.2\n"},
      {&XM_INFO, {"--version"}, 0, "xm-info 1.0.2\n"},
      {&MAKE_XM, {"--version"}, 0, "make-xm 1.0.2\n"},
      {&XM_RENDER, {}, 2, "xm-render: give MODULE.xm and OUTPUT.wav\n(xm-render --help shows every option)\n"},
      {&XM_INFO, {}, 2, "xm-info: give one or more XM files\n"},
      {&MAKE_XM, {"song.txt"}, 2, "make-xm: give DESCRIPTION.txt and OUTPUT.xm\n"},
      {&XM_RENDER, {"--frobnicate", "song.xm", "out.wav"}, 2, "unknown option --frobnicate"},
      {&XM_INFO, {"--version=2"}, 2, "--version takes no value"},
      {&XM_RENDER, {"song.xm", "out.wav", "--seconds"}, 2, "--seconds needs a value"},
      {&XM_RENDER, {"--seconds=0", "song.xm", "out.wav"}, 2, "--seconds takes a whole number from 1 to 22369, not \"0\""},
      {&XM_RENDER, {"--seconds", "22370", "song.xm", "out.wav"}, 2, "not \"22370\""},
      {&XM_RENDER, {"--seconds=2s", "song.xm", "out.wav"}, 2, "not \"2s\""},
      {&XM_RENDER, {"--seconds=1", "--seconds=2", "song.xm", "out.wav"}, 2, "--seconds given twice"},
      {&XM_RENDER, {"--volume=-1", "song.xm", "out.wav"}, 2, "--volume takes a whole number from 0 up, not \"-1\""},
      {&XM_RENDER, {"--info", "song.xm", "out.wav"}, 2, "--info takes one MODULE.xm"},
      {&XM_RENDER, {"song.xm", "./song.xm"}, 2, "OUTPUT.wav \"./song.xm\" is the module itself"},
      {&MAKE_XM, {"song.txt", "song.txt"}, 2, "OUTPUT.xm \"song.txt\" is the description itself"},
      {&XM_RENDER, {"missing.xm", "out.wav"}, 1, "xm-render: missing.xm: File not found\n"},
      {&XM_INFO, {"missing.xm"}, 1, "xm-info: missing.xm: File not found\n"},
      {&MAKE_XM, {"bad.txt", "out.xm"}, 1, "make-xm: bad.txt: line 2: unknown statement 'bogus'"},
      {&XM_RENDER, {"song.xm", "no/such/folder/out.wav"}, 1, "xm-render: no/such/folder/out.wav: cannot be written\n"},
      {&XM_RENDER, {"song.xm", "folder"}, 1, "xm-render: folder: cannot be written\n"},
      {&MAKE_XM, {"song.txt", "folder"}, 1, "make-xm: folder: cannot be written\n"},
      {&XM_RENDER, {"rejected.xm", "old.wav"}, 1, "xm-render: rejected.xm: rejected by the loader"},
  };
  const Bytes song = testfiles::read_file(dir.at("song.xm"));
  for (const CommandCase& c : cases) {
    std::string command = fs::path(*c.tool).filename();
    for (const std::string& a : c.args) command += " " + a;
    SCOPED_TRACE(command);
    const ToolRun r = run_tool(dir, *c.tool, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    if (c.code == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(files_in(dir), inputs);
    EXPECT_EQ(testfiles::read_file(dir.at("song.xm")), song);
    EXPECT_EQ(testfiles::read_file(dir.at("old.wav")), testfiles::bytes("an earlier render"));
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
  }
}

TEST(ToolCommandLines, EqualsFormReadsAsTheSeparateValue) {
  TempDir dir;
  make_module(dir, "song.xm", SONG);
  ASSERT_EQ(run_tool(dir, XM_RENDER, {"--seconds=1", "--volume=40", "song.xm", "a.wav"}).code, 0);
  ASSERT_EQ(run_tool(dir, XM_RENDER, {"--seconds", "1", "--volume", "40", "song.xm", "b.wav"}).code, 0);
  // One second, rounded up to whole blocks of 1024 frames: 47 blocks.
  EXPECT_EQ(read_wav(dir.at("a.wav")).frames, 47u * 1024);
  EXPECT_EQ(testfiles::read_file(dir.at("a.wav")), testfiles::read_file(dir.at("b.wav")));
  // The quieter volume gives other values than full volume.
  ASSERT_EQ(run_tool(dir, XM_RENDER, {"--seconds=1", "song.xm", "c.wav"}).code, 0);
  EXPECT_NE(testfiles::read_file(dir.at("a.wav")), testfiles::read_file(dir.at("c.wav")));
}

// One pass ends where the looping player goes round, on the exact frame: a
// tick at 125 BPM is 960 frames.
struct PassCase {
  const char* name;
  const char* description;
  std::uint32_t frames;
};

TEST(XmRenderOnePass, EndsWhereThePlayerGoesRound) {
  const char* instrument = "instrument 1\nsample wave=square length=64 period=16 loop=forward\n";
  const std::vector<PassCase> cases = {
      // The last row plays all its six ticks: 4 rows x 6 ticks.
      {"note on the last row", "channels 1\npattern 0 rows=4\n3: C-4 01 .. ...\n", 4 * 6 * 960},
      {"sixteen rows", "channels 1\npattern 0 rows=16\nC-4 01 .. ...\n", 16 * 6 * 960},
      // Both orders, then the wrap to the restart position ends the pass.
      {"restart position", "channels 1\nrestart 1\norders 0 1\npattern 0 rows=2\nC-4 01 .. ...\npattern 1 rows=3\n",
       5 * 6 * 960},
      // B00 on row 2 goes back to row 0: rows 3 and on never play.
      {"jump back", "channels 1\npattern 0 rows=8\nC-4 01 .. ...\n2: ... .. .. B00\n", 3 * 6 * 960},
      // D01 goes to row 1 of the next order; from the last order that is
      // order 0, whose row 1 has played.
      {"break at the last order", "channels 1\norders 0 1\npattern 0 rows=3\nC-4 01 .. ...\npattern 1 rows=4\n1: ... .. .. D01\n",
       5 * 6 * 960},
      // A pattern loop goes back within the pass: rows 0-1 twice, then 2.
      {"pattern loop", "channels 1\npattern 0 rows=3\nC-4 01 .. E60\n1: ... .. .. E61\n", 5 * 6 * 960},
      // F03 halves the ticks of rows 2 and 3; FFA (250 BPM) halves the tick.
      {"speed change", "channels 1\npattern 0 rows=4\nC-4 01 .. ...\n2: ... .. .. F03\n", (12 + 6) * 960},
      {"tempo change", "channels 1\npattern 0 rows=4\nC-4 01 .. ...\n2: ... .. .. FFA\n", 12 * 960 + 12 * 480},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_module(dir, "song.xm", std::string(c.description) + instrument);
    const ToolRun r = run_tool(dir, XM_RENDER, {"song.xm", "pass.wav"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Wav wav = read_wav(dir.at("pass.wav"));
    EXPECT_EQ(wav.frames, c.frames);
    EXPECT_EQ(wav.file_bytes, 44 + std::size_t{c.frames} * 4);
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"pass.wav", "song.xm"}));
  }
}

TEST(XmRenderOnePass, TheLastRowIsHeardInFull) {
  TempDir dir;
  make_module(dir, "song.xm", "channels 1\npattern 0 rows=4\n3: C-4 01 .. ...\n"
                              "instrument 1\nsample wave=square length=64 period=16 loop=forward\n");
  ASSERT_EQ(run_tool(dir, XM_RENDER, {"song.xm", "pass.wav"}).code, 0);
  const Wav wav = read_wav(dir.at("pass.wav"));
  ASSERT_EQ(wav.frames, 23040u);
  // Three rows of silence, then the note until the last frame.
  EXPECT_TRUE(silent(wav, 0, 3 * 5760));
  EXPECT_FALSE(silent(wav, 3 * 5760, 3 * 5760 + 960));
  EXPECT_FALSE(silent(wav, 23040 - 960, 23040));
}

// The pattern header's length field below its nine bytes: the pattern data
// still follows the nine bytes, and the instrument after it keeps its sample.
TEST(PatternHeaderLength, ShortLengthsKeepTheModuleInPlace) {
  for (const std::uint32_t length : {0u, 5u, 9u, 12u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    char field[40];
    std::snprintf(field, sizeof field, "poke 336 %02X000000\n", length);
    make_module(dir, "song.xm", "channels 1\npattern 0 rows=4 header_length=" + std::to_string(std::max(length, 9u)) +
                                    "\nC-4 01 .. ...\ninstrument 1\n"
                                    "sample wave=square length=64 period=16 loop=forward\n" + field);
    const ToolRun info = run_tool(dir, XM_INFO, {"song.xm"});
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find("Pattern   0: 4 rows, 6 packed bytes\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Samples:     1\n"), std::string::npos) << info.out;
    ASSERT_EQ(run_tool(dir, XM_RENDER, {"song.xm", "pass.wav"}).code, 0);
    const Wav wav = read_wav(dir.at("pass.wav"));
    EXPECT_EQ(wav.frames, 4u * 6 * 960);
    EXPECT_FALSE(silent(wav, 0, wav.frames));
  }
}

// A module cut short loads, with zeros for what is missing: xm-info fails on
// it and xm-render warns and renders. A module the loader rejects fails in
// both, naming the field. Offsets: see SONG.
struct ProblemCase {
  const char* name;
  const char* change;  // make-xm statements added to SONG
  bool rejected;
  const char* says;
};

TEST(ModuleProblems, ToolsSayWhatIsMissingOrWrong) {
  const std::vector<ProblemCase> cases = {
      {"first 200 bytes", "truncate 200", false,
       "cut short: header at offset 0: 336 bytes declared (60 + header size 276), 200 present"},
      {"inside the pattern", "truncate 348", false,
       "cut short: pattern 0 at offset 336: 15 bytes declared (header 9 + packed data 6), 12 present"},
      {"inside the instrument", "truncate 400", false,
       "cut short: instrument 1 header at offset 351: 263 bytes declared, 49 present"},
      {"inside the sample data", "truncate 680", false,
       "cut short: instrument 1 sample 0 data at offset 654: 64 bytes declared, 26 present"},
      {"song length 0", "song_length 0", true,
       "rejected by the loader: song length (header offset 64) is 0; must be 1 to 256"},
      {"65 channels", "channel_field 65", true,
       "rejected by the loader: channel count (header offset 68, low byte) is 65; must be 1 to 64"},
      {"no patterns", "pattern_count 0", true, "rejected by the loader: pattern count (header offset 70) is 0; must not be 0"},
      {"17 samples", "poke 378 11", true,
       "rejected by the loader: instrument 1 at offset 351: sample count 17 (offset 378); at most 16"},
      {"sample header of 41 bytes", "poke 380 29", true,
       "rejected by the loader: instrument 1 at offset 351: sample header size 41 (offset 380); at most 40"},
      {"sample too long", "poke 614 00004000", true,
       "rejected by the loader: instrument 1 sample 0 header at offset 614: length 4194304 samples; at most 4194303"},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_module(dir, "song.xm", std::string(SONG) + c.change + "\n");
    const ToolRun info = run_tool(dir, XM_INFO, {"song.xm"});
    EXPECT_EQ(info.code, 1);
    EXPECT_EQ(info.err, std::string("xm-info: song.xm: ") + c.says +
                            (c.rejected ? "\n" : "; the player reads zeros for the missing bytes\n"));
    // A module cut short is still summarised; a rejected one is not.
    EXPECT_EQ(info.out.find("Title:") == 0, !c.rejected) << info.out;
    const ToolRun render = run_tool(dir, XM_RENDER, {"song.xm", "out.wav"});
    EXPECT_EQ(render.code, c.rejected ? 1 : 0);
    EXPECT_NE(render.err.find(std::string("xm-render: song.xm: ") + (c.rejected ? "" : "warning: ") + c.says),
              std::string::npos)
        << render.err;
    const std::vector<std::string> left = c.rejected ? std::vector<std::string>{"song.xm"}
                                                     : std::vector<std::string>{"out.wav", "song.xm"};
    EXPECT_EQ(files_in(dir), left);
  }
}

// Every module of the corpus is whole: xm-info passes them all in silence.
TEST(ModuleProblems, CorpusModulesAreWhole) {
  const fs::path corpus = fs::path(PATCHER_SHARED_DIR) / "xm-corpus";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no XM corpus at " << corpus;
  TempDir dir;
  std::vector<std::string> modules;
  for (const char* folder : {"songs", "tests"})
    for (const auto& entry : fs::directory_iterator(corpus / folder))
      if (entry.path().extension() == ".xm") modules.push_back(entry.path().string());
  ASSERT_EQ(modules.size(), 29u) << "the corpus's MANIFEST lists 29 modules";
  const ToolRun r = run_tool(dir, XM_INFO, modules);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
