// make-xm: writes an XM module from a text description (docs/make-xm.md).
// See HELP below.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "xm_description.hpp"

namespace {

const char HELP_USAGE[] = R"(make-xm: writes an XM module from a short text description.

Usage:
  make-xm DESCRIPTION.txt OUTPUT.xm

  The description gives the song (channels, speed, tempo, order list), its
  patterns row by row, its instruments and their samples (waves or explicit
  values), and raw fields for broken or unusual files; the format is in
  docs/make-xm.md. The player's test fixtures are made with it.
  Example: make-xm tune.txt tune.xm

Options:
)";

// Only help and version are options; everything else on the command line is an operand.
const tools::Option OPTIONS[] = {tools::HELP_OPTION, tools::VERSION_OPTION};

const tools::Tool TOOL{"make-xm", "", OPTIONS};

const char HELP_NOTES[] = R"(
An error names the description's line; nothing is written then.
Exit code: 0 written, 1 the description or a file failed, 2 a mistake on the
command line. OUTPUT.xm is never the description itself.
)";

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line = tools::read_command_line(argc, argv, OPTIONS);
  const std::string help = HELP_USAGE + tools::options_help(OPTIONS, 0, 14) + HELP_NOTES;
  // A non-negative result is an exit code to return at once; a negative one lets the work go on.
  if (const int answered = tools::answer_or_refuse(line, TOOL, help); answered >= 0) return answered;
  // Exactly two operands are required; any other count is a command-line mistake.
  if (line.operands.size() != 2) return tools::usage_mistake(TOOL, "give DESCRIPTION.txt and OUTPUT.xm");
  const std::string& description = line.operands[0];
  const std::string& output = line.operands[1];
  // The check comes before anything is read or written, so the output can never overwrite its own
  // description.
  if (tools::same_file(description, output))
    return tools::usage_mistake(TOOL, "OUTPUT.xm \"" + output + "\" is the description itself");

  std::vector<std::uint8_t> text;
  std::string error;
  if (!tools::read_whole_file(description, text, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", TOOL.name, description.c_str(), error.c_str());
    return tools::EXIT_WORK_FAILED;
  }
  std::vector<std::uint8_t> bytes;
  // Any std::exception from reading the description is reported with the description's name, and
  // no output is written.
  try {
    bytes = xmwriter::xm_from_description(std::string(text.begin(), text.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", TOOL.name, description.c_str(), e.what());
    return tools::EXIT_WORK_FAILED;
  }
  // The module is written first under tools::partial_name(output). finish_partial is told whether
  // the stream stayed good through close, and a false answer is reported as a write failure.
  std::ofstream out(tools::partial_name(output), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!tools::finish_partial(output, static_cast<bool>(out))) {
    std::fprintf(stderr, "%s: %s: cannot be written\n", TOOL.name, output.c_str());
    return tools::EXIT_WORK_FAILED;
  }
  return 0;
}
