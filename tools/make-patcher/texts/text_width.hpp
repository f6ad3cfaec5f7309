// How wide a text is in the window's control font ("MS Sans Serif", cell
// height 11, Russian character set), in pixels: a conservative table per
// character, so that a text it passes is not cut off on screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace authoring {

// A character the table does not know counts this wide: wider than every
// letter it knows but the two widest Cyrillic ones. The font has no glyph
// for it (see font_has), so texts the window draws refuse it anyway; the
// width only keeps the measure on the safe side.
inline constexpr int UNKNOWN_CHARACTER_WIDTH = 12;

// The width of a one-line UTF-8 text; nothing when it is not well-formed
// UTF-8.
std::optional<int> text_width(std::string_view utf8);

// True when the window's font has a glyph for `c`: the bitmap font holds the
// Windows-1251 characters only (ASCII, Cyrillic, a few signs), and draws any
// other as its default character or a look-alike ("Ü" as "U"), never from
// another font. Line breaks and tabs count as had.
bool font_has(char32_t c);

// The first character of a well-formed UTF-8 text that the window's font
// does not have; nothing when it has them all (or the text is not UTF-8).
std::optional<char32_t> first_character_not_in_font(std::string_view utf8);
// `"Ü" (U+00DC), which the window's font does not have: ...`, for a message.
std::string not_in_font(char32_t c);

}  // namespace authoring
