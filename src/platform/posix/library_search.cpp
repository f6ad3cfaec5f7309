#include "platform/library_search.hpp"

namespace platform {

// The tests' builds load no libraries of their own choosing.
void limit_library_search() {}

}  // namespace platform
