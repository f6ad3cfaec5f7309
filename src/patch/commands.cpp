// The choose-file and patch commands. Their texts come from the user
// interface's table (patch/texts.hpp).
#include "patch/commands.hpp"

#include "patch/bps_apply.hpp"
#include "patch/bps_check.hpp"
#include "patch/bps_payload.hpp"
#include "patch/check_block.hpp"
#include "patch/embedded_patch.hpp"
#include "patch/folder_apply.hpp"
#include "patch/ips_records.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace patch {
namespace {

std::string backup_not_made(const Texts& t, const std::string& file_name) {
  return filled(t[Text::backup_not_made], {{"file", file_name}});
}

std::string backup_made(const Texts& t, const std::string& file_name) {
  return filled(t[Text::backup_made], {{"file", file_name}});
}

std::string copy_not_deleted(const Texts& t, const std::string& file_name) {
  return filled(t[Text::copy_not_deleted], {{"file", file_name}});
}

// A found file beside the expected one: "... 1024 байт, CRC32 1A2B3C4D ...".
std::string found_and_expected(const Texts& t, Text which, const std::string& file_name, const FileCheck& found,
                               const FileCheck& expected, std::string_view backup = {}) {
  const std::string size = std::to_string(found.size), crc = crc_text(found.crc);
  const std::string expected_size = std::to_string(expected.size), expected_crc = crc_text(expected.crc);
  return filled(t[which], {{"file", file_name},
                           {"size", size},
                           {"crc", crc},
                           {"expected_size", expected_size},
                           {"expected_crc", expected_crc},
                           {"backup", backup}});
}

std::string already_patched(const Texts& t, const std::string& file_name) {
  return filled(t[Text::already_patched], {{"file", file_name}});
}

std::string not_the_original(const Texts& t, const std::string& file_name, const FileCheck& found,
                             const FileCheck& expected) {
  return found_and_expected(t, Text::not_the_original, file_name, found, expected);
}

std::string backup_line(const Texts& t, const std::string& backup_path);

std::string not_what_the_patch_makes(const Texts& t, const std::string& file_name, const FileCheck& found,
                                     const FileCheck& expected, const std::string& backup_path) {
  return found_and_expected(t, Text::result_wrong, file_name, found, expected, backup_line(t, backup_path));
}

// The open dialog may have moved the process elsewhere; the self copy and the
// target backup are made from the start directory. A start directory that
// could not be read is left alone.
void return_to_start_dir(const CommandState& state) {
  if (!state.start_dir.empty()) platform::set_current_directory(state.start_dir);
}

// Back to the state of a program that has not chosen a file (a patcher with
// check data, whose status may show an earlier file's verdict): the status
// line as at start-up, and "choose the original" said.
void choice_refused(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  state.file_chosen = 0;
  if (state.check) ui.set_status(t[Text::status_waiting], STATUS_PLAIN);
  ui.show_message(t[Text::no_file_chosen]);
}

// What a patcher with check data makes of the target it has just measured:
// the original goes on; a file already patched is refused; any other file
// goes on only when the user says so. True to go on.
bool target_accepted(CommandUi& ui, CommandState& state, const std::string& name) {
  const Texts& t = ui.texts();
  const FileCheck& found = state.chosen;
  if (found == state.check->original) return true;
  if (found == state.check->modified) {
    state.file_chosen = 0;
    ui.set_patch_enabled(false);
    ui.set_status(t[Text::status_already_patched], STATUS_GREEN);
    ui.show_message(already_patched(t, name));
    return false;
  }
  if (!ui.ask_yes_no(not_the_original(t, name, found, state.check->original))) {
    choice_refused(ui, state);
    return false;
  }
  return true;
}

FileCheck measured(const std::string& path) {
  platform::File file = platform::File::open_existing(path, platform::File::Access::read_only);
  FileCheck check = measure_file(file);
  file.close();
  return check;
}

// True when a file exists at `path` and is byte for byte what `original`
// describes (its size first, so a backup of another size is not read).
bool holds_original(const std::string& path, const FileCheck& original) {
  if (platform::file_size(path) != original.size) return false;
  try {
    return measured(path) == original;
  } catch (const platform::IoError&) {
    return false;  // unreadable: it is not known to hold the original, so it may be replaced
  }
}

enum class Backup { made, kept, not_made, refused };

// The target backup, when the box is ticked. A patcher with check data never
// replaces a backup that holds the original, and asks before it patches
// without the backup the user wanted; one without check data replaces an
// earlier backup and goes on either way, as it always has.
Backup back_up_target(CommandUi& ui, const CommandState& state, const std::string& target_path) {
  const Texts& t = ui.texts();
  const std::string name = file_name_of(target_path);
  const std::string backup_path = target_path + "_backup";
  return_to_start_dir(state);
  if (state.check && holds_original(backup_path, state.check->original)) {
    ui.show_message(filled(t[Text::backup_kept], {{"file", name}}));
    return Backup::kept;
  }
  if (platform::copy_file(target_path, backup_path)) {
    ui.show_message(backup_made(t, name));
    return Backup::made;
  }
  if (state.check) {
    return ui.ask_yes_no(filled(t[Text::backup_not_made_ask], {{"file", name}})) ? Backup::not_made
                                                                                   : Backup::refused;
  }
  ui.show_message(backup_not_made(t, name));
  return Backup::not_made;
}

std::string backup_line(const Texts& t, const std::string& backup_path) {
  return backup_path.empty() ? t[Text::result_wrong_no_backup]
                             : filled(t[Text::result_wrong_backup], {{"path", backup_path}});
}

}  // namespace

