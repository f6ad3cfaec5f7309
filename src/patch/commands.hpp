// The choose-file and patch commands: the click events of "Выбрать файл" and
// "Патчить!". They know no window: what they need of the user interface is
// the small CommandUi below, which the main window implements (and tests fake).
//
// Both commands run to their end on the window thread with blocking file I/O;
// the long work (measuring the chosen file or folder, writing the patched
// files) goes through CommandUi::run_work, which the window runs off its
// thread while it shows the progress. No patch command writes into the
// chosen file: the new contents are written beside it, checked and only then
// put in its place (patch/file_replace.hpp), so any failure leaves it as it
// was. A stub alone (an IPS patch without check data) still lets an I/O
// failure go on to the last-chance report, as it always has, once the file
// is back. A folder patcher's choice is its anchor file, which names the
// folder; the folder is patched all or nothing (patch/folder_apply.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "patch/check_block.hpp"
#include "patch/folder_apply.hpp"
#include "patch/texts.hpp"
#include "platform/files.hpp"

namespace patch {

// Status-line colours, 0x00RRGGBB.
inline constexpr std::uint32_t STATUS_BLUE = 0x0000FF;   // file chosen
inline constexpr std::uint32_t STATUS_GREEN = 0x008000;  // patch applied, or the file already patched
inline constexpr std::uint32_t STATUS_RED = 0xFF0000;    // the patched file is not what the patch makes
inline constexpr std::uint32_t STATUS_PLAIN = 0xFF000000;  // the system's text colour, as at start-up

// The progress of a long piece of work, shared by the thread that does it and
// the window's thread that shows it.
struct WorkProgress {
  Text status = Text::status_checking;  // the status text that shows it, with {percent}
  // The work done and in all: bytes for one file; for a folder one for each
  // file and one for each of its bytes (FolderProgress).
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> cancel{false};      // the user closes the window: stop at the next piece

  // For the work: records where it is; false once it should stop.
  bool report(std::uint64_t done_now, std::uint64_t total_now) {
    total.store(total_now);
    done.store(done_now);
    return !cancel.load();
  }
};
using Work = std::function<void(WorkProgress&)>;

// The status text for `progress`: its text with the whole percent done.
std::string progress_status(const Texts& t, const WorkProgress& progress);

// What the commands need of the user interface.
struct CommandUi {
  // Tells the user something: the program's one message box.
  virtual void show_message(const std::string& text) = 0;
  // Sets the status line's text and its text colour (0x00RRGGBB).
  virtual void set_status(const std::string& text, std::uint32_t rgb) = 0;
  virtual void set_patch_enabled(bool enabled) = 0;
  virtual bool backup_checked() = 0;
  // Shows the open-file dialog with this filter and title; true when the user
  // chose a file. Running it may change the process's current directory.
  virtual bool run_open_dialog(const std::string& filter, const std::string& title) = 0;
  // The dialog's file-name field: the chosen file's full path.
  virtual std::string dialog_file_name() = 0;
  // Puts a path in that field, as choosing it in the dialog would (a file
  // dropped on the window, or given on the command line).
  virtual void set_dialog_file_name(const std::string& path) = 0;
  // Asks a question with Yes and No, No the default; true for Yes.
  virtual bool ask_yes_no(const std::string& text) = 0;
  // The table the commands take their texts from: the program's own Russian
  // texts unless the user interface holds another.
  virtual const Texts& texts() { return russian_texts(); }
  // Runs `work` to its end; what it throws comes out of run_work. Here it
  // runs at once (the script mode); the window runs it on a thread of its own
  // and handles its messages meanwhile: the status line shows the progress,
  // the buttons are disabled, and a close sets `progress.cancel`.
  virtual void run_work(const Work& work, WorkProgress& progress) { work(progress); }

 protected:
  ~CommandUi() = default;
};

// What the commands keep from one click to the next, and what start-up gives
// them (the folder to return to).
struct CommandState {
  int file_chosen = 0;    // a file has been chosen in the open dialog
  std::string start_dir;  // the current directory at start-up; the commands return to it
  // The program's file as the last choice opened it for its patch, held open
  // until the patch is applied or the window closes: the patch checked is
  // the patch applied.
  platform::File patch_file;
  std::optional<CheckData> check;  // the check data the last choice read, if the patch carries them
  FileCheck chosen;                // with check data: the target as last measured
  bool target_written = false;     // a failed patch command could not put every file back
  // A BPS patch: where it stands in the program's file (check then holds its
  // source and target as the original and the modified file).
  struct BpsPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  std::optional<BpsPlace> bps;
  // A folder patch: the payload as read from the program's file, its entries, the
  // folder that holds the chosen anchor and its files as measured then.
  struct FolderChoice {
    std::vector<std::uint8_t> payload;
    std::vector<FolderEntry> entries;
    std::string root;
    FolderMeasure measure;
    bool anyway = false;  // the user said Yes to files that are not what the patch expects
  };
  std::optional<FolderChoice> folder;
};

// The choose-file command: picks the target, opens the program's file for its
// patch, finds the patch and walks its records without writing, then enables
// the patch button. A program that carries no patch says so.
// A patch that carries check data also has the target measured first: a file
// already patched is refused, and a file that is not the original is taken
// only when the user says so.
void on_choose_file_click(CommandUi& ui, CommandState& state);
// A file dropped on the window, or given on the command line: one existing
// file goes through exactly the choice the open dialog makes; more than one
// file, a folder or a missing file is answered with a message and changes
// nothing.
void on_files_given(CommandUi& ui, CommandState& state, const std::vector<std::string>& paths);
// The patch command: writes the patched file beside the target, checks it,
// puts it in the target's place (the file replaced kept under a free backup
// name when asked, and always when it is not the original), disables the
// patch button and reports.
void on_patch_click(CommandUi& ui, CommandState& state);
// Lets the held program file go (the window's close query, the script's end).
void release_patch_file(CommandState& state);

}  // namespace patch
