// The choose-file and patch commands. Their texts come from the user
// interface's table (patch/texts.hpp).
#include "patch/commands.hpp"

#include "patch/bps_apply.hpp"
#include "patch/bps_check.hpp"
#include "patch/bps_payload.hpp"
#include "patch/check_block.hpp"
#include "patch/embedded_patch.hpp"
#include "patch/file_replace.hpp"
#include "patch/folder_apply.hpp"
#include "patch/ips_records.hpp"
#include "patch/signed_image.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace patch {
namespace {

std::string backup_not_made(const Texts& t, const std::string& file_name) {
  return filled(t[Text::backup_not_made], {{"file", file_name}});
}

// "Создана резервная копия файла: game.exe_backup2": the backup by its name.
std::string backup_made(const Texts& t, const std::string& backup_path) {
  return filled(backup_named(Text::backup_made, t[Text::backup_made]), {{"backup", file_name_of(backup_path)}});
}

std::string backup_kept(const Texts& t, const std::string& backup_path) {
  return filled(backup_named(Text::backup_kept, t[Text::backup_kept]), {{"backup", file_name_of(backup_path)}});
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

// True when a file exists at `path` and is byte for byte what `wanted`
// describes (its size first, so a file of another size is not read).
bool holds(const std::string& path, const FileCheck& wanted) {
  if (platform::file_size(path) != wanted.size) return false;
  try {
    return measured(path) == wanted;
  } catch (const platform::IoError&) {
    return false;
  }
}

// An earlier backup beside the target that already holds `wanted` (the file
// this run would back up): "<target>_backup", "<target>_backup2", ... up to
// the first free name. Empty when none does.
std::string backup_holding(const std::string& target_path, const FileCheck& wanted) {
  for (unsigned n = 1; n < 1000; ++n) {
    const std::string path = target_path + "_backup" + (n == 1 ? "" : std::to_string(n));
    if (platform::path_kind(path) == platform::PathKind::missing) break;
    if (platform::path_kind(path) == platform::PathKind::file && holds(path, wanted)) return path;
  }
  return {};
}

// The patcher is done: the patch file let go, the patch button disabled,
// "done" said.
void patched(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  state.patch_file.close();
  state.bps.reset();
  state.folder.reset();
  ui.set_patch_enabled(false);
  ui.set_status(t[Text::status_done], STATUS_GREEN);
  ui.show_message(t[Text::operation_done]);
}

std::string number_text(std::uint64_t n) { return std::to_string(n); }

// A patch that cannot be applied as it stands (its own checks fail, or a
// certificate table is laid over it or its check data): nothing is chosen.
void refuse_damaged_patch(CommandUi& ui, CommandState& state, const std::string& name) {
  const Texts& t = ui.texts();
  state.file_chosen = 0;
  state.bps.reset();
  state.folder.reset();
  state.check.reset();
  ui.set_patch_enabled(false);
  ui.set_status(t[Text::status_error], STATUS_RED);
  ui.show_message(filled(t[Text::patch_damaged], {{"file", name}}));
}

}  // namespace

namespace {

// --- A patcher that carries a BPS patch ---------------------------------------

BpsPatchBytes bps_bytes(CommandState& state) { return {state.patch_file, state.bps->offset, state.bps->size}; }

// The BPS patcher's choice: the patch checked whole (its CRC-32 and every
// action's bounds) and the target measured, off the window's thread; then the
// verdict of a checked patcher, with the patch's source as the original and
// its target as the modified file.
void check_chosen_bps(CommandUi& ui, CommandState& state, const Payload& payload, const std::string& target_path) {
  const Texts& t = ui.texts();
  const std::string name = file_name_of(target_path);
  state.bps = CommandState::BpsPlace{payload.header_at, bps_payload_size(state.patch_file, payload.header_at)};
  if (certificate_over_payload(state.patch_file, state.bps->offset, state.bps->offset + state.bps->size)) {
    refuse_damaged_patch(ui, state, name);
    return;
  }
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
    refuse_damaged_patch(ui, state, name);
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

}  // namespace

namespace {

// --- A single file, by an IPS or a BPS patch ------------------------------------

// How the chosen file's new contents are made: the size they will have, and
// the writing into a new, empty file beside it (off the window's thread,
// with its progress). A BPS patch that refuses its file says so in the
// outcome; I/O failures are IoErrors.
struct NewContents {
  std::uint64_t size = 0;
  std::function<BpsOutcome(platform::File& out, WorkProgress& progress)> write;
};

// IPS: the chosen file copied, then the records written into the copy, as
// they would have been into the file itself.
NewContents ips_contents(CommandState& state, const std::string& target_path) {
  find_patch(state.patch_file);
  platform::File target = platform::File::open_existing(target_path, platform::File::Access::read_only);
  const std::uint64_t size = ips_result_size(state.patch_file, target.size());
  return {size, [&state, target_path, size](platform::File& out, WorkProgress& p) {
            platform::File source = platform::File::open_existing(target_path, platform::File::Access::read_held);
            constexpr std::size_t PIECE = std::size_t{1} << 20;
            std::vector<unsigned char> buffer(PIECE);
            std::uint64_t done = 0;
            while (const std::size_t got = source.read_some(buffer.data(), PIECE)) {
              out.write(buffer.data(), got);
              done += got;
              if (!p.report(done, size)) return BpsOutcome{BpsError::cancelled};
            }
            find_patch(state.patch_file);
            walk_records(WalkMode::apply, state.patch_file, out);
            p.report(size, size);
            return BpsOutcome{};
          }};
}

NewContents bps_contents(CommandState& state, const std::string& target_path) {
  return {state.check->modified.size, [&state, target_path](platform::File& out, WorkProgress& p) {
            platform::File source = platform::File::open_existing(target_path, platform::File::Access::read_held);
            return apply_bps(bps_bytes(state), source, out,
                             [&](std::uint64_t done, std::uint64_t total) { return p.report(done, total); });
          }};
}

// Where the file at `path` really is: a chosen file that is a link (a
// symbolic link, or a file reached through a linked folder or junction) is
// patched there, and the link stays a link; the new file and the backup are
// made beside the real file, never written through the link. The path as
// given when the system cannot tell.
std::string real_path_of(const std::string& path) {
  try {
    platform::File file = platform::File::open_existing(path, platform::File::Access::read_only);
    std::string real = platform::final_path(file);
    return real.empty() ? path : real;
  } catch (const platform::IoError&) {
    return path;
  }
}

// The single-file patch command, IPS and BPS alike: the new contents written
// beside the chosen file, read back (with check data, compared with the file
// the patch makes) and flushed, then put in its place by the engine that
// patches folders (patch/file_replace.hpp); the file replaced goes to a
// backup of a free name when the user asked for one, and always when it is
// not the original. Whatever fails leaves the chosen file as it was. A stub
// alone (an IPS patch without check data) still lets an I/O failure go on to
// the last-chance report, once the file is back as it was.
void patch_single_file(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  const std::string name = file_name_of(ui.dialog_file_name());
  const std::string target_path = real_path_of(ui.dialog_file_name());
  const bool stub_alone = !state.check;
  // The user's own file, which is not the original, is never lost.
  const bool wrong_file = state.check && state.chosen != state.check->original;
  const bool keep = ui.backup_checked() || wrong_file;
  auto refuse = [&](const std::string& message) {
    ui.set_status(t[Text::status_error], STATUS_RED);
    ui.show_message(message);
  };
  if (!state.patch_file.is_open()) throw platform::IoError(platform::IO_FILE_NOT_FOUND);
  return_to_start_dir(state);
  FileReplace files;
  std::string kept_in;  // an earlier backup that already holds the file replaced
  try {
    // A read-only or locked target is refused before the work: it could not
    // be replaced at its end.
    platform::File::open_existing(target_path).close();
    const NewContents contents = state.bps ? bps_contents(state, target_path) : ips_contents(state, target_path);
    const Room room = room_for(target_path, contents.size);
    if (!room.fits) {
      refuse(filled(t[Text::no_room], {{"needed", number_text(room.needed)}, {"free", number_text(room.free)}, {"file", name}}));
      return;
    }
    ReplaceJob job;
    job.target = target_path;
    job.exists = true;
    // With check data the new file must be the modified file, except when the
    // user has an IPS patch written over another file: what it makes is
    // then told after (the file itself is kept as a backup). A BPS patch
    // never makes a file other than its target.
    if (state.check && !(wrong_file && !state.bps)) job.expected = state.check->modified;
    files.add(std::move(job));
    BpsOutcome outcome;
    WorkProgress progress;
    progress.status = Text::status_writing;
    ui.run_work(
        [&](WorkProgress& p) {
          if (keep && state.check) kept_in = backup_holding(target_path, state.chosen);
          platform::File out = files.create_new(0);
          outcome = contents.write(out, p);
          if (!outcome.ok()) return;
          files.written(0, std::move(out), contents.size);
          files.all_written();
        },
        progress);
    if (outcome.error == BpsError::cancelled) {
      files.roll_back();
      ui.set_status(t[Text::status_chosen], STATUS_BLUE);
      return;
    }
    if (!outcome.ok()) {
      files.roll_back();
      const bool refused = outcome.error == BpsError::source_size || outcome.error == BpsError::target_crc;
      refuse(filled(t[refused ? Text::result_refused : Text::patch_damaged], {{"file", name}}));
      return;
    }
  } catch (const ReplaceFailed& f) {
    files.roll_back();
    if (f.bps_error == BpsError::target_crc) {
      refuse(filled(t[Text::result_refused], {{"file", name}}));
      return;
    }
    if (stub_alone) throw platform::IoError(f.io_error != 0 ? f.io_error : platform::IO_ACCESS_DENIED);
    refuse(filled(t[Text::patch_failed], {{"file", name}, {"error", platform::IoError(f.io_error).what()}}));
    return;
  } catch (const platform::IoError& e) {
    files.roll_back();
    if (stub_alone) throw;
    refuse(filled(t[Text::patch_failed], {{"file", name}, {"error", e.what()}}));
    return;
  }
  ReplaceJob& job = files.job(0);
  if (keep && kept_in.empty()) {
    job.backup = free_backup_name(target_path);
    job.backup_numbered = true;
  }
  try {
    if (keep && job.backup.empty() && kept_in.empty()) throw ReplaceFailed{platform::IO_FILE_EXISTS, BpsError::none, "no free backup name"};
    files.place(0);
  } catch (const ReplaceFailed&) {
    // The backup could not be made (the original is still at its place).
    // A file that is not the original is never patched without it; the
    // user who asked for one is asked, a stub alone goes on as it always has.
    const bool backup_failed = keep && job.kept.empty() && kept_in.empty();
    bool go_on = false;
    if (backup_failed && !wrong_file) {
      if (stub_alone) {
        ui.show_message(backup_not_made(t, name));
        go_on = true;
      } else {
        go_on = ui.ask_yes_no(filled(t[Text::backup_not_made_ask], {{"file", name}}));
        if (!go_on) {
          files.roll_back();
          ui.set_status(t[Text::status_chosen], STATUS_BLUE);
          return;
        }
      }
    }
    try {
      if (!go_on) throw ReplaceFailed{0, BpsError::none, "not patched without its backup"};
      job.backup.clear();
      files.place(0);
    } catch (const ReplaceFailed&) {
      const std::vector<std::string> left = files.roll_back();
      state.target_written = !left.empty();
      if (stub_alone) throw platform::IoError(platform::IO_ACCESS_DENIED);
      refuse(filled(t[Text::not_replaced], {{"file", name}}));
      return;
    }
  }
  const std::vector<std::string> left_behind = files.finish();
  if (!kept_in.empty()) ui.show_message(backup_kept(t, kept_in));
  if (!job.backup.empty()) ui.show_message(backup_made(t, job.backup));
  if (!left_behind.empty()) ui.show_message(filled(t[Text::folder_left_behind], {{"files", left_behind.front()}}));
  if (state.check && !job.expected) {
    // Measured through a fresh handle: what any other program now reads.
    const FileCheck result = measured(target_path);
    if (result != state.check->modified) {
      state.patch_file.close();
      ui.set_patch_enabled(false);
      ui.set_status(t[Text::status_error], STATUS_RED);
      const std::string kept = kept_in.empty() ? job.backup : kept_in;
      const std::string backup = kept.empty() ? t[Text::result_wrong_no_backup]
                                              : filled(t[Text::result_wrong_backup], {{"path", kept}});
      ui.show_message(found_and_expected(t, Text::result_wrong, name, result, state.check->modified, backup));
      return;
    }
  }
  patched(ui, state);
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
        choice.payload = folder_payload_bytes(state.patch_file, payload.header_at, p);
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
  if (!outcome.ok() || certificate_over_payload(state.patch_file, payload.header_at, payload.header_at + choice.payload.size())) {
    refuse_damaged_patch(ui, state, name);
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

// The folder patch command: every new file written and checked beside its
// target, then all put in place, all or nothing (apply_folder), off the
// window's thread with the progress over every step, in files and bytes.
void patch_folder(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  CommandState::FolderChoice& f = *state.folder;
  FolderApplyOptions options;
  options.backup_folder = folder_backup_name(program_file_name());
  options.back_up = ui.backup_checked();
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
    case FolderApplyResult::no_room:
      ui.set_status(t[Text::status_error], STATUS_RED);
      ui.show_message(filled(t[Text::folder_no_room], {{"needed", number_text(report.room.needed)},
                                                       {"free", number_text(report.room.free)},
                                                       {"folder", f.root}}));
      return;
    case FolderApplyResult::failed_partly:
      state.target_written = true;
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
  if (!report.backup_folder.empty()) ui.show_message(filled(t[Text::folder_backup_made], {{"folder", report.backup_folder}}));
  if (!report.left_behind.empty()) {
    ui.show_message(filled(t[Text::folder_left_behind], {{"files", lines_of(report.left_behind)}}));
  }
  state.file_chosen = 0;
  patched(ui, state);
}

}  // namespace

namespace {

// The choice once the dialog's field holds the target's path: the self copy,
// the check walk, and with check data the target's verdict.
void check_chosen_file(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  return_to_start_dir(state);
  state.target_written = false;
  state.bps.reset();
  state.folder.reset();
  state.check.reset();
  state.patch_file = open_program_file();
  if (!state.patch_file.is_open()) throw platform::IoError(platform::IO_FILE_NOT_FOUND);
  const std::string target_path = ui.dialog_file_name();
  Payload payload;
  try {
    payload = find_payload(state.patch_file);
  } catch (const platform::IoError& e) {
    if (e.code() != platform::IO_END_OF_FILE) throw;
    // The program alone, with no patch after it.
    state.file_chosen = 0;
    state.patch_file.close();
    ui.set_patch_enabled(false);
    ui.set_status(t[Text::status_error], STATUS_RED);
    ui.show_message(filled(t[Text::no_patch], {{"program", program_file_name()}, {"file", file_name_of(target_path)}}));
    return;
  }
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
  walk_records(WalkMode::check, state.patch_file, target);
  const std::uint64_t patch_end = state.patch_file.position();
  state.check = read_check_block(state.patch_file);
  if (certificate_over_payload(state.patch_file, payload.header_at, patch_end)) {
    refuse_damaged_patch(ui, state, file_name_of(target_path));
    return;
  }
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
  if (state.folder) {
    patch_folder(ui, state);
    return;
  }
  if (state.check && !state.bps) {
    // The file may have changed since it was chosen: judged again as the
    // choice judges it before anything is written.
    const std::string target_path = ui.dialog_file_name();
    FileCheck now = measured(target_path);
    if (now != state.chosen) {
      state.chosen = now;
      if (!target_accepted(ui, state, file_name_of(target_path))) return;
    }
  }
  patch_single_file(ui, state);
}

std::string progress_status(const Texts& t, const WorkProgress& progress) {
  const std::uint64_t total = progress.total.load();
  const std::uint64_t done = std::min(progress.done.load(), total);
  std::uint64_t percent = 0;
  if (total > UINT64_MAX / 100) percent = done / (total / 100);  // no overflow, whatever the size
  else if (total > 0) percent = done * 100 / total;
  return filled(t[progress.status], {{"percent", std::to_string(percent)}});
}

void release_patch_file(CommandState& state) { state.patch_file = platform::File(); }

}  // namespace patch