namespace {

// --- A patcher that carries a BPS patch ---------------------------------------

BpsPatchBytes bps_bytes(CommandState& state) { return {state.self_copy, state.bps->offset, state.bps->size}; }

// The BPS patcher's choice: the patch checked whole (its CRC-32 and every
// action's bounds) and the target measured, off the window's thread; then the
// verdict of a checked patcher, with the patch's source as the original and
// its target as the modified file.
void check_chosen_bps(CommandUi& ui, CommandState& state, const Payload& payload, const std::string& target_path) {
  const Texts& t = ui.texts();
  const std::string name = file_name_of(target_path);
  state.bps = CommandState::BpsPlace{payload.header_at, bps_payload_size(state.self_copy, payload.header_at)};
  BpsSummary summary;
  FileCheck found;
  WorkProgress progress;
  progress.status = Text::status_checking;
  ui.run_work(
      [&](WorkProgress& p) {
        summary = check_bps(bps_bytes(state));
        if (!summary.ok()) return;
        platform::File target = platform::File::open_existing(target_path, platform::File::Access::read_only);
        const std::uint64_t total = target.size();
        found = measure_file(target, [&](std::uint64_t done) { return p.report(done, total); });
      },
      progress);
  if (!summary.ok()) {
    state.file_chosen = 0;
    state.bps.reset();
    ui.set_patch_enabled(false);
    ui.set_status(t[Text::status_error], STATUS_RED);
    ui.show_message(filled(t[Text::patch_damaged], {{"file", name}}));
    return;
  }
  if (progress.cancel.load()) {
    state.file_chosen = 0;  // the window is closing: no verdict
    return;
  }
  state.check = CheckData{summary.header.source(), summary.header.target()};
  state.chosen = found;
  if (!target_accepted(ui, state, name)) return;
  ui.set_patch_enabled(true);
  ui.set_status(t[Text::status_chosen], STATUS_BLUE);
}

// A new file beside the target for the patched contents, under a name no
// other file has ("game.bin.patch1.tmp", ...); `path` is set once it exists.
platform::File create_beside(const std::string& target_path, std::string& path) {
  for (unsigned n = 1;; ++n) {
    const std::string candidate = target_path + ".patch" + std::to_string(n) + ".tmp";
    try {
      platform::File file = platform::File::create_new(candidate);
      path = candidate;
      return file;
    } catch (const platform::IoError& e) {
      if (e.code() != platform::IO_FILE_EXISTS || n == 999) throw;
    }
  }
}

// How the patched file takes the target's place.
enum class Placing { replace, kept_backup, rename_to_backup };

// The patched file in `temp_path` takes the target's place: the original
// becomes the backup by a rename, or is replaced. False when the target is
// as it was (the patched file is then still at `temp_path`).
bool put_in_place(const std::string& temp_path, const std::string& target_path, Placing placing) {
  if (placing != Placing::rename_to_backup) return platform::move_file(temp_path, target_path, true);
  const std::string backup_path = target_path + "_backup";
  if (!platform::move_file(target_path, backup_path, true)) return false;
  if (platform::move_file(temp_path, target_path, false)) return true;
  platform::move_file(backup_path, target_path, false);
  return false;
}

// The BPS patch command: the patched file is written beside the target,
// flushed and its CRC-32 checked, and only then takes the target's place.
// Nothing is ever written into the target: whatever fails, it stays as it
// was, the new file is removed and the user is told.
void patch_with_bps(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  const std::string target_path = ui.dialog_file_name();
  const std::string name = file_name_of(target_path);
  const std::string backup_path = target_path + "_backup";
  const bool backup_wanted = ui.backup_checked();
  std::string temp_path;
  auto refuse = [&](const std::string& message) {
    if (!temp_path.empty()) platform::delete_file(temp_path);
    ui.set_status(t[Text::status_error], STATUS_RED);
    ui.show_message(message);
  };
  try {
    if (!state.self_copy.is_open()) throw platform::IoError(platform::IO_FILE_NOT_FOUND);
    // A read-only or locked target is refused before the work: it could not
    // be replaced at its end.
    platform::File::open_existing(target_path).close();
    return_to_start_dir(state);
    platform::File temp = create_beside(target_path, temp_path);
    BpsOutcome outcome;
    bool kept = false;
    WorkProgress progress;
    progress.status = Text::status_writing;
    ui.run_work(
        [&](WorkProgress& p) {
          platform::File source = platform::File::open_existing(target_path, platform::File::Access::read_held);
          outcome = apply_bps(bps_bytes(state), source, temp,
                              [&](std::uint64_t done, std::uint64_t total) { return p.report(done, total); });
          if (!outcome.ok()) return;
          temp.flush_to_disk();
          // A backup that holds the original stays; read here, off the window's thread.
          kept = backup_wanted && holds_original(backup_path, state.check->original);
        },
        progress);
    temp.close();
    if (outcome.error == BpsError::cancelled) {
      platform::delete_file(temp_path);
      ui.set_status(t[Text::status_chosen], STATUS_BLUE);
      return;
    }
    if (outcome.error == BpsError::source_size || outcome.error == BpsError::target_crc) {
      refuse(filled(t[Text::result_refused], {{"file", name}}));
      return;
    }
    if (!outcome.ok()) {
      refuse(filled(t[Text::patch_damaged], {{"file", name}}));
      return;
    }
    Placing placing = Placing::replace;
    if (backup_wanted) {
      if (kept) {
        placing = Placing::kept_backup;
        ui.show_message(filled(t[Text::backup_kept], {{"file", name}}));
      } else {
        placing = Placing::rename_to_backup;
      }
    }
    bool placed = put_in_place(temp_path, target_path, placing);
    if (placing == Placing::rename_to_backup) {
      if (placed) {
        ui.show_message(backup_made(t, name));
      } else if (ui.ask_yes_no(filled(t[Text::backup_not_made_ask], {{"file", name}}))) {
        placed = put_in_place(temp_path, target_path, Placing::replace);
      } else {
        platform::delete_file(temp_path);
        ui.set_status(t[Text::status_chosen], STATUS_BLUE);
        return;
      }
    }
    if (!placed) {
      refuse(filled(t[Text::not_replaced], {{"file", name}}));
      return;
    }
  } catch (const platform::IoError& e) {
    refuse(filled(t[Text::patch_failed], {{"file", name}, {"error", e.what()}}));
    return;
  }
  state.self_copy.close();
  state.bps.reset();
  if (!delete_self_copy()) ui.show_message(copy_not_deleted(t, program_file_name()));
  ui.set_patch_enabled(false);
  ui.set_status(t[Text::status_done], STATUS_GREEN);
  ui.show_message(t[Text::operation_done]);
}

}  // namespace


