// The table of every text the program shows the user: the buttons, the check
// box, the status texts, the messages, the dialog's filter and title, the
// generated information lines and the About text (the last-chance report
// keeps its own form). The program carries the table as a string-table
// resource and reads it at start-up; the default is its own Russian wording.
// The commands take their texts from here (through CommandUi), the window
// from the same table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patch {

enum class Text : std::uint16_t {
#define PATCHER_TEXT(number, name, key, text) name,
#include "patch/texts_ru.inc"
#undef PATCHER_TEXT
};

inline constexpr std::size_t TEXT_COUNT = 0
#define PATCHER_TEXT(number, name, key, text) +1
#include "patch/texts_ru.inc"
#undef PATCHER_TEXT
    ;

// The first string-table number; text k (in table order) has number
// FIRST_TEXT_NUMBER + k.
inline constexpr std::uint16_t FIRST_TEXT_NUMBER = 1;

inline std::uint16_t text_number(Text t) { return static_cast<std::uint16_t>(FIRST_TEXT_NUMBER + static_cast<std::size_t>(t)); }
// The key of a text in an author's strings file ("button.choose").
const char* text_key(Text t);
// The text for `key`, or nothing when no text has that key.
std::optional<Text> text_of_key(std::string_view key);

// One whole table, UTF-8.
class Texts {
 public:
  const std::string& operator[](Text t) const { return texts_[static_cast<std::size_t>(t)]; }
  std::string& operator[](Text t) { return texts_[static_cast<std::size_t>(t)]; }
  bool operator==(const Texts&) const = default;

 private:
  std::array<std::string, TEXT_COUNT> texts_;
};

// The program's own Russian texts, as it has always shown them.
const Texts& russian_texts();

// The table as the program finds it: each text through `find` (by its
// string-table number), the Russian default where `find` has none.
Texts texts_from(const std::function<std::optional<std::string>(std::uint16_t number)>& find);

// A value for a "{word}" in a text.
using TextValue = std::pair<std::string_view, std::string_view>;
// `text` with each "{word}" that `values` names replaced by its value, in one
// pass: a value is never searched again. Any other brace stays as it is.
std::string filled(std::string_view text, std::initializer_list<TextValue> values);
// The texts that name a backup by "{backup}" were written "{file}_backup"
// when a backup had one name only; an author's text in that form names the
// backup as it now is. `text` (of `t`) with "{file}_backup" read as "{backup}".
std::string backup_named(Text t, std::string text);

// The "{word}"s in `text` (a word being letters, digits and '_'), in order.
std::vector<std::string> placeholders_in(std::string_view text);

}  // namespace patch
