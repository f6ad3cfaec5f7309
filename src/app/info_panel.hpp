// The main window's texts: the program name and its companion files, the
// information panel at start-up, the first status text and the About text.
// Pure logic: the main window calls these and shows what they return. Every
// text is UTF-8; the Windows layer hands it on as UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "patch/texts.hpp"

namespace app {

// The program file name without its last extension: "fix" for C:\T\fix.exe,
// "my.patch" for my.patch.exe, the whole name when it has no dot. It is the
// window caption and the stem of the companion files.
std::string program_name_of(const std::string& program_path);
// The companion files, named relative to the current directory at start-up.
std::string info_file_name(const std::string& program_path);   // program name + ".txt"
std::string music_file_name(const std::string& program_path);  // program name + ".xm"

// What start-up puts in the information panel.
struct InfoPanelText {
  int info_file_found = 0;  // the information text file existed (and was no folder)
  std::string info_text;    // its whole contents, as read, without conversion
  std::string panel_text;   // the panel's text, UTF-8
};

// Reads the information text file from the current directory and builds the
// panel: the file's text up to its first NUL byte, or, when no such file
// exists, the text embedded in the program (decoded the same way) or, without
// one, the five generated lines that describe the patch. A file that exists
// but cannot be read leaves the panel empty, and nothing is reported.
InfoPanelText startup_info_text(const std::string& program_path,
                                const patch::Texts& texts = patch::russian_texts());

// The five generated lines: the patcher's maker, the creation date, the size
// of the program's file as its directory entry gives it, the patch name.
std::string generated_info_lines(const std::string& program_path,
                                 const patch::Texts& texts = patch::russian_texts());

// The panel text of an information file's bytes: up to the first NUL byte,
// decoded as UTF-8 when it starts with a UTF-8 byte-order mark (which is
// dropped) or is valid UTF-8 with multi-byte sequences, otherwise as
// Windows-1251.
std::string panel_text_of(std::string_view file_bytes);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// Windows-1251 to UTF-8; the one unassigned byte, 0x98, becomes U+0098.
std::string windows1251_to_utf8(std::string_view bytes);
// UTF-8 as it comes, with every ill-formed byte replaced by U+FFFD.
std::string sanitized_utf8(std::string_view bytes);

// The status line's text from start-up on (in the default colour).
std::string first_status_text(const patch::Texts& texts = patch::russian_texts());

// The maker's web site, without a trailing slash; the forum lies below it.
inline constexpr char MAKER_SITE[] = "https://tarnwell.example.org";
std::string forum_address();
// The About box's five lines.
std::string about_text(const patch::Texts& texts = patch::russian_texts());

}  // namespace app
