// The music an author puts into the patcher, as the player sees it: checked
// with the player's own loader before it goes in, and described for --list.
#pragma once

#include <string>

#include "base/author_data.hpp"

namespace authoring {

// The largest module make-patcher takes.
inline constexpr std::size_t MAX_MUSIC_BYTES = 16u << 20;

// The module's title when the player would play it; otherwise ToolError
// naming the file and why the player would not (from the tools' module check).
std::string check_music(const BrandingFile& music);

// `"Title", 12 orders, one pass 1:23.4, 34567 bytes` and why the player
// rejects it, if it does.
std::string describe_music(ByteSpan module);

}  // namespace authoring
