#include "patch/creation_date.hpp"

namespace patch {

std::string patch_creation_date() { return "11/7/2015 6:33:44"; }

}  // namespace patch
