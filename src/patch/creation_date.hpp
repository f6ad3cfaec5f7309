// The patch's creation date as the program's information text shows it.
#pragma once

#include <string>

namespace patch {

// "M/D/YYYY H:MM:SS", as the patcher was built.
std::string patch_creation_date();

}  // namespace patch
