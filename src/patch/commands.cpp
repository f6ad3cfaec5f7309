// The choose-file and patch commands. The texts are the program's own; the
// status texts begin with five blanks.
#include "patch/commands.hpp"

#include "patch/check_block.hpp"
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
constexpr char STATUS_ALREADY_PATCHED[] = "     Статус: файл уже пропатчен!";
constexpr char STATUS_MISMATCH[] = "     Статус: ошибка!";

std::string backup_not_made(const std::string& file_name) {
  return "Резервная копия файла " + file_name + "_backup не создана!";
}

std::string backup_made(const std::string& file_name) {
  return "Создана резервная копия файла: " + file_name + "_backup";
}

std::string backup_not_deleted(const std::string& file_name) {
  return "Резервная копия файла " + file_name + "_backup не удалена!";
}

// "Выбран: 1024 байт, CRC32 1A2B3C4D\r\nОжидается: 1030 байт, CRC32 5E6F7A8B"
std::string found_and_expected(const char* found_label, const FileCheck& found, const FileCheck& expected) {
  auto text = [](const FileCheck& c) { return std::to_string(c.size) + " байт, CRC32 " + crc_text(c.crc); };
  return found_label + text(found) + "\r\nОжидается: " + text(expected);
}

std::string already_patched(const std::string& file_name) { return "Файл " + file_name + " уже пропатчен!"; }

std::string not_the_original(const std::string& file_name, const FileCheck& found, const FileCheck& expected) {
  return "Файл " + file_name + " не совпадает с оригинальным!\r\n\r\n" +
         found_and_expected("Выбран: ", found, expected) +
         "\r\n\r\nВсё равно пропатчить?";
}

std::string not_what_the_patch_makes(const std::string& file_name, const FileCheck& found, const FileCheck& expected,
                                     const std::string& backup_path) {
  return "Ошибка! Файл " + file_name + " после патча не совпадает с ожидаемым!\r\n\r\n" +
         found_and_expected("Получен: ", found, expected) + "\r\n\r\n" +
         (backup_path.empty() ? std::string("Резервная копия файла не создавалась.")
                              : "Резервная копия файла: " + backup_path);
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
      ui.set_status(STATUS_ALREADY_PATCHED, STATUS_GREEN);
      ui.show_message(already_patched(name));
      return;
    }
    if (!ui.ask_yes_no(not_the_original(name, *found, check->original))) {
      state.file_chosen = 0;
      ui.show_message(NO_FILE_CHOSEN);
      return;
    }
  }
  ui.set_patch_enabled(true);
  ui.set_status(STATUS_FILE_CHOSEN, STATUS_BLUE);
}

void on_patch_click(CommandUi& ui, CommandState& state) {
  if (state.file_chosen == 0) {
    ui.show_message(NO_FILE_CHOSEN);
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
      ui.show_message(backup_made(name));
    } else {
      ui.show_message(backup_not_made(name));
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
  if (!delete_self_copy()) ui.show_message(backup_not_deleted(program_file_name()));
  ui.set_patch_enabled(false);
  if (check && *result != check->modified) {
    ui.set_status(STATUS_MISMATCH, STATUS_RED);
    ui.show_message(not_what_the_patch_makes(name, *result, check->modified, backup_path));
    return;
  }
  ui.set_status(STATUS_DONE, STATUS_GREEN);
  ui.show_message(OPERATION_DONE);
}

}  // namespace patch
