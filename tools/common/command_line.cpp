// The tools' command line: see command_line.hpp.
#include "command_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "platform/files.hpp"

namespace tools {

namespace {

// Looks in the tool's table first, then among the built-in help and version options, so a table
// entry with the same long name takes precedence over them; an unknown name gives null.
const Option* find_long(const std::string& name, std::span<const Option> table) {
  for (const Option& option : table)
    if (name == option.name) return &option;
  for (const Option* option : {&HELP_OPTION, &VERSION_OPTION})
    if (name == option->name) return option;
  return nullptr;
}

// Only table entries with a non-zero short letter can match; after them, the only fallback is
// help's own letter, so version has no short form here.
const Option* find_short(char letter, std::span<const Option> table) {
  for (const Option& option : table)
    if (option.short_name != 0 && letter == option.short_name) return &option;
  return letter == HELP_OPTION.short_name ? &HELP_OPTION : nullptr;
}

// One argument that begins with a dash: the option it names (null when none)
// and how it was written ("-o", "--output"), with its value after '=' if any.
struct Written {
  const Option* option = nullptr;
  std::string as_typed;
  bool has_equals = false;
  std::string after_equals;
};

// A two-character argument such as "-o" is a short option with no '=' form, so "-o=3" is read
// whole and is unknown. A long one splits at the first '=': "--seconds=2s" becomes "--seconds"
// with "2s", and the lookup drops the two dashes.
Written written(const std::string& arg, std::span<const Option> table) {
  Written w;
  if (arg.size() == 2 && arg[1] != '-') {
    w.as_typed = arg;
    w.option = find_short(arg[1], table);
    return w;
  }
  if (arg.size() < 3 || arg[1] != '-') {
    w.as_typed = arg;
    return w;
  }
  const std::size_t equals = arg.find('=');
  w.as_typed = arg.substr(0, equals);
  w.has_equals = equals != std::string::npos;
  if (w.has_equals) w.after_equals = arg.substr(equals + 1);
  w.option = find_long(w.as_typed.substr(2), table);
  return w;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

}  // namespace

// Returns the first table option given on the line whose mode bits exclude `mode`. Help and
// version are not in the table, so they are never returned.
const Option* CommandLine::first_outside(std::span<const Option> table, unsigned mode) const {
  for (const Option& option : table)
    if (has(option.name) && (option.modes & mode) == 0) return &option;
  return nullptr;
}

// Only the first mistake is kept, but reading goes on, so a later --help or --version is still
// recorded. Operands are "-", "", words without a leading dash, and everything after "--".
CommandLine read_command_line(const std::vector<std::string>& args, std::span<const Option> table, EmptyValues empty) {
  CommandLine line;
  const auto mistake = [&](std::string text) {
    if (line.mistake.empty()) line.mistake = std::move(text);
  };
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    const Written w = written(arg, table);
    if (w.option == nullptr) {
      mistake("unknown option " + w.as_typed);
      continue;
    }
    const std::string name = w.option->name;
    if (w.option->value == nullptr) {
      if (w.has_equals) {
        mistake(w.as_typed + " takes no value");
      } else {
        // A repeated flag is simply set again; only options that take a value are refused when
        // repeated.
        line.options[name] = "";
      }
      continue;
    }
    // The repeated option's value is still consumed below, so it is not taken as an operand.
    if (line.has(name)) mistake(w.as_typed + " given twice");
    std::string value;
    if (w.has_equals) {
      value = w.after_equals;
    } else if (i + 1 < args.size()) {
      // The next argument is taken even if it starts with a dash: "--seconds --volume" makes
      // "--volume" the value.
      value = args[++i];
    } else {
      mistake(w.as_typed + " needs a value");
      continue;
    }
    if (value.empty() && empty == EmptyValues::refused) mistake(w.as_typed + " needs a non-empty value");
    // The first value wins: "--seconds=1 --seconds=2" keeps "1" along with the mistake.
    if (!line.has(name)) line.options[name] = value;
  }
  return line;
}

CommandLine read_command_line(int argc, char** argv, std::span<const Option> table, EmptyValues empty) {
  // argv[0], the program's own name, is skipped.
  return read_command_line(std::vector<std::string>(argv + 1, argv + argc), table, empty);
}

std::string options_help(std::span<const Option> table, unsigned group, std::size_t width) {
  std::string out;
  for (const Option& option : table) {
    if (option.group != group) continue;
    std::string left = option.short_name ? std::string("-") + option.short_name + ", --" : std::string("--");
    left += option.name;
    if (option.value) left += std::string(" ") + option.value;
    // Pads the left column to `width`, or uses one space when it is already as wide. For example,
    // "-o, --output FILE" (17 characters) at width 24 gets 7 spaces.
    out += "  " + left + spaces(left.size() < width ? width - left.size() : 1);
    // Each newline in the help text continues under the help column, 2 + width spaces in.
    for (const char* c = option.help; *c; ++c) out += *c == '\n' ? "\n" + spaces(2 + width) : std::string(1, *c);
    out += "\n";
  }
  return out;
}

// Help beats version, and both beat a mistake, so "--help --frobnicate" prints help and gives 0. A
// result of -1 tells the caller to go on.
int answer_or_refuse(const CommandLine& line, const Tool& tool, const std::string& help) {
  if (line.has("help")) {
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  if (line.has("version")) {
    std::printf("%s %s\n", tool.name, VERSION);
    return 0;
  }
  if (!line.mistake.empty()) return usage_mistake(tool, line.mistake);
  return -1;
}

int usage_mistake(const Tool& tool, const std::string& mistake) {
  std::fprintf(stderr, "%s: %s%s\n(%s --help shows every option)\n", tool.name, tool.mistake_prefix, mistake.c_str(),
               tool.name);
  return EXIT_USAGE;
}

bool read_whole_number(const std::string& text, long min, long max, long& value) {
  // Digits only, so "-1", "+1" and "2s" fail. Allowing at most 18 digits keeps the value below
  // 10^18 before the range check, so "22370" with a max of 22369 fails.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const long number = std::strtol(text.c_str(), nullptr, 10);
  if (number < min || number > max) return false;
  value = number;
  return true;
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  try {
    platform::File file = platform::File::open_existing(path, platform::File::Access::read_only);
    bytes.resize(static_cast<std::size_t>(file.size()));
    if (!bytes.empty()) file.read(bytes.data(), bytes.size());
    file.close();
    return true;
  } catch (const platform::IoError& failure) {
    error = failure.what();
  } catch (const std::bad_alloc&) {
    error = "too large to read";
  }
  return false;
}

std::string partial_name(const std::string& path) { return path + ".partial"; }

// When complete, renames path.partial over path. If the rename fails or the work is incomplete,
// the partial file is removed and the result is false. The error_code overloads never throw.
bool finish_partial(const std::string& path, bool complete) {
  const std::string partial = partial_name(path);
  std::error_code error;
  if (complete) std::filesystem::rename(partial, path, error);
  if (complete && !error) return true;
  std::filesystem::remove(partial, error);
  return false;
}

bool same_file(const std::string& input, const std::string& output) {
  // When the platform check says no, both paths are made absolute and resolved, so "song.xm" and
  // "./song.xm" match. Any error while resolving counts as different files.
  if (platform::same_file(input, output)) return true;
  const auto path_of = [](const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); };
  std::error_code ea, eb;
  const std::filesystem::path a = std::filesystem::weakly_canonical(std::filesystem::absolute(path_of(input)), ea);
  const std::filesystem::path b = std::filesystem::weakly_canonical(std::filesystem::absolute(path_of(output)), eb);
  return !ea && !eb && a == b;
}

}  // namespace tools
