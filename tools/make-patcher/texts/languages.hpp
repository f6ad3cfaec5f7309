// The patcher's texts in make-patcher: the built-in languages, an author's
// own strings file, the template that starts one, the check that every text
// has what the program fills into it and fits its control, and the string
// table the patcher carries them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/author_data.hpp"
#include "patch/texts.hpp"

namespace authoring {

// A built-in table: "ru" (the program's own texts) or "en"; nothing for any
// other name.
std::optional<patch::Texts> builtin_texts(std::string_view language);
inline constexpr char BUILTIN_LANGUAGES[] = "ru, en";
// The Windows language of a built-in table's string table (0x0419, 0x0409).
std::uint16_t language_id(std::string_view language);
// The Windows language `name` gives: a built-in language's name, or "0x"
// and four hex digits whose primary language is not zero; none otherwise.
std::optional<std::uint16_t> language_named(std::string_view name);

// What is wrong with `text` as text `t`, each a sentence ("lacks {file}");
// none when it is right. Placeholders: every "{word}" of the Russian text
// (where they are not optional) and no other; in a text the window draws,
// only characters its font has. The width is layout_problem's.
std::vector<std::string> text_problems(patch::Text t, const std::string& text);
// The text is wider than its one-line control in the window's font ("is 131
// pixels wide ..., but the button ... has room for 95"), or nothing.
std::optional<std::string> layout_problem(patch::Text t, const std::string& text);
// The layout problems of a whole table, each naming its key.
std::vector<std::string> layout_problems(const patch::Texts& texts);

// An author's strings file: every text, and the Windows language the file
// names for them ("language = 0x0407", or a built-in language's name), if it
// names one.
struct StringsFile {
  patch::Texts texts;
  std::optional<std::uint16_t> language;
};
// The key a strings file names its language with.
inline constexpr char STRINGS_LANGUAGE_KEY[] = "language";

// An author's strings file (UTF-8 "key = text" lines; see --help). Throws
// ToolError naming the file and, for each problem (a text too wide for its
// control among them), its line.
StringsFile parse_strings(ByteSpan bytes, const std::string& file_name);

// A strings file with the texts of `language` ready to edit, each with what
// it is, its room and, as a comment, its text in the other built-in language.
std::string strings_template(std::string_view language);

// The string table of `texts`: its blocks of 16 counted UTF-16 strings, each
// with its block number (string number / 16 + 1).
std::vector<std::pair<std::uint16_t, Bytes>> string_table_blocks(const patch::Texts& texts);
// String `number` of string-table blocks; nothing when they lack it or
// hold it empty.
std::optional<std::string> string_in_blocks(const std::vector<std::pair<std::uint16_t, Bytes>>& blocks,
                                            std::uint16_t number);
// The texts that string-table blocks hold (the Russian text where they lack
// one), for --list.
patch::Texts texts_of_blocks(const std::vector<std::pair<std::uint16_t, Bytes>>& blocks);

}  // namespace authoring
