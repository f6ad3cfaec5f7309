// The command line as every tool reads it: long options as `--name value` or
// `--name=value`, `-h` for --help, `--` before operands that begin with a
// dash. --help prints the tool's full help on standard output and --version
// its version, both with exit code 0; a mistake on the command line is exit
// code 2, a failure of the work 1.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "patch/stub_contract.hpp"

namespace tools {

inline constexpr int EXIT_WORK_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// The version the tools report: the patcher's own, from the build.
inline constexpr const char* VERSION = patch::VERSION;

struct KnownOption {
  const char* name;  // without the two dashes
  bool takes_value;
};

struct CommandLine {
  std::map<std::string, std::string> options;  // the options given; a flag maps to ""
  std::vector<std::string> operands;
  std::string mistake;  // the first usage mistake; empty when none

  bool has(const std::string& name) const { return options.count(name) != 0; }
  const std::string& value(const std::string& name) const { return options.at(name); }
};

// Reads the arguments after the program name against `known` (help and
// version are always known).
CommandLine read_command_line(int argc, char** argv, std::initializer_list<KnownOption> known);

// The usual start of a tool's main: answers --help or --version (they win
// over any mistake) and reports a mistake. Returns -1 when the tool goes on,
// otherwise the exit code.
int answer_or_refuse(const CommandLine& line, const char* tool, const char* help);

// Reports a mistake on the command line; returns EXIT_USAGE.
int usage_mistake(const char* tool, const std::string& mistake);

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

// True when `output` names the same file as `input` (the same file, however
// it is named); false when either does not exist.
bool same_file(const std::string& input, const std::string& output);

}  // namespace tools