namespace {

// --- A patcher that carries a folder patch -------------------------------------

// The files of a question's list; the rest are counted.
constexpr std::size_t LISTED_FILES = 5;

// A payload path as the user's system writes it ("bin\game.exe").
std::string shown_path(std::string_view relative) {
  std::string path(relative);
  for (char& c : path) {
    if (c == '/') c = platform::path_separator();
  }
  return path;
}

// The folder that holds the anchor, from the chosen file's path: as many
// levels up as the anchor has components, each of which must be the
// anchor's own (compared as Windows compares names). Empty when one is not.
std::string folder_of_anchor(std::string chosen, std::string_view anchor) {
  for (;;) {
    const std::size_t cut = chosen.find_last_of("\\/");
    const std::size_t anchor_cut = anchor.rfind('/');
    const std::string_view part = anchor.substr(anchor_cut == std::string_view::npos ? 0 : anchor_cut + 1);
    const std::string name = cut == std::string::npos ? chosen : chosen.substr(cut + 1);
    if (folder_case_key(name) != folder_case_key(part)) return {};
    if (cut == std::string::npos) return anchor_cut == std::string_view::npos ? "." : "";  // given without its folder
    chosen.resize(cut);
    if (anchor_cut == std::string_view::npos) break;
    anchor = anchor.substr(0, anchor_cut);
  }
  // "C:" and "" (the root of a drive or of the file system) keep their separator.
  if (chosen.empty() || chosen.back() == ':') chosen += platform::path_separator();
  return chosen;
}

// The folder payload read whole from the self copy, up to the size its header
// gives (a signed patcher's padding and certificate table come after it);
// the reader refuses a size the file does not hold.
std::vector<std::uint8_t> folder_payload_bytes(platform::File& self_copy, std::uint64_t header_at, WorkProgress& p) {
  const std::uint64_t room = self_copy.size() - header_at;
  std::uint8_t header[FOLDER_HEADER_SIZE] = {};
  self_copy.read_some_at(header_at, header, sizeof header);
  std::uint64_t size = 0;
  for (int k = 7; k >= 0; --k) size = size << 8 | header[folder_field::PAYLOAD_SIZE + k];
  if (size > room || size < FOLDER_HEADER_SIZE) size = std::min<std::uint64_t>(room, FOLDER_HEADER_SIZE);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  constexpr std::size_t PIECE = std::size_t{1} << 20;
  for (std::size_t at = 0; at < bytes.size() && p.report(at, bytes.size());) {
    const std::size_t want = std::min(PIECE, bytes.size() - at);
    if (self_copy.read_some_at(header_at + at, bytes.data() + at, want) != want) {
      throw platform::IoError(platform::IO_END_OF_FILE);
    }
    at += want;
  }
  return bytes;
}

// The lines of a question's list: each file missing or not what the patch
// expects, the first few of them, then how many more.
std::string files_not_original(const Texts& t, const CommandState::FolderChoice& choice) {
  std::string lines;
  std::size_t listed = 0, more = 0;
  for (std::size_t i = 0; i < choice.entries.size(); ++i) {
    const FolderFileState state = choice.measure.files[i].state;
    if (state == FolderFileState::original || state == FolderFileState::patched) continue;
    if (listed == LISTED_FILES) {
      ++more;
      continue;
    }
    const Text line = state == FolderFileState::missing ? Text::folder_line_missing : Text::folder_line_wrong;
    lines += (listed++ ? "\r\n" : "") + filled(t[line], {{"file", shown_path(choice.entries[i].path)}});
  }
  if (more > 0) lines += "\r\n" + filled(t[Text::folder_line_more], {{"count", std::to_string(more)}});
  return lines;
}

// The folder patcher's choice: the payload read and checked whole, the folder
// found from the chosen anchor and its files measured, off the window's
// thread; then the verdict: all original goes on, all patched is said and
// refused, anything else is listed and goes on only when the user says so.
void check_chosen_folder(CommandUi& ui, CommandState& state, const Payload& payload, const std::string& chosen_path) {
  const Texts& t = ui.texts();
  const std::string name = file_name_of(chosen_path);
  CommandState::FolderChoice choice;
  FolderOutcome outcome;
  std::string anchor;
  WorkProgress progress;
  progress.status = Text::status_checking;
  ui.run_work(
      [&](WorkProgress& p) {
        choice.payload = folder_payload_bytes(state.self_copy, payload.header_at, p);
        if (p.cancel.load()) return;
        outcome = read_folder_payload(choice.payload, choice.entries, &anchor);
        if (!outcome.ok()) return;
        choice.root = folder_of_anchor(chosen_path, anchor);
        if (choice.root.empty()) return;
        choice.measure = measure_folder(choice.root, choice.entries,
                                        [&](std::uint64_t done, std::uint64_t total) { return p.report(done, total); });
      },
      progress);
  state.file_chosen = 0;
  if (progress.cancel.load()) return;  // the window is closing: no verdict
  if (!outcome.ok()) {
    ui.set_patch_enabled(false);
    ui.set_status(t[Text::status_error], STATUS_RED);
    ui.show_message(filled(t[Text::patch_damaged], {{"file", name}}));
    return;
  }
  if (choice.root.empty()) {
    ui.set_status(t[Text::status_waiting], STATUS_PLAIN);
    ui.show_message(filled(t[Text::folder_wrong_file], {{"file", name}, {"anchor", shown_path(anchor)}}));
    return;
  }
  if (choice.measure.all_patched()) {
    ui.set_patch_enabled(false);
    ui.set_status(t[Text::status_already_patched], STATUS_GREEN);
    ui.show_message(filled(t[Text::folder_already_patched], {{"folder", choice.root}}));
    return;
  }
  if (!choice.measure.can_apply()) {
    const std::string question =
        filled(t[Text::folder_not_original], {{"folder", choice.root}, {"files", files_not_original(t, choice)}});
    if (!ui.ask_yes_no(question)) {
      ui.set_status(t[Text::status_waiting], STATUS_PLAIN);
      choice_refused(ui, state);
      return;
    }
    choice.anyway = true;
  }
  state.folder = std::move(choice);
  state.file_chosen = 1;
  ui.set_patch_enabled(true);
  ui.set_status(t[Text::status_chosen], STATUS_BLUE);
}

std::string lines_of(const std::vector<std::string>& items) {
  std::string lines;
  for (const std::string& item : items) lines += (lines.empty() ? "" : "\r\n") + item;
  return lines;
}

// True when the apply moves some original aside: a changed or removed file,
// or a file where an added one goes (the backup folder receives them).
bool replaces_files(const CommandState::FolderChoice& f) {
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    const FolderFileState state = f.measure.files[i].state;
    if (f.measure.files[i].exists && (state == FolderFileState::original || (f.anyway && state == FolderFileState::wrong))) {
      return true;
    }
  }
  return false;
}

