/*
 * Checks an input file's size and words a count with its noun, for make-patcher's messages. Only
 * exactly 1 takes the singular: 0 gives "0 records".
 */
#include "base/author_data.hpp"

namespace authoring {

void check_input_size(const char* role, const std::string& name, std::uint64_t size, std::uint64_t limit) {
  const std::string input = std::string("the ") + role + " \"" + name + "\"";
  if (size == 0) throw ToolError(input + " is empty");
  if (size > limit) {
    throw ToolError(input + " is " + std::to_string(size) + " bytes; at most " + std::to_string(limit) + " are taken");
  }
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace authoring
