// How wide a text is in the window's control font ("MS Sans Serif", cell
// height 11, Russian character set), in pixels: a conservative table per
// character, so that a text it passes is not cut off on screen.
#pragma once

#include <optional>
#include <string_view>

namespace authoring {

// A character the table does not know counts this wide: wider than every
// letter it knows but the two widest Cyrillic ones, so a text in another
// script is never passed because its characters were unknown.
inline constexpr int UNKNOWN_CHARACTER_WIDTH = 12;

// The width of a one-line UTF-8 text; nothing when it is not well-formed
// UTF-8.
std::optional<int> text_width(std::string_view utf8);

}  // namespace authoring
