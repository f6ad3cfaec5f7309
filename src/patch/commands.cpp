// The choose-file and patch commands. The texts are the program's own; the
// status texts begin with five blanks.
#include "patch/commands.hpp"

#include "patch/embedded_patch.hpp"
#include "patch/ips_records.hpp"
#include "platform/files.hpp"

namespace patch {
namespace {

constexpr char OPEN_FILTER[] = "Any file (*.*)|*.*";
constexpr char OPEN_TITLE[] = " Пожалуйста, откройте оригинальный файл...";
constexpr char NO_FILE_CHOSEN[] = "Выберите оригинальный файл!";
constexpr char STATUS_FILE_CHOSEN[] = "     Статус: файл выбран!";
constexpr char STATUS_DONE[] = "     Статус: выполнено!";
constexpr char OPERATION_DONE[] = "Операция завершена!";

std::string backup_not_made(const std::string& file_name) {
  return "Резервная копия файла " + file_name + "_backup не создана!";
}

std::string backup_made(const std::string& file_name) {
  return "Создана резервная копия файла: " + file_name + "_backup";
}

std::string backup_not_deleted(const std::string& file_name) {
  return "Резервная копия файла " + file_name + "_backup не удалена!";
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
  state.file_chosen = 0;
  if (ui.run_open_dialog(OPEN_FILTER, OPEN_TITLE)) state.file_chosen = 1;
  if (state.file_chosen == 0) {
    ui.show_message(NO_FILE_CHOSEN);
    return;
  }
  return_to_start_dir(state);
  // Without a fresh self copy, whatever stands at its path (a stale copy from
  // another patcher) would be walked and later applied: the choice is void.
  if (!make_self_copy()) {
    ui.show_message(backup_not_made(program_file_name()));
    state.file_chosen = 0;
    return;
  }
  platform::File self_copy = open_self_copy_at_patch();
  // Opening the target for writing refuses a read-only or locked target now,
  // before anything is written.
  platform::File target = platform::File::open_existing(ui.dialog_file_name());
  walk_records(WalkMode::check, self_copy, target);
  self_copy.close();
  target.close();
  ui.set_patch_enabled(true);
  ui.set_status(STATUS_FILE_CHOSEN, STATUS_BLUE);
}

void on_patch_click(CommandUi& ui, CommandState& state) {
  if (state.file_chosen == 0) {
    ui.show_message(NO_FILE_CHOSEN);
    return;
  }
  std::string target_path = ui.dialog_file_name();
  if (ui.backup_checked()) {
    return_to_start_dir(state);
    // The patch goes on without a backup too; the user has been told.
    std::string name = file_name_of(target_path);
    if (platform::copy_file(target_path, target_path + "_backup"))
      ui.show_message(backup_made(name));
    else
      ui.show_message(backup_not_made(name));
  }
  platform::File self_copy = open_self_copy_at_patch();
  platform::File target = platform::File::open_existing(target_path);
  walk_records(WalkMode::apply, self_copy, target);
  self_copy.close();
  target.close();
  if (!delete_self_copy()) ui.show_message(backup_not_deleted(program_file_name()));
  ui.set_patch_enabled(false);
  ui.set_status(STATUS_DONE, STATUS_GREEN);
  ui.show_message(OPERATION_DONE);
}

}  // namespace patch
