// make-patcher's work, apart from its command line: checking a stub, filling
// its creation-date slot, finding and listing the patch inside a patcher.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/author_data.hpp"
#include "patch/signed_image.hpp"

namespace authoring {

// The first patch signature (four zero bytes and "PATCH") in `file`, or none.
std::optional<std::uint64_t> find_signature(ByteSpan file);
// The first BPS signature (four zero bytes and "BPS1") in `file`, or none.
std::optional<std::uint64_t> find_bps_signature(ByteSpan file);
// The first folder patch signature (four zero bytes and "PFD1"), or none.
std::optional<std::uint64_t> find_folder_signature(ByteSpan file);

// What is wrong with `stub` as the image a patch is appended to: it must end
// in four zero bytes and hold no signature of either kind (the patcher takes
// the first one in its file for its patch). Empty when it is fine.
std::optional<std::string> stub_defect(ByteSpan stub);

// Checks a date in the program's form "M/D/YYYY H:MM:SS" (leading zeros
// allowed in month, day and hour) or in ISO 8601 ("2020-01-02",
// "2020-01-02T10:00" or "2020-01-02T10:00:00", a blank allowed for the T) and
// gives it in the program's form, without leading zeros there. Throws
// ToolError naming what is wrong.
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

// Where the patch inside a patcher lies, and the certificate table code
// signing appended after it.
struct PatchPlace {
  std::uint64_t at = 0;   // the patch's first byte
  std::uint64_t end = 0;  // past its last byte (its check data included)
  // The table of a signed patcher. The patch then ends before it and before
  // the zero bytes (fewer than eight) the signing tool aligned it with.
  std::optional<patch::CertificateTable> signature;
  std::uint64_t alignment = 0;  // those zero bytes
};

// The place of the patch that starts at `at` in `file`. A patcher whose
// program's security directory names something other than a certificate
// table after the patch and ending at the file's end (a field pointing
// outside the file, one of offset and size zero, bytes after the table) is
// damaged: ToolError naming the field. A file whose start is no Windows
// program (a plain IPS) is taken as unsigned.
PatchPlace place_patch(ByteSpan file, std::uint64_t at);
// The same for a file too large to hold: the image before the patch, the
// file's size, and a way to read one of its bytes.
PatchPlace place_patch(ByteSpan image, std::uint64_t file_size, const std::function<std::uint8_t(std::uint64_t)>& byte_at);

// The --list line that says whether the patcher is signed.
std::string signature_line(const PatchPlace& place);

// Where the patcher stops reading the IPS patch that starts at `at` in
// `file`: just past its end marker. None when the records reach no marker.
std::optional<std::uint64_t> ips_patch_end(ByteSpan file, std::uint64_t at);

// The security directory's verdict on the patch [at, end) of `file`.
patch::CertificateVerdict certificate_verdict_of(ByteSpan file, std::uint64_t at, std::uint64_t end);
patch::CertificateVerdict certificate_verdict_of(platform::File& file, std::uint64_t at, std::uint64_t end);

// What --list says of a patcher whose security directory names a range over
// its patch or its check data, or leaves the check data where the patcher
// does not find it, which the patcher refuses as damaged: a "check data:"
// line when the check data is at stake, then the "defect:" line. Empty when
// the verdict is none.
std::string certificate_overlap_text(const patch::CertificateVerdict& verdict, std::uint64_t at, std::uint64_t end);
// True when the directory's own range lies over the patch or its check data:
// --list says so before it reads the directory any further.
inline bool range_over_patch(const patch::CertificateVerdict& verdict) {
  return verdict.overlap == patch::CertificateOverlap::patch || verdict.overlap == patch::CertificateOverlap::check_data;
}

// The text of --list: one line per record, then totals, the check data
// after the patch (or that there is none) and any defect. `defective` is set
// when the patch cannot be read to its end marker.
std::string list_patch(ByteSpan patch, std::uint64_t patch_offset, bool& defective);

}  // namespace authoring