// The folder patch command: every new file written and checked beside its
// target, then all put in place, all or nothing (apply_folder), off the
// window's thread with the progress over the new files' bytes.
void patch_folder(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  CommandState::FolderChoice& f = *state.folder;
  FolderApplyOptions options;
  if (ui.backup_checked()) options.backup_folder = folder_backup_name(program_file_name());
  options.wrong_files_too = f.anyway;
  FolderApplyReport report;
  WorkProgress progress;
  progress.status = Text::status_writing;
  ui.run_work(
      [&](WorkProgress& p) {
        options.progress = [&p](std::uint64_t done, std::uint64_t total) { return p.report(done, total); };
        report = apply_folder(f.root, f.payload, f.entries, f.measure, options);
      },
      progress);
  const std::string file = report.entry < f.entries.size() ? shown_path(f.entries[report.entry].path) : "";
  const std::string error = report.io_error != 0 ? platform::IoError(report.io_error).what() : report.reason;
  switch (report.result) {
    case FolderApplyResult::cancelled:
      ui.set_status(t[Text::status_chosen], STATUS_BLUE);
      return;
    case FolderApplyResult::done:
    case FolderApplyResult::already_patched:
      break;
    case FolderApplyResult::failed_partly:
      ui.set_status(t[Text::status_error], STATUS_RED);
      ui.show_message(filled(t[Text::folder_failed_partly], {{"error", error}, {"files", lines_of(report.not_restored)}}));
      return;
    default: {
      const bool not_made = report.bps_error == BpsError::source_size || report.bps_error == BpsError::target_crc;
      ui.set_status(t[Text::status_error], STATUS_RED);
      ui.show_message(not_made ? filled(t[Text::folder_result_refused], {{"file", file}, {"folder", f.root}})
                               : filled(t[Text::folder_failed], {{"error", error}, {"file", file}, {"folder", f.root}}));
      return;
    }
  }
  if (report.result == FolderApplyResult::done && !options.backup_folder.empty() && replaces_files(f)) {
    ui.show_message(filled(t[Text::folder_backup_made], {{"folder", folder_entry_path(f.root, options.backup_folder)}}));
  }
  if (!report.left_behind.empty()) {
    ui.show_message(filled(t[Text::folder_left_behind], {{"files", lines_of(report.left_behind)}}));
  }
  state.self_copy.close();
  state.folder.reset();
  state.file_chosen = 0;
  if (!delete_self_copy()) ui.show_message(copy_not_deleted(t, program_file_name()));
  ui.set_patch_enabled(false);
  ui.set_status(t[Text::status_done], STATUS_GREEN);
  ui.show_message(t[Text::operation_done]);
}

}  // namespace

