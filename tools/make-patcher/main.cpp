// make-patcher: builds a self-applying patcher from the patcher stub and an
// IPS or BPS patch, or creates the patch from an original and a modified
// file or from two folders; lists and extracts the patch inside a patcher.
// See --help.
//
// The command line only: every option declared once (OPTIONS: its help, its
// value, the modes that take it), the mode chosen, what the mode needs
// checked, and one call into the tool's core (core/patcher_build.hpp).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "core/author_files.hpp"
#include "core/branding_options.hpp"
#include "core/folder_build.hpp"
#include "core/patcher_build.hpp"
#include "platform/files.hpp"
#include "texts/languages.hpp"

namespace fs = std::filesystem;
using authoring::ToolError;
using authoring::UsageError;

namespace {

// The kinds of work, one bit each: an option names the modes that take it.
enum Mode : unsigned {
  // The modes are distinct powers of two, so an option's mode set is an OR of them and a test is
  // one AND. PAIR makes the patch from two files and builds the patcher from it, and it may also
  // write the patch.
  PAIR = 1,           // --original A --modified B -o OUT.exe (and --ips-out or --patch-out)
  PATCH_ONLY = 2,     // --original A --modified B --ips-out PATCH.ips (or --patch-out), no patcher
  FROM_PATCH = 4,     // STUB PATCH.ips|PATCH.bps -o OUT.exe
  LIST = 8,           // --list FILE
  EXTRACT = 16,       // --extract FILE -o PATCH
  TEMPLATE = 32,      // --strings-template
  FOLDERS = 64,       // --original-dir A --modified-dir B --anchor NAME -o OUT.exe (and/or --patch-out)
};
// Both ways of making a one-file patcher. The options that take ONE_FILE (--original, --modified,
// --no-check) mean the same whether the patch is made here or given as an operand.
constexpr unsigned ONE_FILE = PAIR | FROM_PATCH;
// Every mode that writes a patcher program, folder builds included. -o, --date and the branding
// options take this set.
constexpr unsigned BUILDING = ONE_FILE | FOLDERS;
// Every bit is set, so --help and --version are never outside whichever mode is tested.
constexpr unsigned ANY_MODE = ~0u;

// The parts of --help the options are listed in.
enum Group : unsigned { MAIN_OPTIONS = 0, BRANDING_OPTIONS = 1 };

// Where a build request takes each option's value.
using Request = authoring::BuildRequest;
using Branding = authoring::BrandingOptions;

// An option, and where its value goes in a build request (none for the
// options that choose the mode).
struct Declared {
  // The option as the command line and --help see it: name, short letter, value name, help text,
  // the modes that take it and its help group.
  tools::Option option;
  // request_of copies the option's value into this string of the request. It is null for flags and
  // for the options that choose the mode.
  std::string Request::*value = nullptr;
  // The same as value, but for a field of the request's branding member.
  std::string Branding::*branding = nullptr;
  // For an option without a value: request_of sets this to whether the option was given.
  bool Request::*flag = nullptr;
};

// The order here is the order of OPTIONS and so of --help. Each entry fills at most one of value,
// branding and flag. The entries with none (--list, --strings-template, --extract, --help,
// --version) are read by name in run and the mode functions.
const Declared DECLARED[] = {
    {{"output", 'o', "FILE",
     "the file to write (the patcher, or the extracted patch;\n"
     "a folder patch's parts go into a folder)",
     BUILDING | EXTRACT}, &Request::output},
    {{"original", 0, "FILE", "the unmodified file the patch will be applied to", ONE_FILE | PATCH_ONLY}, &Request::original},
    {{"modified", 0, "FILE",
     "the file as it must be after patching; in an IPS patch\n"
     "it may be longer than the original, never shorter, and\n"
     "may differ from it only below 16 MiB (offset 0x1000000);\n"
     "a BPS patch has no such limits",
     ONE_FILE | PATCH_ONLY}, &Request::modified},
    {{"original-dir", 0, "DIR", "the original folder of a folder patch", FOLDERS}, &Request::original_dir},
    {{"modified-dir", 0, "DIR", "the folder as it must be after patching", FOLDERS}, &Request::modified_dir},
    {{"anchor", 0, "NAME",
     "the file the user picks to name the folder, relative to\n"
     "it (bin/game.exe): one both folders hold",
     FOLDERS}, &Request::anchor},
    {{"ips-out", 0, "FILE", "write the created patch to FILE (an IPS patch)", PAIR | PATCH_ONLY}, &Request::ips_out},
    {{"patch-out", 0, "FILE", "write the created patch to FILE, in its format", PAIR | PATCH_ONLY | FOLDERS}, &Request::patch_out},
    {{"format", 0, "ips|bps",
     "the format of the created patch; by default IPS when\n"
     "the patcher can apply the pair as one, otherwise BPS\n"
     "(the modified file shorter, or a difference at or past\n"
     "16 MiB)",
     PAIR | PATCH_ONLY}, &Request::format},
    {{"stub", 0, "FILE",
     "the patcher stub; by default patcher.exe next to\n"
     "make-patcher (the build line names the stub it used)",
     PAIR | FOLDERS}, &Request::stub},
    {{"date", 0, "DATE",
     "the creation date the patcher's information text shows,\n"
     "as \"M/D/YYYY H:MM:SS\" or in ISO 8601 (\"2015-11-07\",\n"
     "\"2015-11-07T06:33:44\"); by default the current local\n"
     "time. Example: --date \"11/7/2015 6:33:44\"",
     BUILDING}, &Request::date},
    {{"no-check", 0, nullptr,
     "build the patcher without check data: it patches any\n"
     "file it is given, as a patcher made from an IPS alone",
     ONE_FILE}, nullptr, nullptr, &Request::no_check},
    {{"list", 0, "FILE", "list the patch inside FILE (and what the patcher embeds)", LIST}},
    {{"strings-template", 0, nullptr, "print the patcher's texts as a strings file to edit\n(see Texts below)", TEMPLATE}},
    {{"extract", 0, "FILE", "extract the patch inside FILE (needs -o)", EXTRACT}},
    {{"force", 0, nullptr,
     "let an output replace any file that is there (without\n"
     "it, only a patcher or a patch is replaced)",
     BUILDING | PATCH_ONLY | EXTRACT}, nullptr, nullptr, &Request::force},
    {{"help", 'h', nullptr, "show this text", ANY_MODE}},
    {{"version", 0, nullptr, "show make-patcher's version", ANY_MODE}},
    // Branding: with any way of building a patcher.
    {{"icon", 0, "FILE.ico", "the patcher's icon, every size in the file", BUILDING, BRANDING_OPTIONS}, nullptr, &Branding::icon},
    {{"picture", 0, "FILE",
     "the window's picture: a 320 x 224 BMP; any other\n"
     "uncompressed BMP or a PNG (up to 4096 x 4096) is\n"
     "converted to 24 bits; a larger one is scaled down to\n"
     "fit by area averaging, its proportions kept, and one\n"
     "smaller than 320 x 224 is centred on black",
     BUILDING, BRANDING_OPTIONS}, nullptr, &Branding::picture},
    {{"text", 0, "FILE.txt",
     "the information text, read like FIX.txt (Windows-1251,\n"
     "or UTF-8 with a BOM or multi-byte letters); it takes\n"
     "the place of the generated lines",
     BUILDING, BRANDING_OPTIONS}, nullptr, &Branding::text},
    {{"music", 0, "FILE.xm", "background music; refused when the player's loader\nrejects it", BUILDING,
     BRANDING_OPTIONS}, nullptr, &Branding::music},
    {{"product", 0, "NAME", "version information: product name and description", BUILDING, BRANDING_OPTIONS}, nullptr, &Branding::product},
    {{"file-version", 0, "X.Y",
     "version information: the file and product version\n"
     "(two to four numbers), 1.0 by default",
     BUILDING, BRANDING_OPTIONS}, nullptr, &Branding::file_version},
    {{"copyright", 0, "TEXT", "version information: the copyright line", BUILDING, BRANDING_OPTIONS}, nullptr, &Branding::copyright},
    {{"language", 0, "LANG",
     "the language of every text the patcher shows: ru (its\n"
     "own Russian texts, the default) or en (English)",
     BUILDING | TEMPLATE, BRANDING_OPTIONS}, nullptr, &Branding::language},
    {{"strings", 0, "FILE",
     "the patcher's texts from an author's own UTF-8 file of\n"
     "\"key = text\" lines; every key once, each text keeping\n"
     "the {words} the patcher fills in (the About text may\n"
     "leave out {site} and {forum}) and fitting its control\n"
     "(make-patcher --strings-template prints a file to start\n"
     "from). Not with --language.",
     BUILDING, BRANDING_OPTIONS}, nullptr, &Branding::strings},
};

// The options as the command line reads them.
const std::vector<tools::Option> OPTIONS = [] {
  // Built once, before main, by copying each entry's option in DECLARED order. The parser,
  // refuse_outside and the help lists therefore see exactly the declared options.
  std::vector<tools::Option> options;
  for (const Declared& d : DECLARED) options.push_back(d.option);
  return options;
}();

// The tool's name, the error prefix and the options, as handed to tools for answering --help and
// --version and for reporting command-line mistakes.
const tools::Tool TOOL{"make-patcher", "error: ", OPTIONS};
// The column passed to options_help for both groups of options, so that both lists use the same
// layout.
constexpr std::size_t HELP_COLUMN = 20;

// The head of --help, printed before the main options. As a raw string, its quotes and backslashes
// stay exactly as written.
const char HELP_USAGE[] = R"(make-patcher: makes a self-applying patcher (.exe) for Windows.

Usage:
  make-patcher --original A --modified B -o OUT.exe [--stub STUB] [--date D]
      Creates the IPS patch that turns A into B (the smallest one in at most
      two layers: records side by side, and records laid on one run) and
      builds the patcher from it in one step. The patcher carries check data
      (the size and CRC-32 of A and of B), so it patches only A: it tells
      the user when the chosen file is already patched and asks before it
      patches any other file.
      A pair an IPS patch cannot hold (the modified file shorter than the
      original, or a difference at or past 16 MiB) gets a BPS patch instead,
      and make-patcher says so; --format bps asks for BPS for any pair. A BPS
      patch carries the size and CRC-32 of both files itself. Before anything
      is written, the new patch is applied to A as the patcher applies it,
      and the result must be B byte for byte.
      Example: make-patcher --original game.bin --modified game-fixed.bin -o fix.exe

