/*
 * Builds, from the texts_ru.inc table, parallel arrays of Russian wording and author keys indexed
 * by a Text's value, and checks at compile time that the string numbers run on from
 * FIRST_TEXT_NUMBER. texts_from starts from the cached Russian table and replaces each text that
 * `find` returns for its number. One scanner, placeholder_at, recognises "{word}" for both filled
 * and placeholders_in, so the two agree on what a word is.
 */
#include "patch/texts.hpp"

namespace patch {
namespace {

// The program's Russian texts and, apart from them, the keys of an author's
// strings file: the program itself needs only the texts.
constexpr const char* RUSSIAN[] = {
#define PATCHER_TEXT(number, name, key, text) text,
#include "patch/texts_ru.inc"
#undef PATCHER_TEXT
};

// Expanded from the same include as RUSSIAN, so index k of each array belongs to the same text.
constexpr const char* KEYS[] = {
#define PATCHER_TEXT(number, name, key, text) key,
#include "patch/texts_ru.inc"
#undef PATCHER_TEXT
};

// The numbers run on without gaps, as text_number() counts them.
constexpr bool numbered_in_order() {
  constexpr std::uint16_t numbers[] = {
#define PATCHER_TEXT(number, name, key, text) number,
#include "patch/texts_ru.inc"
#undef PATCHER_TEXT
  };
  for (std::size_t k = 0; k < TEXT_COUNT; ++k)
    if (numbers[k] != FIRST_TEXT_NUMBER + k) return false;
  return true;
}
static_assert(numbered_in_order(), "texts_ru.inc: the string-table numbers must run 1, 2, 3... in table order");

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the "{word}" at text[at], or 0 when none starts there.
std::size_t placeholder_at(std::string_view text, std::size_t at) {
  if (text[at] != '{') return 0;
  std::size_t end = at + 1;
  while (end < text.size() && is_word_char(text[end])) ++end;
  // Rejects "{}", "{a b}" and a brace not closed before the text ends; "{file}" at 0 reaches end 5
  // and gives length 6.
  if (end == at + 1 || end >= text.size() || text[end] != '}') return 0;
  return end + 1 - at;
}

}  // namespace

const char* text_key(Text t) { return KEYS[static_cast<std::size_t>(t)]; }

std::optional<Text> text_of_key(std::string_view key) {
  for (std::size_t k = 0; k < TEXT_COUNT; ++k)
    if (key == KEYS[k]) return static_cast<Text>(k);
  return std::nullopt;
}

const Texts& russian_texts() {
  static const Texts texts = [] {
    Texts t;
    for (std::size_t k = 0; k < TEXT_COUNT; ++k) t[static_cast<Text>(k)] = RUSSIAN[k];
    return t;
  }();
  return texts;
}

Texts texts_from(const std::function<std::optional<std::string>(std::uint16_t number)>& find) {
  Texts t = russian_texts();
  for (std::size_t k = 0; k < TEXT_COUNT; ++k) {
    if (std::optional<std::string> found = find(text_number(static_cast<Text>(k)))) t[static_cast<Text>(k)] = std::move(*found);
  }
  return t;
}

std::string filled(std::string_view text, std::initializer_list<TextValue> values) {
  std::string out;
  out.reserve(text.size() + 64);
  for (std::size_t at = 0; at < text.size();) {
    if (std::size_t length = placeholder_at(text, at)) {
      const std::string_view word = text.substr(at + 1, length - 2);
      const TextValue* value = nullptr;
      for (const TextValue& v : values)
        if (v.first == word) value = &v;
      if (value != nullptr) {
        out += value->second;
        at += length;
        continue;
      }
    }
    // An unnamed or malformed brace is copied alone, so "{{file}" still fills its "{file}".
    out += text[at++];
  }
  return out;
}

std::string backup_named(Text t, std::string text) {
  if (t != Text::backup_made && t != Text::backup_kept) return text;
  constexpr std::string_view OLD = "{file}_backup";
  // The next search starts at the inserted "{backup}", which cannot match OLD again.
  for (std::size_t at = text.find(OLD); at != std::string::npos; at = text.find(OLD, at)) {
    text.replace(at, OLD.size(), "{backup}");
  }
  return text;
}

std::vector<std::string> placeholders_in(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    if (std::size_t length = placeholder_at(text, at)) {
      words.emplace_back(text.substr(at + 1, length - 2));
      at += length;
    } else {
      ++at;
    }
  }
  return words;
}

}  // namespace patch
