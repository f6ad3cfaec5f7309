/*
 * Runs the patcher's commands from the command line. Arguments are parsed into ScriptOptions, and
 * a ConsoleUi stands in for the window, so the same choose-file and patch commands run unchanged.
 * The status text and the refused question they leave on it are turned into an exit code.
 * Questions are answered by --force, and messages go out as lines through the caller's print
 * function. The patch file held in CommandState is released after the commands finish or throw
 * IoError.
 */
#include "app/script_mode.hpp"

#include "patch/commands.hpp"
#include "patch/embedded_patch.hpp"
#include "platform/files.hpp"

namespace app {
namespace {

struct ScriptOptions {
  std::string file;
  bool backup = false;
  bool force = false;
};

// Parses "--apply FILE", "--apply=FILE", "--backup", "--force"; false for
// anything else, a missing or repeated FILE.
bool parse(const std::vector<std::string>& args, ScriptOptions& options) {
  // Tracks whether a FILE was given, so a second --apply is refused: "--apply a --apply b" returns
  // false.
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--backup") {
      options.backup = true;
    } else if (a == "--force") {
      options.force = true;
    } else if (a == "--apply" || a.rfind("--apply=", 0) == 0) {
      if (have_file) return false;
      if (a == "--apply") {
        // "--apply" as the last argument has no FILE after it, so parsing fails.
        if (++i == args.size()) return false;
        options.file = args[i];
      } else {
        // 8 is the length of "--apply=": "--apply=x.bin" gives "x.bin", and "--apply=" gives an
        // empty name, which fails below.
        options.file = a.substr(8);
      }
      have_file = !options.file.empty();
      if (!have_file) return false;
    } else {
      return false;
    }
  }
  // Options without any --apply, such as "--backup" alone, end here as false.
  return have_file;
}

// Texts of the message boxes become lines: "\r\n" as "\n".
std::string as_lines(std::string text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Only the '\r' of a "\r\n" pair is dropped; a lone '\r' is kept.
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    out += text[k];
  }
  return out + "\n";
}

// The commands' user interface on a console: messages and questions are
// printed, a question is answered by --force, the status line is remembered
// to tell the script what happened.
struct ConsoleUi final : patch::CommandUi {
  ConsoleUi(const ScriptOptions& options, const patch::Texts& texts,
            const std::function<void(std::string_view)>& print)
      : options_(options), texts_(texts), print_(print) {}

  void show_message(const std::string& text) override {
    last_message = text;
    print_(as_lines(text));
  }
  void set_status(const std::string& text, std::uint32_t) override { status = text; }
  void set_patch_enabled(bool) override {}
  bool backup_checked() override { return options_.backup; }
  // The dialog always succeeds, and dialog_file_name hands back the --apply file, so choosing the
  // file needs no window.
  bool run_open_dialog(const std::string&, const std::string&) override { return true; }
  std::string dialog_file_name() override { return options_.file; }
  void set_dialog_file_name(const std::string&) override {}
  bool ask_yes_no(const std::string& text) override {
    print_(as_lines(text));
    // A refusal is recorded so outcome can tell a file that is not original from other failures.
    answered_no = !options_.force;
    return options_.force;
  }
  const patch::Texts& texts() override { return texts_; }

  std::string status;
  std::string last_message;
  bool answered_no = false;

 private:
  // These are held by reference, so the ConsoleUi must not outlive what run_script passes in.
  const ScriptOptions& options_;
  const patch::Texts& texts_;
  const std::function<void(std::string_view)>& print_;
};

// What the commands left behind, as an exit code.
int outcome(const ConsoleUi& ui, const patch::CommandState& state, const patch::Texts& t) {
  // The status is compared with the texts themselves, so this works in any of the patcher's
  // languages.
  if (ui.status == t[patch::Text::status_done]) return SCRIPT_PATCHED;
  if (ui.status == t[patch::Text::status_already_patched]) return SCRIPT_ALREADY_PATCHED;
  // A refused question counts as not original only when no file ended up chosen.
  if (ui.answered_no && state.file_chosen == 0) return SCRIPT_NOT_ORIGINAL;
  return SCRIPT_FAILED;
}

}  // namespace

bool is_script_command(const std::vector<std::string>& args) {
  // For example, {"--apply", "x"} gives true, while {"x"} or no arguments give false.
  return !args.empty() && args.front().rfind("--", 0) == 0;
}

int run_script(const std::vector<std::string>& args, const patch::Texts& t,
               const std::function<void(std::string_view)>& print) {
  const std::string program = patch::program_file_name();
  ScriptOptions options;
  // "--help" counts only alone: "--help --force" fails parsing and ends with SCRIPT_USAGE.
  const bool help = args.size() == 1 && args.front() == "--help";
  if (help || !parse(args, options)) {
    print(as_lines(patch::filled(t[patch::Text::script_usage], {{"program", program}})));
    return help ? SCRIPT_PATCHED : SCRIPT_USAGE;
  }
  const std::string name = patch::file_name_of(options.file);
  if (!platform::file_exists(options.file)) {
    print(as_lines(patch::filled(t[patch::Text::file_missing], {{"file", name}})));
    return SCRIPT_FAILED;
  }
  ConsoleUi ui(options, t, print);
  patch::CommandState state;
  state.start_dir = platform::current_directory();
  int code = SCRIPT_FAILED;
  try {
    patch::on_choose_file_click(ui, state);
    // Patching runs only when choosing the file left one chosen.
    if (state.file_chosen != 0) {
      patch::on_patch_click(ui, state);
    }
    code = outcome(ui, state, t);
    if (code == SCRIPT_NOT_ORIGINAL) print(as_lines(patch::filled(t[patch::Text::script_not_forced], {{"file", name}})));
    // Said once: most failure messages end by saying it already.
    const std::string unchanged = patch::filled(t[patch::Text::script_unchanged], {{"file", name}});
    const std::string& last = ui.last_message;
    // Checks whether the last message already ends with the unchanged note.
    const bool said = last.size() >= unchanged.size() && last.compare(last.size() - unchanged.size(), unchanged.size(), unchanged) == 0;
    // The note is added only on a failure that wrote nothing and has not said so already.
    if (code == SCRIPT_FAILED && !state.target_written && !said) print(as_lines(unchanged));
  } catch (const platform::IoError& e) {
    print(as_lines(patch::filled(t[patch::Text::script_failed], {{"error", e.what()}})));
    if (!state.target_written) print(as_lines(patch::filled(t[patch::Text::script_unchanged], {{"file", name}})));
    code = SCRIPT_FAILED;
  }
  // Runs on both the normal path and the IoError path, after the target may have been written.
  patch::release_patch_file(state);
  return code;
}

}  // namespace app
