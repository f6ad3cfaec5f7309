// The widths were measured, not guessed: tests/e2e/fonts/font_widths.cpp
// creates the font exactly as the window does (CreateFontW, height 11,
// RUSSIAN_CHARSET, "MS Sans Serif") and prints GetTextExtentPoint32W for each
// character, at cell height 11 and at 13 (the face's 8-point size); under
// Wine, with its own MS Sans Serif bitmap font that the e2e prefix installs,
// both gave the same figures, which are the ones below. The bitmap font's
// Windows-1251 characters are the ones listed, and the only ones it has a
// glyph for (the same program marks every other "missing"): the system draws
// any other as the font's default character or a look-alike, so the texts
// the window draws refuse them; their width counts UNKNOWN_CHARACTER_WIDTH.
#include "texts/text_width.hpp"

#include <cstdint>
#include <cstdio>

#include "platform/utf8.hpp"

namespace authoring {
namespace {

// U+0020..U+007E.
constexpr std::uint8_t ASCII_WIDTHS[95] = {
    3, 3, 5, 7, 6, 8, 6, 2, 3, 3, 4, 6, 3, 3, 3, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 3, 6, 6, 6, 6,   // ' '..'?'
    11, 7, 7, 7, 8, 7, 6, 8, 8, 3, 5, 7, 6, 9, 8, 8, 7, 8, 8, 7, 7, 8, 7, 11, 7, 7, 7, 3, 5, 3, 6, 6,  // '@'..'_'
    3, 6, 6, 6, 6, 6, 3, 6, 6, 2, 2, 6, 2, 8, 6, 6, 6, 6, 3, 5, 3, 6, 6, 8, 5, 5, 5, 4, 2, 4, 7,      // '`'..'~'
};

// U+0400..U+045F; 0 for the four letters the font lacks.
constexpr std::uint8_t CYRILLIC_WIDTHS[96] = {
    0, 7, 8, 6, 7, 7, 3, 3, 5, 11, 11, 7, 13, 0, 8, 7,   // Ѐ..Џ
    7, 7, 7, 6, 9, 7, 11, 7, 8, 8, 7, 8, 9, 8, 8, 8,     // А..П
    7, 7, 7, 8, 11, 7, 8, 8, 9, 10, 8, 10, 7, 7, 9, 8,   // Р..Я
    6, 6, 6, 5, 6, 6, 8, 6, 6, 6, 6, 6, 8, 6, 6, 6,      // а..п
    6, 6, 5, 5, 8, 5, 6, 5, 8, 9, 7, 8, 6, 6, 8, 6,      // р..я
    0, 6, 13, 5, 6, 5, 2, 2, 2, 9, 9, 6, 6, 0, 5, 7,     // ѐ..џ
};

struct Width {
  char32_t c;
  std::uint8_t width;
};
// The rest of the font's Windows-1251 characters.
constexpr Width OTHER_WIDTHS[] = {
    {0xA0, 3},   {0xA4, 6},   {0xA6, 2},   {0xA7, 6},   {0xA9, 9},   {0xAB, 6},   {0xAC, 6},   {0xAD, 3},
    {0xAE, 8},   {0xB0, 4},   {0xB1, 6},   {0xB5, 6},   {0xB6, 6},   {0xB7, 3},   {0xBB, 6},   {0x2013, 5},
    {0x2014, 6}, {0x2018, 3}, {0x2019, 3}, {0x201A, 3}, {0x201C, 4}, {0x201D, 4}, {0x201E, 5}, {0x2020, 5},
    {0x2021, 5}, {0x2022, 6}, {0x2026, 6}, {0x20AC, 6}, {0x2116, 11}, {0x2122, 9},
};

// The width of a character the font has; 0 for one it lacks.
int known_width(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return ASCII_WIDTHS[c - 0x20];
  if (c >= 0x400 && c <= 0x45F) return CYRILLIC_WIDTHS[c - 0x400];
  for (const Width& w : OTHER_WIDTHS)
    if (w.c == c) return w.width;
  return 0;
}

}  // namespace

bool font_has(char32_t c) { return c == '\r' || c == '\n' || c == '\t' || known_width(c) != 0; }

std::optional<int> text_width(std::string_view utf8) {
  int width = 0;
  const bool ok = platform::for_each_character(utf8, [&](char32_t c) {
    const int known = known_width(c);
    width += known != 0 ? known : UNKNOWN_CHARACTER_WIDTH;
  });
  if (!ok) return std::nullopt;
  return width;
}

std::optional<char32_t> first_character_not_in_font(std::string_view utf8) {
  std::optional<char32_t> missing;
  const bool ok = platform::for_each_character(utf8, [&](char32_t c) {
    if (!missing && !font_has(c)) missing = c;
  });
  if (!ok) return std::nullopt;
  return missing;
}

std::string not_in_font(char32_t c) {
  std::string shown;
  platform::append_utf8(shown, c);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return "\"" + shown + "\" (" + code +
         "), which the window's font does not have: it holds the Windows-1251 characters only (Latin letters "
         "without accents, Cyrillic, a few signs) and shows another character in its place";
}

}  // namespace authoring