namespace {

// The choice once the dialog's field holds the target's path: the self copy,
// the check walk, and with check data the target's verdict.
void check_chosen_file(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  return_to_start_dir(state);
  // Without a fresh self copy, whatever stands at its path (a stale copy from
  // another patcher) would be walked and later applied: the choice is void.
  state.target_written = false;
  state.self_copy = platform::File();
  state.bps.reset();
  state.folder.reset();
  state.self_copy = make_self_copy();
  if (!state.self_copy.is_open()) {
    ui.show_message(backup_not_made(t, program_file_name()));
    state.file_chosen = 0;
    return;
  }
  const Payload payload = find_payload(state.self_copy);
  const std::string target_path = ui.dialog_file_name();
  if (payload.kind == PayloadKind::bps) {
    check_chosen_bps(ui, state, payload, target_path);
    return;
  }
  if (payload.kind == PayloadKind::folder) {
    check_chosen_folder(ui, state, payload, target_path);
    return;
  }
  // Opening the target for writing refuses a read-only or locked target now,
  // before anything is written.
  platform::File target = platform::File::open_existing(target_path);
  walk_records(WalkMode::check, state.self_copy, target);
  state.check = read_check_block(state.self_copy);
  if (state.check) state.chosen = measure_file(target);
  target.close();
  if (state.check && !target_accepted(ui, state, file_name_of(target_path))) return;
  ui.set_patch_enabled(true);
  ui.set_status(t[Text::status_chosen], STATUS_BLUE);
}

}  // namespace

