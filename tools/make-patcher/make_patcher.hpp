// make-patcher's work, apart from its command line: checking a stub, filling
// its creation-date slot, finding and listing the patch inside a patcher.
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

// The first patch signature (four zero bytes and "PATCH") in `file`, or none.
std::optional<std::uint64_t> find_signature(ByteSpan file);

// What is wrong with `stub` as the image a patch is appended to: it must end
// in four zero bytes and hold no signature. Empty when it is fine.
std::optional<std::string> stub_defect(ByteSpan stub);

// Checks "M/D/YYYY H:MM:SS" (leading zeros allowed in month, day and hour)
// and gives it back in the program's form, without leading zeros there.
// Throws ToolError naming what is wrong.
std::string normalize_date(const std::string& text);
// The current local time in the program's form.
std::string date_now();

enum class DateSlotFill { filled, no_slot };
// Writes `date` (already normalized) into the creation-date slot of `image`.
// Throws ToolError when the slot is there more than once or is damaged.
DateSlotFill fill_date_slot(Bytes& image, const std::string& date);
// The date in the slot of `image`, trailing blanks dropped; none without slot.
std::optional<std::string> read_date_slot(ByteSpan image);

// Where the patch starts in a patcher file: just after the four zero bytes of
// the signature. A plain IPS file (starting with "PATCH") gives 0.
std::optional<std::uint64_t> embedded_patch_offset(ByteSpan file);

// The text of --list: one line per record, then totals and any defect.
// `defective` is set when the patch cannot be read to its end marker.
std::string list_patch(ByteSpan patch, std::uint64_t patch_offset, bool& defective);

}  // namespace authoring
