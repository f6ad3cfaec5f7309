// xm-info: loads XM modules with the player's loader and prints a summary of
// each, or what is missing or wrong in it. See HELP below.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "xm-analysis/module_check.hpp"
#include "music/module_load.hpp"
#include "music/module_summary.hpp"

namespace {

const char HELP_USAGE[] = R"(xm-info: shows what the patcher's player makes of XM modules.

Usage:
  xm-info FILE...

  For each file, the loader's view of it: title, counts, song length and
  restart position, speed and tempo, frequency table, the order list, every
  pattern's rows and packed size, every instrument's envelopes, fadeout and
  auto-vibrato, and every sample's length, bits, packing, loop and header
  values. With several files, each summary starts with "== FILE".
  Example: xm-info tune.xm

  A file the loader rejects is reported with the field at fault; a file cut
  short (the player reads zeros for the missing bytes) with the part that is
  missing, the bytes the file declares for it and the bytes present.

Options:
)";

const tools::Option OPTIONS[] = {tools::HELP_OPTION, tools::VERSION_OPTION};

const tools::Tool TOOL{"xm-info", "", OPTIONS};

const char HELP_NOTES[] = R"(
Exit code: 0 every file loads whole, 1 a file cannot be read, is rejected or
is cut short, 2 a mistake on the command line.
)";

// Prints one file's summary or its problem; false when it has one.
bool report(const std::string& path, bool with_name) {
  // The heading goes out before the file is read, so even an unreadable file's error follows its
  // own heading.
  if (with_name) std::printf("== %s\n", path.c_str());
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!tools::read_whole_file(path, bytes, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", TOOL.name, path.c_str(), error.c_str());
    return false;
  }
  music::ModuleHeap heap;
  music::SongState song{};
  music::TitleBuffer title{};
  // The loader decides whether the module plays, and the check only explains why not; when the
  // check finds nothing wrong in a rejected file, the message gives the memory limit as the cause.
  const bool loaded = music::load_for_playing(bytes.data(), bytes.size(), heap, song, title);
  const xm_analysis::ModuleCheck check = xm_analysis::check_module(bytes.data(), bytes.size());
  if (!loaded) {
    std::fprintf(stderr, "%s: %s: rejected by the loader: %s\n", TOOL.name, path.c_str(),
                 check.problem.empty() ? "the module needs more memory than the player allows" : check.problem.c_str());
    return false;
  }
  std::fputs(music::module_summary(song, title).c_str(), stdout);
  std::printf("Module heap: %zu bytes\n", heap.used());
  if (check.verdict == xm_analysis::ModuleCheck::Verdict::WHOLE) return true;
  // Flushing first keeps the summary ahead of the warning when stdout and stderr share a terminal
  // or file.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: cut short: %s; the player reads zeros for the missing bytes\n", TOOL.name, path.c_str(),
               check.problem.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line = tools::read_command_line(argc, argv, OPTIONS);
  const std::string help = HELP_USAGE + tools::options_help(OPTIONS, 0, 14) + HELP_NOTES;
  // A non-negative answer is an exit code for help, version or a refused command line that has
  // already been handled.
  if (const int answered = tools::answer_or_refuse(line, TOOL, help); answered >= 0) return answered;
  if (line.operands.empty()) return tools::usage_mistake(TOOL, "give one or more XM files");
  bool all_whole = true;
  // report() comes before the && so every file is reported even after an earlier one fails; the
  // other order would skip the rest.
  for (const std::string& path : line.operands) all_whole = report(path, line.operands.size() > 1) && all_whole;
  // Any unread, rejected or cut-short file makes the whole run fail with EXIT_WORK_FAILED.
  return all_whole ? 0 : tools::EXIT_WORK_FAILED;
}