void on_choose_file_click(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  state.file_chosen = 0;
  if (ui.run_open_dialog(t[Text::dialog_filter], t[Text::dialog_title])) state.file_chosen = 1;
  if (state.file_chosen == 0) {
    choice_refused(ui, state);
    return;
  }
  check_chosen_file(ui, state);
}

void on_files_given(CommandUi& ui, CommandState& state, const std::vector<std::string>& paths) {
  const Texts& t = ui.texts();
  if (paths.size() != 1) {
    ui.show_message(t[Text::drop_many]);
    return;
  }
  const std::string& path = paths.front();
  if (platform::directory_exists(path)) {
    ui.show_message(filled(t[Text::drop_folder], {{"file", file_name_of(path)}}));
    return;
  }
  if (!platform::file_exists(path)) {
    ui.show_message(filled(t[Text::file_missing], {{"file", file_name_of(path)}}));
    return;
  }
  state.file_chosen = 0;
  ui.set_dialog_file_name(path);
  state.file_chosen = 1;
  check_chosen_file(ui, state);
}

void on_patch_click(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  if (state.file_chosen == 0) {
    ui.show_message(t[Text::no_file_chosen]);
    return;
  }
  if (state.bps) {
    patch_with_bps(ui, state);
    return;
  }
  if (state.folder) {
    patch_folder(ui, state);
    return;
  }
  std::string target_path = ui.dialog_file_name();
  const std::string name = file_name_of(target_path);
  if (state.check) {
    // The file may have changed since it was chosen: judged again as the
    // choice judges it before anything is written.
    FileCheck now = measured(target_path);
    if (now != state.chosen) {
      state.chosen = now;
      if (!target_accepted(ui, state, name)) return;
    }
  }
  std::string backup_path;
  if (ui.backup_checked()) {
    Backup backup = back_up_target(ui, state, target_path);
    if (backup == Backup::refused) return;
    if (backup != Backup::not_made) backup_path = target_path + "_backup";
  }
  // The self copy has been held since the choice; a patch command without
  // one (the window's close query dropped it) meets the missing file.
  if (!state.self_copy.is_open()) throw platform::IoError(platform::IO_FILE_NOT_FOUND);
  find_patch(state.self_copy);
  platform::File target = platform::File::open_existing(target_path);
  state.target_written = true;
  try {
    walk_records(WalkMode::apply, state.self_copy, target);
  } catch (const platform::IoError&) {
    // With check data the user learns what the failure did to the file and
    // where the original is, before the last-chance report.
    if (state.check) {
      ui.show_message(filled(t[Text::write_failed], {{"file", name}, {"backup", backup_line(t, backup_path)}}));
    }
    throw;
  }
  state.self_copy.close();
  target.close();
  std::optional<FileCheck> result;
  // Measured through a fresh handle: what any other program now reads.
  if (state.check) result = measured(target_path);
  if (!delete_self_copy()) ui.show_message(copy_not_deleted(t, program_file_name()));
  ui.set_patch_enabled(false);
  if (state.check && *result != state.check->modified) {
    ui.set_status(t[Text::status_error], STATUS_RED);
    ui.show_message(not_what_the_patch_makes(t, name, *result, state.check->modified, backup_path));
    return;
  }
  ui.set_status(t[Text::status_done], STATUS_GREEN);
  ui.show_message(t[Text::operation_done]);
}

std::string progress_status(const Texts& t, const WorkProgress& progress) {
  const std::uint64_t total = progress.total.load();
  const std::uint64_t done = std::min(progress.done.load(), total);
  std::uint64_t percent = 0;
  if (total > UINT64_MAX / 100) percent = done / (total / 100);  // no overflow, whatever the size
  else if (total > 0) percent = done * 100 / total;
  return filled(t[progress.status], {{"percent", std::to_string(percent)}});
}

bool drop_self_copy(CommandState& state) {
  state.self_copy = platform::File();
  return delete_self_copy();
}

}  // namespace patch
