// A readable summary of a loaded module: header values, counts, the order
// list and every instrument's samples. For `xm-info` and `xm-render --info`.
#pragma once

#include <string>

#include "music/records.hpp"

namespace music {

std::string module_summary(const SongState& song, const TitleBuffer& title);

}  // namespace music
