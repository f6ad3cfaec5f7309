// What the patcher stub and make-patcher must agree on, in one place: the
// resources an author's branding puts into the stub and the stub reads, the
// room each text has in the window and where it is shown, and the version
// both report. The payloads' signatures and formats' versions are the
// embedded patch's and the check block's (their headers, included here).
// The stub includes this header as make-patcher does; a change here reaches
// both sides at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patch/check_block.hpp"
#include "patch/embedded_patch.hpp"
#include "patch/patcher_version.h"
#include "patch/stub_resources.h"
#include "patch/texts.hpp"

namespace patch {

// The version of the patcher and its tools, from the build (the project's
// version in CMakeLists.txt).
inline constexpr char VERSION[] = PATCHER_VERSION;

// ---- Resources ----

// The resources by name (stub_resources.h spells them for the resource
// script too): the window's icon group, its picture (a bitmap), and the
// raw-data resources through which an author's information text (same
// decoding as the .txt file) and music (an XM module) travel inside the
// program. A companion file, where present, wins over the last two.
inline constexpr char ICON_RESOURCE[] = PATCHER_RESOURCE_NAME(PATCHER_ICON_RESOURCE);
inline constexpr char PICTURE_RESOURCE[] = PATCHER_RESOURCE_NAME(PATCHER_PICTURE_RESOURCE);
inline constexpr char EMBEDDED_TEXT_RESOURCE[] = PATCHER_RESOURCE_NAME(PATCHER_TEXT_RESOURCE);
inline constexpr char EMBEDDED_MUSIC_RESOURCE[] = PATCHER_RESOURCE_NAME(PATCHER_MUSIC_RESOURCE);
// The version information, by number.
inline constexpr std::uint16_t VERSION_RESOURCE = PATCHER_VERSION_RESOURCE;
// The texts' string table: text k at string number FIRST_TEXT_NUMBER + k
// (texts.hpp), in blocks of 16 strings numbered from 1.
inline constexpr std::uint16_t STRINGS_PER_BLOCK = 16;

// The window's picture, in pixels (24 bits).
inline constexpr int PICTURE_WIDTH = 320;
inline constexpr int PICTURE_HEIGHT = 224;

// ---- The controls and the texts they show ----

// The widths of the controls that show one line of text, in pixels (the
// window's layout takes them from here).
inline constexpr int CHOOSE_BUTTON_WIDTH = 105;
inline constexpr int PATCH_BUTTON_WIDTH = 110;
inline constexpr int ABOUT_BUTTON_WIDTH = 105;
inline constexpr int BACKUP_CHECK_WIDTH = 190;
inline constexpr int STATUS_LABEL_WIDTH = 132;

// A control's room for its text: a push button's text keeps clear of its 3-D
// edge and focus frame (5 pixels a side); a check box's text starts after the
// 13-pixel box and its gap, and keeps 2 pixels from the edge; the status
// label has no border.
inline constexpr int BUTTON_MARGIN = 10;
inline constexpr int CHECK_BOX_MARGIN = 20;

// Where a text is shown and how much it may hold.
struct TextPlace {
  Text text;
  const char* what;   // for the template: "the button that opens the file dialog"
  bool one_line;      // a control of one line: no line breaks
  int room_pixels;    // for one-line controls: the width the text may take; 0: not measured
  std::size_t max_characters;
  bool window_font = false;     // drawn in the window's font: only the characters it has
  bool words_optional = false;  // an author's text may leave out the {word}s (the About text is theirs)
};

// Every text, in the table's order (checked below: a text missing here does
// not compile).
inline constexpr TextPlace TEXT_PLACES[] = {
    {Text::choose_button, "the button that opens the file dialog", true, CHOOSE_BUTTON_WIDTH - BUTTON_MARGIN, 100, true},
    {Text::patch_button, "the button that applies the patch", true, PATCH_BUTTON_WIDTH - BUTTON_MARGIN, 100, true},
    {Text::about_button, "the button that shows the About box", true, ABOUT_BUTTON_WIDTH - BUTTON_MARGIN, 100, true},
    {Text::backup_check, "the check box that asks for a backup of the file", true,
     BACKUP_CHECK_WIDTH - CHECK_BOX_MARGIN, 100, true},
    {Text::status_waiting, "the status line from start-up on", true, STATUS_LABEL_WIDTH, 100, true},
    {Text::status_chosen, "the status line once a file is chosen", true, STATUS_LABEL_WIDTH, 100, true},
    {Text::status_done, "the status line once the patch is applied", true, STATUS_LABEL_WIDTH, 100, true},
    {Text::status_already_patched, "the status line when the chosen file is already patched", true,
     STATUS_LABEL_WIDTH, 100, true},
    {Text::status_error, "the status line when the patched file is not what the patch makes", true,
     STATUS_LABEL_WIDTH, 100, true},
    {Text::dialog_filter, "the file dialog's filter: description|pattern, more pairs after '|'", true, 0, 200},
    {Text::dialog_title, "the file dialog's title", true, 0, 200},
    {Text::no_file_chosen, "message: no file was chosen", false, 0, 1000},
    {Text::backup_made, "message: the backup of the file was made, named {backup}", false, 0, 1000},
    {Text::backup_not_made, "message: the backup of {file} could not be made", false, 0, 1000},
    {Text::copy_not_deleted, "message: no longer shown (the patcher makes no copy of itself); {file} is its name",
     false, 0, 1000},
    {Text::operation_done, "message: the patch was applied", false, 0, 1000},
    {Text::already_patched, "message: the chosen {file} is already patched", false, 0, 1000},
    {Text::not_the_original,
     "question (Yes/No): the chosen {file} is not the original; its size and CRC-32 and the expected ones; it is kept "
     "as a backup when patched",
     false, 0,
     1000},
    {Text::result_wrong,
     "message: after patching, {file} is not what the patch makes; the sizes and CRC-32s, then {backup}", false, 0,
     1000},
    {Text::result_wrong_backup, "the {backup} of that message when a backup was made at {path}", false, 0, 1000},
    {Text::result_wrong_no_backup, "the {backup} of that message when no backup was made", false, 0, 1000},
    {Text::info_maker, "information panel, line 1 (the panel wraps long lines)", false, 0, 300, true},
    {Text::info_parameters, "information panel, line 2", false, 0, 300, true},
    {Text::info_date, "information panel, line 3: the patch's creation {date}", false, 0, 300, true},
    {Text::info_size, "information panel, line 4: the patcher's {size} in bytes", false, 0, 300, true},
    {Text::info_name, "information panel, line 5: the patcher's {name} (no line break after it)", false, 0, 300, true},
    {Text::about_text, "the About box; the maker's {site} and {forum} addresses may be left out", false, 0, 1000, false,
     true},
    {Text::backup_kept, "message: the existing backup {backup} already holds the original and is kept", false, 0,
     1000},
    {Text::backup_not_made_ask, "question (Yes/No): the backup {file}_backup could not be made; patch without it?",
     false, 0, 1000},
    {Text::write_failed, "message: writing {file} failed part-way, the file is damaged; then {backup}", false, 0, 1000},
    {Text::drop_many, "message: more than one file was dropped on the window", false, 0, 1000},
    {Text::drop_folder, "message: the {file} dropped or given is a folder", false, 0, 1000},
    {Text::file_missing, "message: the {file} given on the command line does not exist", false, 0, 1000},
    {Text::script_usage, "console: the usage of the script mode, with the {program} name and the exit codes", false, 0,
     2000},
    {Text::script_not_forced, "console: a {file} that is not the original was left alone (no --force)", false, 0, 1000},
    {Text::script_failed, "console: the patch failed with this {error}", false, 0, 1000},
    {Text::script_unchanged, "console: after a failure, {file} was not changed", false, 0, 1000},
    {Text::status_checking, "the status line while the chosen file is measured, {percent} done", true,
     STATUS_LABEL_WIDTH, 100, true},
    {Text::status_writing, "the status line while the patched file is written, {percent} done", true,
     STATUS_LABEL_WIDTH, 100, true},
    {Text::patch_damaged, "message: the patcher's own patch is damaged; {file} was not changed", false, 0, 1000},
    {Text::patch_failed, "message: patching failed with this {error}; {file} was not changed", false, 0, 1000},
    {Text::result_refused, "message: the patch does not make the expected file of {file}, which was not changed",
     false, 0, 1000},
    {Text::not_replaced, "message: {file} could not be replaced by the patched file and was not changed", false, 0,
     1000},
    {Text::folder_wrong_file, "message: the chosen {file} is not the file that names the folder, the {anchor}", false,
     0, 1000},
    {Text::folder_already_patched, "message: the files in the chosen {folder} are already patched", false, 0, 1000},
    {Text::folder_not_original,
     "question (Yes/No): files in the {folder} are not the originals; then the lines of {files} (the three texts below)",
     false, 0, 1000},
    {Text::folder_line_missing, "a line of {files}: the {file} is not in the folder", true, 0, 200},
    {Text::folder_line_wrong, "a line of {files}: the {file} is not what the patch expects", true, 0, 200},
    {Text::folder_line_more, "the last line of {files}: the {count} of files not listed", true, 0, 200},
    {Text::folder_backup_made, "message: the originals of the replaced and removed files are in the backup {folder}",
     false, 0, 1000},
    {Text::folder_result_refused,
     "message: the patch does not make the expected file of {file}; no file in the {folder} was changed", false, 0,
     1000},
    {Text::folder_failed, "message: patching the {folder} failed with this {error} at {file}; no file was changed",
     false, 0, 1000},
    {Text::folder_failed_partly,
     "message: patching failed with this {error} and these {files} could not be put back (where each original is)",
     false, 0, 1000},
    {Text::folder_left_behind, "message: after patching, these temporary {files} could not be deleted", false, 0, 1000},
    {Text::no_patch, "message: the {program} carries no patch (the stub alone); {file} was not changed", false, 0, 1000},
    {Text::no_room, "message: the patched file does not fit on the disk: bytes {needed} and {free}; {file} was not changed",
     false, 0, 1000},
    {Text::folder_no_room,
     "message: the new files do not fit on the disk: bytes {needed} and {free}; no file in the {folder} was changed",
     false, 0, 1000},
};

constexpr bool every_text_placed_in_order() {
  if (std::size(TEXT_PLACES) != TEXT_COUNT) return false;
  for (std::size_t k = 0; k < TEXT_COUNT; ++k)
    if (static_cast<std::size_t>(TEXT_PLACES[k].text) != k) return false;
  return true;
}
static_assert(every_text_placed_in_order(), "TEXT_PLACES holds every text once, in the table's order");

inline constexpr const TextPlace& text_place(Text t) { return TEXT_PLACES[static_cast<std::size_t>(t)]; }

}  // namespace patch
