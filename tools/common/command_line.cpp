// The tools' command line: see command_line.hpp.
#include "command_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "platform/files.hpp"

namespace tools {

namespace {

const KnownOption* find_option(const std::string& name, std::initializer_list<KnownOption> known) {
  static const KnownOption ALWAYS[] = {{"help", false}, {"version", false}};
  for (const KnownOption& option : ALWAYS)
    if (name == option.name) return &option;
  for (const KnownOption& option : known)
    if (name == option.name) return &option;
  return nullptr;
}

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

CommandLine read_command_line(int argc, char** argv, std::initializer_list<KnownOption> known) {
  CommandLine line;
  const auto mistake = [&](std::string text) {
    if (line.mistake.empty()) line.mistake = std::move(text);
  };
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "-h") {
      line.options["help"] = "";
      continue;
    }
    if (arg.size() < 3 || arg[1] != '-') {
      mistake("unknown option " + arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const KnownOption* option = find_option(name, known);
    if (option == nullptr) {
      mistake("unknown option --" + name);
      continue;
    }
    std::string value;
    if (!option->takes_value) {
      if (equals != std::string::npos) {
        mistake("--" + name + " takes no value");
        continue;
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      mistake("--" + name + " needs a value");
      continue;
    }
    if (option->takes_value && line.has(name)) mistake("--" + name + " given twice");
    line.options[name] = value;
  }
  return line;
}

int answer_or_refuse(const CommandLine& line, const char* tool, const char* help) {
  if (line.has("help")) {
    std::fputs(help, stdout);
    return 0;
  }
  if (line.has("version")) {
    std::printf("%s %s\n", tool, VERSION);
    return 0;
  }
  if (!line.mistake.empty()) return usage_mistake(tool, line.mistake);
  return -1;
}

int usage_mistake(const char* tool, const std::string& mistake) {
  std::fprintf(stderr, "%s: %s\n(%s --help shows every option)\n", tool, mistake.c_str(), tool);
  return EXIT_USAGE;
}

bool read_whole_number(const std::string& text, long min, long max, long& value) {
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

bool finish_partial(const std::string& path, bool complete) {
  const std::string partial = partial_name(path);
  std::error_code error;
  if (complete) std::filesystem::rename(partial, path, error);
  if (complete && !error) return true;
  std::filesystem::remove(partial, error);
  return false;
}

bool same_file(const std::string& input, const std::string& output) { return platform::same_file(input, output); }

}  // namespace tools