  make-patcher STUB PATCH.ips -o OUT.exe [--original A [--modified B]] [--date D]
      Appends PATCH.ips to the patcher stub and writes OUT.exe. The patch is
      checked first (it must read to its end marker "EOF"), and so is the stub
      (a Windows x86-64 GUI program ending in four zero bytes, with no patch
      signature inside). With --original the patcher carries check data too:
      the patch is applied to A in memory, and with --modified the result
      must be B byte for byte.
      Example: make-patcher patcher.exe fix.ips -o fix.exe --original game.bin

  make-patcher STUB PATCH.bps -o OUT.exe [--original A [--modified B]] [--date D]
      The same with a BPS patch (one that begins with "BPS1"), checked whole
      as the patcher checks it: its own CRC-32 and every action's bounds.
      With --original it is applied to A: A must be the file its source size
      and CRC-32 name, and the result must have its target CRC-32 (and be B
      byte for byte, with --modified).
      Example: make-patcher patcher.exe fix.bps -o fix.exe --original game.bin

  make-patcher --original A --modified B --ips-out PATCH.ips
      Creates the patch only (may be combined with -o OUT.exe). A plain IPS
      file: it carries no check data, so any IPS patcher can apply it.
      Example: make-patcher --original game.bin --modified game-fixed.bin --ips-out fix.ips

