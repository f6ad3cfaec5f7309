// The text description that make-xm turns into an XM file (see
// docs/make-xm.md for the format).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "xm_writer.hpp"

namespace xmwriter {

// A description that cannot be read: the message names the line.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Module parse_description(std::string_view text);

// Convenience for tests: the XM bytes of a description.
inline std::vector<std::uint8_t> xm_from_description(std::string_view text) {
  return write_xm(parse_description(text));
}

}  // namespace xmwriter
