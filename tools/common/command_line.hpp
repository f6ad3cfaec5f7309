// The command line as every tool reads it. Each tool declares its options
// once, in a table of Option records; from that one declaration come the
// parsing (long options as `--name value` or `--name=value`, a short form
// such as `-o`, `-h` for --help, `--` before operands that begin with a
// dash), the options part of --help, and which of the tool's modes take each
// option. --help prints the tool's help on standard output and --version its
// version, both with exit code 0 (they win over any mistake on the line); a
// mistake on the command line is exit code 2, a failure of the work 1.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "patch/stub_contract.hpp"

namespace tools {

inline constexpr int EXIT_WORK_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// The version the tools report: the patcher's own, from the build.
inline constexpr const char* VERSION = patch::VERSION;

// One option of a tool.
struct Option {
  const char* name;               // without the two dashes: "output"
  char short_name = 0;            // 'o' for -o; 0 for none
  const char* value = nullptr;    // what its value is called in the help ("FILE"); null for a flag
  const char* help = "";          // its line in the help; '\n' continues it on the next line
  unsigned modes = ~0u;           // the tool's modes that take it (a bit each; tools with one mode ignore it)
  unsigned group = 0;             // the part of the help it is listed in, and its kind in messages
};

// The two every tool has.
inline constexpr Option HELP_OPTION{"help", 'h', nullptr, "show this text"};
inline constexpr Option VERSION_OPTION{"version", 0, nullptr, "show the version"};

// A tool: its name (the start of every message), the word before a usage
// mistake ("error: " or nothing), its help and its options.
struct Tool {
  const char* name;
  const char* mistake_prefix;
  std::span<const Option> options;
};

struct CommandLine {
  std::map<std::string, std::string> options;  // the options given, by name; a flag maps to ""
  std::vector<std::string> operands;
  std::string mistake;  // the first usage mistake; empty when none

  bool has(const std::string& name) const { return options.count(name) != 0; }
  const std::string& value(const std::string& name) const { return options.at(name); }
  // The value, or "" when the option is not given.
  std::string value_or_empty(const std::string& name) const { return has(name) ? value(name) : std::string(); }
  // The first option given (in the table's order) that `mode` does not take,
  // or null.
  const Option* first_outside(std::span<const Option> table, unsigned mode) const;
};

// How a tool takes values: make-patcher refuses an empty one (`--output=`),
// the music tools pass it to the option's own check.
enum class EmptyValues { allowed, refused };

// Reads `args` (the arguments after the program name) against the tool's
// options; --help and --version are always known.
CommandLine read_command_line(const std::vector<std::string>& args, std::span<const Option> table,
                              EmptyValues empty = EmptyValues::allowed);
CommandLine read_command_line(int argc, char** argv, std::span<const Option> table,
                              EmptyValues empty = EmptyValues::allowed);

// The help's lines for the options of `group`, in the table's order: the
// option (with its short form and value) in a column `width` wide after two
// blanks, then its text, continued lines indented to the same column.
std::string options_help(std::span<const Option> table, unsigned group, std::size_t width);

// The usual start of a tool's main: answers --help (with `help`) or
// --version, and reports a mistake. Returns -1 when the tool goes on,
// otherwise the exit code.
int answer_or_refuse(const CommandLine& line, const Tool& tool, const std::string& help);

// Reports a mistake on the command line; returns EXIT_USAGE.
int usage_mistake(const Tool& tool, const std::string& mistake);

// A whole number within min..max, written in decimal and nothing else.
bool read_whole_number(const std::string& text, long min, long max, long& value);

// The whole file, read through the file layer; false with the file layer's
// text of the error ("File not found", ...) in `error`.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Outputs are written to a partial file beside them (`path` followed by
// ".partial") that takes their place only when complete, so that a failure
// leaves nothing behind and an earlier file as it was. Moves the partial file
// into place when `complete`, otherwise (or when the move fails) removes it;
// true when the output is in place.
std::string partial_name(const std::string& path);
bool finish_partial(const std::string& path, bool complete);

// True when both names stand for one file: the same file on disk however it
// is named, or (when one does not exist yet) the same path once made
// absolute.
bool same_file(const std::string& input, const std::string& output);

}  // namespace tools