  make-patcher --original A --modified B --patch-out PATCH [--format ips|bps]
      The same in the format chosen as above: the bare patch as any IPS or
      BPS patcher applies it (a BPS patch's metadata is left empty).
      Example: make-patcher --original game.bin --modified game-fixed.bin --format bps --patch-out fix.bps

  make-patcher --original-dir A --modified-dir B --anchor NAME -o OUT.exe
      Compares the folders A and B and builds one patcher for the whole
      folder: a file that differs gets a BPS patch, a file only in B is
      carried whole and added, a file only in A is removed; a file the same
      in both is not carried (the patcher leaves it alone). The user picks
      NAME, a file both folders hold (the game's program, bin/game.exe), and
      the patcher works in the folder that holds it: it checks every file
      first, then writes all of them or none. --patch-out PATCH writes the
      folder patch alone (with or without -o). Refused, naming the path:
      names Windows cannot hold (CON, trailing dots or spaces, < > : " | ? *),
      two names that differ only in case, links that leave the folder, and
      folders without a difference. docs/folder-patch.md tells the format.
      Example: make-patcher --original-dir game --modified-dir game-fixed
               --anchor bin/game.exe -o fix.exe

  make-patcher --list PATCHER.exe
      Lists the records of the patch inside a patcher (or of a plain .ips):
      where each lies, its target offset, data or run, size, first bytes;
      then the totals, the check data, whether the patcher is signed (its
      certificate table) and what it embeds. A BPS patch (in a patcher or a
      plain .bps) is listed by its kind, sizes, CRC-32s, metadata and actions;
      a folder patch as the tree of its files, each with its action, sizes
      and CRC-32s. A security directory that names a range over the patch or
      its check data (signing leaves the directory out of what it signs, so
      anyone can move it) is a defect: the patcher refuses such a patch.
      Example: make-patcher --list fix.exe

  make-patcher --extract PATCHER.exe -o PATCH.ips
      Writes the patch inside a patcher back out as a plain IPS file, byte
      for byte the one it was built from (without the check data); a BPS
      patch comes out as the BPS file it was built from. A folder patch's
      parts go into the new (or empty) folder -o names: changed/PATH.bps,
      added/PATH and removed.txt.
      Example: make-patcher --extract fix.exe -o fix.ips

Options:
)";

// Printed after the main options and before the branding part.
const char HELP_NOTES[] = R"(
Every option that takes a value takes it as the next argument or after '='
(--output=fix.exe). An output may not be one of the input files, nor the
other output. A file already there is replaced only when it is a patcher or
a patch (make-patcher looks at its contents), or with --force.

What the check data does for users: a patcher made with it measures the
chosen file (size and CRC-32) before anything is written. The original is
patched as usual; a file that is already patched is left alone with a
message; any other file brings a warning with its size and checksum beside
the expected ones, and is patched only if the user answers Yes. After
patching, the result is measured again, and a result that is not the
modified file is reported as an error instead of success.

Every input is read and checked before anything is made, and nothing is
written when an error is found: the error is a line on standard error that
starts "make-patcher: error:", and the exit code is 1 (2 for a mistake on the
command line). What was made is printed once it is written. Warnings go to
standard error and do not stop the work.
)";

// Printed just before the list of branding options.
const char BRANDING_INTRO[] = R"(
Branding (with any way of building a patcher; each is put into the patcher
itself, which stays one file; a companion file FIX.txt or FIX.xm beside a
patcher FIX.exe still wins over what is embedded):
)";

const char BRANDING_NOTES[] = R"(  Example: make-patcher patcher.exe fix.ips -o fix.exe --icon fix.ico
           --picture title.png --text readme.txt --music tune.xm
           --product "Game fix" --file-version 1.2 --language en

Texts:
  make-patcher --strings-template [--language ru|en]
      Prints every text the patcher shows as a strings file, in English (or
      in Russian with --language ru), each with what it is, the room its
      control has, and its text in the other language as a comment.
      Example: make-patcher --strings-template > german.txt
      A strings file, in UTF-8 (a BOM is allowed):
        # comment
        language = 0x0407
        button.choose = Datei wählen...
        status.waiting = "     Status: bereit"
        message.already_patched = {file} ist bereits gepatcht.
      \n is a line break, \t a tab, \\ a backslash, \" a double quote;
      double quotes around a text keep blanks at its ends. A {word} is filled
      in by the patcher. A missing or unknown key, a text too wide for its
      control, a {word} left out or not known there, a character the
      window's font does not have (it has the Windows-1251 ones: no accented
      Latin letters) in a text the window draws: each is an error that
      names its line, and no patcher is written. The language line (a
      Windows language id, or en or ru) marks the string table and the
      version information with the texts' language, as --language does.
)";

