// The scene the commands' tests play in: a program file carrying a small
// patch, a target file, the start directory, and a fake of the user interface
// that records what the user would see.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "command_files.hpp"
#include "patch/commands.hpp"
#include "patch/embedded_patch.hpp"
#include "platform/files.hpp"

namespace commandtest {

// The fake's stand-in for the system's window-text colour.
inline constexpr std::uint32_t DEFAULT_COLOUR = 0xFFFFFFFFu;

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Code-like bytes ending in the four zero bytes the real image ends in; no
// four zero bytes stand anywhere else in it.
inline std::string fake_image() {
  std::string image(600, '\0');
  for (std::size_t i = 0; i < image.size() - 4; ++i) image[i] = static_cast<char>(i * 37 + 11);
  return image;
}

// A data record "XY" at 2, a run of three 'Z' at 6 and "END" at 12, beyond
// the end of the ten-byte target.
inline const std::string PATCH = "PATCH" + bytes({0, 0, 2, 0, 2}) + "XY" + bytes({0, 0, 6, 0, 0, 0, 3}) + "Z" +
                                 bytes({0, 0, 12, 0, 3}) + "END" + "EOF";
// "XY" at 2, then a record of five bytes at 6 of which only "ab" are there.
inline const std::string CUT_PATCH = "PATCH" + bytes({0, 0, 2, 0, 2}) + "XY" + bytes({0, 0, 6, 0, 5}) + "ab";
// Another patcher's patch: "!!" at 0.
inline const std::string OTHER_PATCH = "PATCH" + bytes({0, 0, 0, 0, 2}) + "!!" + "EOF";

inline const std::string ORIGINAL = "0123456789";
inline const std::string PATCHED = "01XY45ZZZ9" + bytes({0, 0}) + "END";
inline const std::string WAITING = "     Статус: ожидание...";
inline const std::string CHOSEN = "     Статус: файл выбран!";
inline const std::string DONE = "     Статус: выполнено!";
inline const std::string CHOOSE_THE_FILE = "Выберите оригинальный файл!";
inline const std::string FINISHED = "Операция завершена!";

struct FakeUi final : patch::CommandUi {
  // What the user sees; as built: patch button enabled, first status text.
  std::vector<std::string> messages;
  std::string status = WAITING;
  std::uint32_t status_rgb = DEFAULT_COLOUR;
  bool patch_enabled = true;
  bool backup = false;
  std::vector<std::string> events;  // every call, in order

  // The dialog: `answer` is the file the user picks (empty: cancel). Like the
  // real one it may move the process to another directory.
  std::string answer;
  std::string moves_to;
  std::string file_name_field;
  int dialogs = 0;
  std::string filter, title;
  // The questions asked, and the answer the user gives (false: No, the default).
  std::vector<std::string> questions;
  bool says_yes = false;
  // The table the commands take their texts from: the program's own.
  patch::Texts table = patch::russian_texts();
  // Long work runs here at once. `cancel_work` asks it to stop at its first
  // piece, as closing the window does; `progress_seen` is the status text
  // each piece of work ended with.
  bool cancel_work = false;
  std::vector<std::string> progress_seen;

  void show_message(const std::string& text) override {
    messages.push_back(text);
    events.push_back("message " + text);
  }
  void set_status(const std::string& text, std::uint32_t rgb) override {
    status = text;
    status_rgb = rgb;
    events.push_back("status");
  }
  void set_patch_enabled(bool enabled) override {
    patch_enabled = enabled;
    events.push_back(enabled ? "enable" : "disable");
  }
  bool backup_checked() override { return backup; }
  bool run_open_dialog(const std::string& f, const std::string& t) override {
    ++dialogs;
    filter = f;
    title = t;
    if (!moves_to.empty() && ::chdir(moves_to.c_str()) != 0) ADD_FAILURE() << "cannot enter " << moves_to;
    file_name_field = answer;
    events.push_back("dialog");
    return !answer.empty();
  }
  std::string dialog_file_name() override { return file_name_field; }
  void set_dialog_file_name(const std::string& path) override {
    file_name_field = path;
    events.push_back("field");
  }
  bool ask_yes_no(const std::string& text) override {
    questions.push_back(text);
    events.push_back("question");
    return says_yes;
  }
  const patch::Texts& texts() override { return table; }
  void run_work(const patch::Work& work, patch::WorkProgress& progress) override {
    events.push_back("work");
    progress.cancel = cancel_work;
    work(progress);
    progress_seen.push_back(patch::progress_status(table, progress));
  }
};

// The names in a folder, sorted: what a command left beside the files it was
// given (a new file "*.tmp" or a backup it should not have made).
inline std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Folders: prog/ holds the program fix.exe, data/ the target, start/ is the
// directory the program started in, elsewhere/ where the dialog leaves the
// process. `beside_program` is "fix.exe_backup": a name the program never
// makes, replaces or deletes (a file of that name is the user's own).
class CommandScene : public ::testing::Test {
 protected:
  TempDir dir;
  std::string program, beside_program, target, target_backup, start, elsewhere, saved_cwd;
  FakeUi ui;
  patch::CommandState state;

  void SetUp() override {
    program = dir.folder("prog") + "/fix.exe";
    beside_program = program + "_backup";
    target = dir.folder("data") + "/target.bin";
    target_backup = target + "_backup";
    start = fs::canonical(dir.folder("start")).string();
    elsewhere = fs::canonical(dir.folder("elsewhere")).string();
    write_file(program, fake_image() + PATCH);
    write_file(target, ORIGINAL);
    saved_cwd = fs::current_path().string();
    fs::current_path(start);
    state.start_dir = start;
    patch::override_program_path(program);
    ui.answer = target;
    ui.moves_to = elsewhere;
  }
  void TearDown() override {
    patch::override_program_path("");
    fs::current_path(saved_cwd);
  }

  void choose() { patch::on_choose_file_click(ui, state); }
  void patch_it() { patch::on_patch_click(ui, state); }
  // The names in the target's folder.
  std::vector<std::string> in_data() const { return names_in(dir.at("data")); }
};

// What a patcher with check data shows when the chosen file is already
// patched: the message, the patch button disabled, the green status, nothing chosen.
inline void expect_already_patched(const FakeUi& ui, const patch::CommandState& state) {
  EXPECT_EQ(state.file_chosen, 0);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Файл target.bin уже пропатчен!"});
  EXPECT_FALSE(ui.patch_enabled);
  EXPECT_EQ(ui.status, "     Статус: уже пропатчен!");
  EXPECT_EQ(ui.status_rgb, patch::STATUS_GREEN);
}

// The I/O error number a command ends with; 0 when it ends normally.
inline int io_error_of(const std::function<void()>& command) {
  try {
    command();
  } catch (const platform::IoError& e) {
    return e.code();
  }
  return 0;
}

// Runs `body` in a forked child whose files may not grow past `limit` bytes,
// so that a write stops part-way as on a full disk; true when the child's
// `body` returned true.
inline bool in_child_with_file_limit(std::uint64_t limit, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace commandtest
