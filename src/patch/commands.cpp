// The choose-file and patch commands. Their texts come from the user
// interface's table (patch/texts.hpp).
#include "patch/commands.hpp"

#include "patch/check_block.hpp"
#include "patch/embedded_patch.hpp"
#include "patch/ips_records.hpp"
#include "platform/files.hpp"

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

std::string not_what_the_patch_makes(const Texts& t, const std::string& file_name, const FileCheck& found,
                                     const FileCheck& expected, const std::string& backup_path) {
  const std::string backup = backup_path.empty() ? t[Text::result_wrong_no_backup]
                                                 : filled(t[Text::result_wrong_backup], {{"path", backup_path}});
  return found_and_expected(t, Text::result_wrong, file_name, found, expected, backup);
}

// The open dialog may have moved the process elsewhere; the self copy and the
// target backup are made from the start directory. A start directory that
// could not be read is left alone.
void return_to_start_dir(const CommandState& state) {
  if (!state.start_dir.empty()) platform::set_current_directory(state.start_dir);
}

// The self copy is only ever read.
platform::File open_self_copy_at_patch() {
  platform::File self_copy = platform::File::open_existing(self_copy_path(), platform::File::Access::read_only);
  find_patch(self_copy);
  return self_copy;
}

}  // namespace

void on_choose_file_click(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  state.file_chosen = 0;
  if (ui.run_open_dialog(t[Text::dialog_filter], t[Text::dialog_title])) state.file_chosen = 1;
  if (state.file_chosen == 0) {
    ui.show_message(t[Text::no_file_chosen]);
    return;
  }
  return_to_start_dir(state);
  // Without a fresh self copy, whatever stands at its path (a stale copy from
  // another patcher) would be walked and later applied: the choice is void.
  if (!make_self_copy()) {
    ui.show_message(backup_not_made(t, program_file_name()));
    state.file_chosen = 0;
    return;
  }
  platform::File self_copy = open_self_copy_at_patch();
  // Opening the target for writing refuses a read-only or locked target now,
  // before anything is written.
  const std::string target_path = ui.dialog_file_name();
  platform::File target = platform::File::open_existing(target_path);
  walk_records(WalkMode::check, self_copy, target);
  std::optional<CheckData> check = read_check_block(self_copy);
  self_copy.close();
  std::optional<FileCheck> found;
  if (check) found = measure_file(target);
  target.close();
  if (check && *found != check->original) {
    const std::string name = file_name_of(target_path);
    if (*found == check->modified) {
      state.file_chosen = 0;
      ui.set_patch_enabled(false);
      ui.set_status(t[Text::status_already_patched], STATUS_GREEN);
      ui.show_message(already_patched(t, name));
      return;
    }
    if (!ui.ask_yes_no(not_the_original(t, name, *found, check->original))) {
      state.file_chosen = 0;
      ui.show_message(t[Text::no_file_chosen]);
      return;
    }
  }
  ui.set_patch_enabled(true);
  ui.set_status(t[Text::status_chosen], STATUS_BLUE);
}

void on_patch_click(CommandUi& ui, CommandState& state) {
  const Texts& t = ui.texts();
  if (state.file_chosen == 0) {
    ui.show_message(t[Text::no_file_chosen]);
    return;
  }
  std::string target_path = ui.dialog_file_name();
  const std::string name = file_name_of(target_path);
  std::string backup_path;
  if (ui.backup_checked()) {
    return_to_start_dir(state);
    // The patch goes on without a backup too; the user has been told.
    if (platform::copy_file(target_path, target_path + "_backup")) {
      backup_path = target_path + "_backup";
      ui.show_message(backup_made(t, name));
    } else {
      ui.show_message(backup_not_made(t, name));
    }
  }
  platform::File self_copy = open_self_copy_at_patch();
  platform::File target = platform::File::open_existing(target_path);
  walk_records(WalkMode::apply, self_copy, target);
  std::optional<CheckData> check = read_check_block(self_copy);
  self_copy.close();
  target.close();
  std::optional<FileCheck> result;
  if (check) {
    // Measured through a fresh handle: what any other program now reads.
    platform::File patched = platform::File::open_existing(target_path, platform::File::Access::read_only);
    result = measure_file(patched);
    patched.close();
  }
  if (!delete_self_copy()) ui.show_message(copy_not_deleted(t, program_file_name()));
  ui.set_patch_enabled(false);
  if (check && *result != check->modified) {
    ui.set_status(t[Text::status_error], STATUS_RED);
    ui.show_message(not_what_the_patch_makes(t, name, *result, check->modified, backup_path));
    return;
  }
  ui.set_status(t[Text::status_done], STATUS_GREEN);
  ui.show_message(t[Text::operation_done]);
}

}  // namespace patch