// The order is: usage, main options, notes, branding intro, branding options, texts. The group
// argument decides which options each options_help call prints.
std::string help_text() {
  return HELP_USAGE + tools::options_help(OPTIONS, MAIN_OPTIONS, HELP_COLUMN) + HELP_NOTES + BRANDING_INTRO +
         tools::options_help(OPTIONS, BRANDING_OPTIONS, HELP_COLUMN) + BRANDING_NOTES;
}

// Refuses the first option given that `mode` does not take, and operands
// where the mode takes none, with the mode's own words.
void refuse_outside(const tools::CommandLine& line, unsigned mode, const std::string& why, bool operands_taken = false) {
  // A mode that takes operands passes operands_taken, so that only its options are checked. Every
  // other mode refuses any operand too: for example, "--list a.exe extra" is refused because of
  // "extra".
  if (line.first_outside(OPTIONS, mode) || (!operands_taken && !line.operands.empty())) throw UsageError(why);
}

// u8string gives UTF-8 as char8_t units in C++20. They are copied into std::string byte for byte,
// so the name stays UTF-8 on every platform.
std::string utf8_name(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The stub when --stub is not given: patcher.exe beside make-patcher. Only
// the make-patcher of a build folder takes the stub of the win64 build named
// when it was configured; an installed one (the author kit) never takes a
// stub from a build folder.
std::string default_stub() {
  // The path of make-patcher itself. It may be empty, and then every candidate below is skipped.
  // Otherwise a bare relative "patcher.exe" would be looked up in the current folder.
  const std::string self = platform::module_path();
  const fs::path folder = authoring::path_of(self).parent_path();
  const fs::path beside = folder / "patcher.exe";
  // The error_code overloads do not throw: a failed query counts as the file or folder not being
  // there.
  std::error_code ec;
  if (!self.empty() && fs::is_regular_file(beside, ec)) return utf8_name(beside);
#if defined(MAKE_PATCHER_BUILT_STUB) && defined(MAKE_PATCHER_BUILD_FOLDER)
  const fs::path built = authoring::path_of(MAKE_PATCHER_BUILT_STUB);
  if (!self.empty() && fs::equivalent(folder, authoring::path_of(MAKE_PATCHER_BUILD_FOLDER), ec) &&
      fs::is_regular_file(built, ec)) {
    return utf8_name(built);
  }
#endif
  // Names the path that was looked at, or just patcher.exe when make-patcher's own path is
  // unknown. As a UsageError it ends with the command-line exit code.
  throw UsageError("no patcher stub found: there is no patcher.exe beside make-patcher (" +
                   (self.empty() ? std::string("patcher.exe") : utf8_name(beside)) + "): give one with --stub");
}

// One pass over DECLARED. An option not given leaves its string as value_or_empty returns it and
// its flag false. Mode-choosing options have no member pointers and are skipped.
Request request_of(const tools::CommandLine& line) {
  Request r;
  for (const Declared& d : DECLARED) {
    const std::string name = d.option.name;
    if (d.value) r.*d.value = line.value_or_empty(name);
    if (d.branding) r.branding.*d.branding = line.value_or_empty(name);
    if (d.flag) r.*d.flag = line.has(name);
  }
  return r;
}

// ---- The modes ----

int strings_template(const tools::CommandLine& line) {
  // Refuses any option but the template's own and --language, plus any operand.
  refuse_outside(line, TEMPLATE, "--strings-template takes --language and nothing else");
  const std::string language = line.value_or_empty("language");
  // Without --language the template is English, as the Texts help says. A built patcher's texts
  // default to Russian instead.
  std::fputs(authoring::strings_template(language.empty() ? "en" : language).c_str(), stdout);
  return 0;
}

int list(const tools::CommandLine& line) {
  refuse_outside(line, LIST, "--list takes the patcher file and nothing else");
  // list_patcher's return value becomes the exit code.
  return authoring::list_patcher(line.value("list"));
}

int extract(const tools::CommandLine& line) {
  // Checked before refuse_outside, so a missing -o is reported with its own message even when a
  // stray option is also given.
  if (!line.has("output")) throw UsageError("--extract needs -o PATCH.ips (or PATCH.bps)");
  refuse_outside(line, EXTRACT, "--extract takes the patcher file, -o and --force only");
  // With --force an existing output is replaced whatever its contents.
  return authoring::extract_patch(line.value("extract"), line.value("output"), line.has("force"));
}

int from_pair(const tools::CommandLine& line) {
  // run comes here when either option is given without operands, so both are required here.
  if (!line.has("original") || !line.has("modified")) throw UsageError("--original and --modified go together");
  // At least one output: the patcher, the patch, or both.
  if (!line.has("output") && !line.has("ips-out") && !line.has("patch-out")) {
    throw UsageError("say where to write: -o OUT.exe and/or --patch-out PATCH (or --ips-out PATCH.ips)");
  }
  const std::string format = line.value_or_empty("format");
  // The format is checked here, before any input file is read. An empty value means the format is
  // chosen from the pair, as --format's help describes.
  if (!format.empty() && format != "ips" && format != "bps") {
    throw UsageError("--format " + format + ": the format is ips or bps");
  }
  // --ips-out and --patch-out name the same patch file, so only one of them may be given.
  if (line.has("ips-out") && line.has("patch-out")) throw UsageError("--ips-out and --patch-out: give one of them");
  if (line.has("ips-out") && format == "bps") {
    throw UsageError("--ips-out writes an IPS patch: with --format bps, write the patch with --patch-out");
  }
  // Without -o only the patch is written, so the options are held to PATCH_ONLY. The refused
  // option's group picks which of the two messages is shown.
  if (!line.has("output")) {
    if (const tools::Option* wrong = line.first_outside(OPTIONS, PATCH_ONLY)) {
      throw UsageError(wrong->group == BRANDING_OPTIONS
                           ? "the branding options are for building a patcher (-o OUT.exe)"
                           : "--stub, --date and --no-check are for building a patcher (-o OUT.exe)");
    }
  }
  Request r = request_of(line);
  // The stub is looked up only when a patcher is written. --patch-out alone works even without a
  // patcher.exe beside make-patcher.
  if (!r.output.empty() && r.stub.empty()) r.stub = default_stub();
  return authoring::build_from_pair(r);
}

int from_patch(const tools::CommandLine& line) {
  // Operands are allowed here (true). --stub is outside FROM_PATCH, so the stub can only come from
  // the first operand.
  refuse_outside(line, FROM_PATCH, "--stub, --ips-out, --patch-out and --format go with --original/--modified", true);
  // Exactly STUB then PATCH: one operand or three are refused with this message.
  if (line.operands.size() != 2) throw UsageError("expected STUB PATCH.ips -o OUT.exe");
  if (!line.has("output")) throw UsageError("say where to write the patcher: -o OUT.exe");
  // --no-check builds without check data, while --original asks for it, so the two cannot be
  // combined.
  if (line.has("no-check") && line.has("original")) {
    throw UsageError("--no-check and --original contradict each other");
  }
  Request r = request_of(line);
  // The request's stub from --stub is empty here, since --stub was refused above. The operands
  // fill both paths.
  r.stub = line.operands[0];
  r.patch = line.operands[1];
  return authoring::build_from_patch(r);
}

int from_folders(const tools::CommandLine& line) {
  // Runs first, so an option from another mode is named before a missing folder, anchor or output.
  refuse_outside(line, FOLDERS,
                 "a folder patch takes --original-dir, --modified-dir, --anchor, -o, --patch-out, --stub, --date, "
                 "--force and the branding options");
  if (!line.has("original-dir") || !line.has("modified-dir")) {
    throw UsageError("--original-dir and --modified-dir go together");
  }
  // The anchor is the file the user will pick, so a folder patch cannot be built without it.
  if (!line.has("anchor")) {
    throw UsageError("a folder patch needs --anchor NAME: the file the user picks to name the folder, relative to "
                     "it (for instance bin/game.exe)");
  }
  if (!line.has("output") && !line.has("patch-out")) {
    throw UsageError("say where to write: -o OUT.exe and/or --patch-out PATCH");
  }
  Request r = request_of(line);
  // As for a pair: the stub is resolved only when -o asks for a patcher.
  if (!r.output.empty() && r.stub.empty()) r.stub = default_stub();
  return authoring::build_from_folders(r);
}

int run(const std::vector<std::string>& args) {
  // EmptyValues::refused is passed for the real arguments. The help fallback below parses "--help"
  // with the default instead.
  const tools::CommandLine line = tools::read_command_line(args, OPTIONS, tools::EmptyValues::refused);
  const std::string help = help_text();
  // No arguments at all are treated as --help. The line above has already parsed the empty list.
  if (args.empty()) return tools::answer_or_refuse(tools::read_command_line({"--help"}, OPTIONS), TOOL, help);
  // A result of zero or more means --help or --version was handled and is the exit code. A
  // negative result means a mode must run.
  if (const int answered = tools::answer_or_refuse(line, TOOL, help); answered >= 0) return answered;
  // Branding values are checked before any mode, from the same request every building mode will
  // make.
  if (auto wrong = authoring::branding_usage_error(request_of(line).branding)) throw UsageError(*wrong);
  // The mode is chosen by the first test that matches, in this order. For example, "--list x
  // --original a" reaches list, whose refuse_outside then refuses --original.
  if (line.has("strings-template")) return strings_template(line);
  if (line.has("list")) return list(line);
  if (line.has("extract")) return extract(line);
  if (line.has("original-dir") || line.has("modified-dir") || line.has("anchor")) return from_folders(line);
  // Without operands, --original or --modified means a pair. With operands, they go to from_patch
  // as check data for a given patch.
  if (line.operands.empty() && (line.has("original") || line.has("modified"))) return from_pair(line);
  // Operands with --modified but no --original: from_patch would need A to check B against.
  if (line.has("modified") && !line.has("original")) throw UsageError("--modified needs --original");
  // Everything else, including bare operands or nothing recognised, is taken as STUB PATCH, and
  // from_patch reports what is missing.
  return from_patch(line);
}

// Every exception becomes an exit code here. UsageError is caught first and goes to usage_mistake.
// Any other std::exception, ToolError included, prints one error line and returns
// EXIT_WORK_FAILED.
int run_and_report(const std::vector<std::string>& args) {
  try {
    return run(args);
  } catch (const UsageError& e) {
    return tools::usage_mistake(TOOL, e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-patcher: error: %s\n", e.what());
    return tools::EXIT_WORK_FAILED;
  }
}

}  // namespace

#ifdef _WIN32
// Arguments in any letters: the wide command line, turned into UTF-8.
int wmain(int argc, wchar_t** argv) {
  // argv[0] is skipped. Each wide argument goes through fs::path and utf8_name, so names outside
  // the ANSI code page arrive as UTF-8.
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.push_back(utf8_name(fs::path(argv[k])));
  return run_and_report(args);
}
#else
// Outside Windows the argument bytes are taken exactly as given, without argv[0].
int main(int argc, char** argv) { return run_and_report(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
