// What every part of make-patcher shares: bytes in memory, the one error that
// stops the work (its text is shown to the author as it is), and the small
// wordings every message uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace authoring {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// Anything that stops make-patcher; the text is shown to the author as it is.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A mistake on the command line (exit code 2): a combination of options or
// an output the tool will not write, found before any work.
class UsageError : public ToolError {
 public:
  using ToolError::ToolError;
};

// An input file: its name (for messages) and its bytes.
struct BrandingFile {
  std::string name;
  Bytes bytes;
};

// Refuses (ToolError) an input file of `size` bytes that is empty or larger
// than `limit`: "the picture "x.png" is empty".
void check_input_size(const char* role, const std::string& name, std::uint64_t size, std::uint64_t limit);

// "1 record", "2 records": a count with its noun in the right number.
std::string counted(std::uint64_t n, const char* one, const char* many);

// Four hex digits (either case) as the number they write, such as a
// Windows language id; none when one of them is no hex digit.
template <typename Text>
std::optional<std::uint16_t> four_hex_digits(const Text& digits) {
  if (digits.size() != 4) return std::nullopt;
  std::uint32_t value = 0;
  for (auto c : digits) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace authoring
