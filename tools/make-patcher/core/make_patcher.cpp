/*
 * Finds the marked signatures that patchers and patches carry (four zero bytes, then a header
 * letter: "PATCH", "BPS1" or "PFD1"), and checks that a stub can take an appended patch. It
 * normalizes a creation date and writes it into, or reads it from, the one date slot a stub image
 * holds. For a patcher that may be signed, it reads the image's security directory to find where
 * the appended patch must stop before the certificate table and its alignment zeros. It also turns
 * certificate verdicts into report lines and lists an IPS patch record by record through
 * check_ips's callback.
 */
#include "core/make_patcher.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "patch/check_block.hpp"
#include "patch/creation_date.hpp"
#include "patch/embedded_patch.hpp"
#include "authoring/ips_check.hpp"
#include "base/little_endian.hpp"
#include "pe/pe_layout.hpp"

namespace authoring {
namespace {

// Always "0x" and upper-case digits, zero-padded to `digits`; with 0 there is no padding. For
// example, hex(255, 2) gives "0xFF" and hex(0x1234, 6) gives "0x001234".
std::string hex(std::uint64_t v, int digits = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

// An IPS patch on its own begins with "PATCH"; a file shorter than five bytes never matches.
bool starts_with_ips_header(ByteSpan file) {
  return file.size() >= 5 && std::memcmp(file.data(), "PATCH", 5) == 0;
}

// Every offset where `needle` starts, overlapping ones included, because the search resumes one
// byte past each hit: "aa" in "aaa" gives 0 and 1.
std::vector<std::uint64_t> find_all(ByteSpan haystack, std::string_view needle) {
  std::vector<std::uint64_t> found;
  auto it = haystack.begin();
  for (;;) {
    it = std::search(it, haystack.end(), needle.begin(), needle.end(),
                     [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (it == haystack.end()) return found;
    found.push_back(static_cast<std::uint64_t>(it - haystack.begin()));
    ++it;
  }
}

// Reads a decimal field of 1..max_digits digits at text[pos], moving pos on.
bool take_number(const std::string& text, std::size_t& pos, int min_digits, int max_digits, int& value) {
  // The loop stops at max_digits even if more digits follow, so reading "123" with a maximum of 2
  // yields 12 and leaves '3' for the next take_char to reject. At most four digits are read, so
  // `value` cannot overflow.
  int digits = 0;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < max_digits) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  return digits >= min_digits;
}

// Consumes `c` only when it is the next character; returns false at the end of the text.
bool take_char(const std::string& text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Month, day and hour are unpadded, and minutes and seconds take two digits: (11, 7, 2015, 6, 33,
// 44) gives "11/7/2015 6:33:44".
std::string format_date(int month, int day, int year, int hour, int minute, int second) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%d/%d/%04d %d:%02d:%02d", month, day, year, hour, minute, second);
  return buf;
}

}  // namespace

namespace {

// The first `size`-byte signature in `file` (four zero bytes, then `letter`
// and the rest of the header, as `is_at` compares them), or none.
std::optional<std::uint64_t> find_marked(ByteSpan file, int size, int letter, bool (*is_at)(const unsigned char*)) {
  // A file shorter than one signature cannot hold one.
  if (file.size() < static_cast<std::size_t>(size)) return std::nullopt;
  const std::uint8_t* p = file.data();
  const std::uint8_t* last = file.data() + file.size() - size;
  // Candidates are the letters with four bytes before them.
  for (const std::uint8_t* at = p + 4; at <= last + 4;) {
    // The +1 makes the search include the byte at last + 4 itself.
    at = static_cast<const std::uint8_t*>(std::memchr(at, letter, static_cast<std::size_t>(last + 4 - at) + 1));
    if (at == nullptr) break;
    // The offset returned is that of the first zero byte, not that of the letter.
    if (is_at(at - 4)) return static_cast<std::uint64_t>(at - 4 - p);
    ++at;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> find_signature(ByteSpan file) {
  return find_marked(file, patch::SIGNATURE_SIZE, 'P', patch::is_signature_at);
}

std::optional<std::uint64_t> find_bps_signature(ByteSpan file) {
  return find_marked(file, patch::BPS_SIGNATURE_SIZE, 'B', patch::is_bps_signature_at);
}

std::optional<std::uint64_t> find_folder_signature(ByteSpan file) {
  // This uses the BPS signature's size but the IPS letter 'P'; is_folder_signature_at is what
  // tells a folder signature from an IPS one at the same candidate.
  return find_marked(file, patch::BPS_SIGNATURE_SIZE, 'P', patch::is_folder_signature_at);
}

// The first finding wins, in this order: an IPS, BPS or folder signature already in the stub, then
// the stub's ending. nullopt means the stub can take a patch.
std::optional<std::string> stub_defect(ByteSpan stub) {
  if (auto at = find_signature(stub)) {
    return "the stub already holds a patch signature (four zero bytes and \"PATCH\") at offset " +
           std::to_string(*at) + ", so the patcher would find that instead of the appended patch " +
           "(is it a patcher already? --extract gets its patch out)";
  }
  if (auto at = find_bps_signature(stub)) {
    return "the stub already holds a BPS patch signature (four zero bytes and \"BPS1\") at offset " +
           std::to_string(*at) + ", so the patcher would find that instead of the appended patch " +
           "(is it a patcher already? --extract gets its patch out)";
  }
  if (auto at = find_folder_signature(stub)) {
    return "the stub already holds a folder patch signature (four zero bytes and \"PFD1\") at offset " +
           std::to_string(*at) + ", so the patcher would find that instead of the appended patch " +
           "(is it a folder patcher already?)";
  }
  // Because the patcher looks for the appended patch after four zero bytes, the stub's own last
  // four bytes must be zero; a stub of fewer than four bytes fails here too.
  if (stub.size() < 4 || stub[stub.size() - 4] != 0 || stub[stub.size() - 3] != 0 ||
      stub[stub.size() - 2] != 0 || stub[stub.size() - 1] != 0) {
    return std::string("the stub does not end in four zero bytes, so the patcher would not find the patch "
                       "appended to it (is it the patcher stub?)");
  }
  return std::nullopt;
}

// Two input forms are accepted, and the result is always format_date's form. "11/7/2015 6:33:44"
// must carry every field with nothing after it. ISO gives "2015-11-07" → "11/7/2015 0:00:00" and
// "2015-11-07T06:33" → "11/7/2015 6:33:00".
std::string normalize_date(const std::string& text) {
  std::size_t pos = 0;
  int month, day, year, hour = 0, minute = 0, second = 0;
  bool shape = take_number(text, pos, 1, 2, month) && take_char(text, pos, '/') &&
               take_number(text, pos, 1, 2, day) && take_char(text, pos, '/') &&
               take_number(text, pos, 4, 4, year) && take_char(text, pos, ' ') &&
               take_number(text, pos, 1, 2, hour) && take_char(text, pos, ':') &&
               take_number(text, pos, 2, 2, minute) && take_char(text, pos, ':') &&
               take_number(text, pos, 2, 2, second) && pos == text.size();
  if (!shape) {
    // ISO 8601: the date, then optionally 'T' (or a blank) and hours and
    // minutes, optionally seconds.
    pos = 0;
    // A failed first attempt may already have set hour or minute; only month, day and year are
    // reread from zero below.
    hour = minute = second = 0;
    shape = take_number(text, pos, 4, 4, year) && take_char(text, pos, '-') &&
            take_number(text, pos, 2, 2, month) && take_char(text, pos, '-') &&
            take_number(text, pos, 2, 2, day);
    // A time part is parsed only when text remains after the date, and seconds only when text
    // remains after the minutes.
    if (shape && pos < text.size()) {
      shape = (take_char(text, pos, 'T') || take_char(text, pos, ' ')) && take_number(text, pos, 2, 2, hour) &&
              take_char(text, pos, ':') && take_number(text, pos, 2, 2, minute);
      if (shape && pos < text.size()) shape = take_char(text, pos, ':') && take_number(text, pos, 2, 2, second);
    }
    shape = shape && pos == text.size();
  }
  if (!shape) {
    throw ToolError("--date \"" + text +
                    "\": expected \"M/D/YYYY H:MM:SS\" (e.g. \"11/7/2015 6:33:44\") or an ISO 8601 date "
                    "(e.g. \"2015-11-07\" or \"2015-11-07T06:33:44\")");
  }
  // February gets 29 here, and the leap test below rejects the 29th in other years: 1900 is not a
  // leap year, 2000 is.
  static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Fields hold digits only, so none can be negative and only the upper bounds are checked.
  bool valid = month >= 1 && month <= 12 && day >= 1 && day <= month_days[month - 1] &&
               !(month == 2 && day == 29 && !leap) && hour <= 23 && minute <= 59 && second <= 59;
  if (!valid) throw ToolError("--date \"" + text + "\": no such date or time");
  return format_date(month, day, year, hour, minute, second);
}

std::string date_now() {
  std::time_t now = std::time(nullptr);
  // localtime's result is copied at once, since later calls may reuse the storage it points to.
  std::tm local = *std::localtime(&now);
  return format_date(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min,
                     local.tm_sec);
}

namespace {

// A slot is the marker, then the date text, and ends in DATE_SLOT_END as its last byte. No marker
// means no slot; a marker found twice or a slot that is cut short or lacks its end byte throws, so
// neither filling nor reading guesses which slot to use.
std::optional<std::uint64_t> find_date_slot(ByteSpan image) {
  std::vector<std::uint64_t> slots =
      find_all(image, std::string_view(patch::DATE_SLOT_MARKER, patch::DATE_MARKER_SIZE));
  if (slots.empty()) return std::nullopt;
  if (slots.size() > 1) {
    throw ToolError("the stub holds the creation-date marker " + std::to_string(slots.size()) +
                    " times (first at offset " + std::to_string(slots[0]) + "); expected once");
  }
  std::uint64_t at = slots[0];
  // The subtraction cannot wrap, because `at` is a marker's offset inside the image.
  if (image.size() - at < patch::DATE_SLOT_SIZE || image[at + patch::DATE_SLOT_SIZE - 1] != patch::DATE_SLOT_END) {
    throw ToolError("the stub's creation-date slot at offset " + std::to_string(at) + " is damaged");
  }
  return at;
}

}  // namespace

// The width check comes before any write, so a throw leaves the image unchanged. Space padding
// overwrites the whole text field, so a shorter date leaves nothing of an earlier, longer one.
DateSlotFill fill_date_slot(Bytes& image, const std::string& date) {
  std::optional<std::uint64_t> at = find_date_slot(image);
  if (!at) return DateSlotFill::no_slot;
  if (date.size() > patch::DATE_TEXT_WIDTH) throw ToolError("date \"" + date + "\" does not fit the slot");
  std::uint8_t* text = image.data() + *at + patch::DATE_MARKER_SIZE;
  std::memset(text, ' ', patch::DATE_TEXT_WIDTH);
  std::memcpy(text, date.data(), date.size());
  return DateSlotFill::filled;
}

std::optional<std::string> read_date_slot(ByteSpan image) {
  std::optional<std::uint64_t> at = find_date_slot(image);
  if (!at) return std::nullopt;
  const std::uint8_t* text = image.data() + *at + patch::DATE_MARKER_SIZE;
  std::string date(text, text + patch::DATE_TEXT_WIDTH);
  while (!date.empty() && date.back() == ' ') date.pop_back();
  return date;
}

std::optional<std::uint64_t> embedded_patch_offset(ByteSpan file) {
  // In a patcher, the patch begins after the signature's four zero bytes, at its "PATCH" header.
  // Only when no signature is found is the file taken as a patch on its own, starting at 0.
  if (auto at = find_signature(file)) return *at + 4;
  if (starts_with_ips_header(file)) return 0;
  return std::nullopt;
}

PatchPlace place_patch(ByteSpan file, std::uint64_t at) {
  // The image is the file's bytes before the patch; byte_at still reads the whole file, so zeros
  // before the certificate table can be checked.
  return place_patch(file.first(static_cast<std::size_t>(at)), file.size(),
                     [file](std::uint64_t offset) { return file[static_cast<std::size_t>(offset)]; });
}

// Unless a valid certificate table is found, the patch runs from the end of the image to the end
// of the file. Non-PE images, images without a security directory entry, and entries of zero
// offset and zero size all count as unsigned.
PatchPlace place_patch(ByteSpan image, std::uint64_t file_size, const std::function<std::uint8_t(std::uint64_t)>& byte_at) {
  const std::uint64_t at = image.size();
  PatchPlace place{at, file_size, std::nullopt, 0};
  pe::Layout layout;
  try {
    layout = pe::read_layout(image);
  } catch (const pe::NotWindowsProgram&) {
    return place;
  }
  if (layout.directory_count <= pe::DIRECTORY_SECURITY) return place;
  const std::size_t field = layout.directory_at(pe::DIRECTORY_SECURITY);
  const std::uint64_t offset = get32(image, field), size = get32(image, field + pe::DIRECTORY_FIELD_SIZE);
  if (offset == 0 && size == 0) return place;
  const std::string named = "the security directory (offset " + std::to_string(field) + ") names a certificate table of " +
                            counted(size, "byte", "bytes") + " at offset " + std::to_string(offset);
  if (offset == 0 || size == 0) throw ToolError(named + ": a signed program has both, an unsigned one neither");
  // This is written as `size > file_size - offset` so that offset + size cannot overflow.
  if (offset > file_size || size > file_size - offset) {
    throw ToolError(named + ", which points outside the file (" + counted(file_size, "byte", "bytes") + ")");
  }
  if (offset < at) {
    throw ToolError(named + ", which lies in the patcher's program, before its patch at offset " + std::to_string(at));
  }
  if (offset + size != file_size) {
    throw ToolError(named + ", which ends " + counted(file_size - offset - size, "byte", "bytes") +
                    " before the end of the file: was the patcher changed after it was signed?");
  }
  place.signature = patch::CertificateTable{offset, size};
  place.end = offset;
  // Up to seven zero bytes just before the table are taken as alignment, never reaching back past
  // the patch's start. With the patch at 1000, the table at 1208 and bytes 1205..1207 zero, the
  // end is 1205 and the alignment is 3.
  while (place.alignment < 7 && place.end > at && byte_at(place.end - 1) == 0) {
    --place.end;
    ++place.alignment;
  }
  return place;
}

std::string signature_line(const PatchPlace& place) {
  if (!place.signature) return "signed: no\n";
  std::string line = "signed: yes, certificate table of " + counted(place.signature->size, "byte", "bytes") +
                     " at offset " + std::to_string(place.signature->offset);
  if (place.alignment > 0) {
    line += " (after " + counted(place.alignment, "zero byte", "zero bytes") + " that align it)";
  }
  return line + "\n";
}

namespace {
constexpr std::uint64_t IPS_END_MARKER_SIZE = 3;  // "EOF"
}  // namespace

std::optional<std::uint64_t> ips_patch_end(ByteSpan file, std::uint64_t at) {
  if (at > file.size()) return std::nullopt;
  // A start past the end of the file gives none, not an empty span.
  const IpsSummary s = check_ips(file.subspan(static_cast<std::size_t>(at)));
  // A defect after the marker (records that seem to go on) leaves the marker
  // where the patcher stops all the same.
  if (s.end_marker == 0) return std::nullopt;
  // end_marker is relative to `at`, and the patch ends after "EOF": at 1000 with the marker at 50,
  // the end is 1053.
  return at + s.end_marker + IPS_END_MARKER_SIZE;
}

// Both overloads adapt their source to the reader that certificate_verdict takes: the span version
// copies at most the bytes left and reports 0 past the end, and the File version forwards to
// read_some_at.
patch::CertificateVerdict certificate_verdict_of(ByteSpan file, std::uint64_t at, std::uint64_t end) {
  return patch::certificate_verdict(
      [file](std::uint64_t offset, void* to, std::size_t count) {
        if (offset >= file.size()) return std::size_t{0};
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.size() - offset));
        std::memcpy(to, file.data() + offset, count);
        return count;
      },
      file.size(), at, end);
}

patch::CertificateVerdict certificate_verdict_of(platform::File& file, std::uint64_t at, std::uint64_t end) {
  return patch::certificate_verdict(
      [&file](std::uint64_t offset, void* to, std::size_t count) { return file.read_some_at(offset, to, count); },
      file.size(), at, end);
}

// Returns nothing for no overlap; every other case gives one or two report lines, each ending in a
// newline, and always ends with the "defect:" line.
std::string certificate_overlap_text(const patch::CertificateVerdict& verdict, std::uint64_t at, std::uint64_t end) {
  const std::string named = "the security directory names a certificate table of " +
                            counted(verdict.directory.size, "byte", "bytes") + " at offset " +
                            std::to_string(verdict.directory.offset);
  const std::string refused = "; the patcher refuses it as damaged\n";
  const std::uint64_t block = verdict.check_block_at;
  switch (verdict.overlap) {
    case patch::CertificateOverlap::none: return {};
    case patch::CertificateOverlap::patch:
      return "defect: the patch is damaged: " + named + ", over the patch (offset " + std::to_string(at) + " to " +
             std::to_string(end) + ")" + refused;
    case patch::CertificateOverlap::check_data:
      return "check data: damaged, at offset " + std::to_string(block) + ", under the certificate table\n" +
             "defect: the patch is damaged: " + named + ", over its check data (offset " + std::to_string(block) +
             " to " + std::to_string(block + patch::CHECK_BLOCK_SIZE) + ")" + refused;
    case patch::CertificateOverlap::check_data_hidden: {
      const std::uint64_t block_end = block + patch::CHECK_BLOCK_SIZE;
      // A named table starting at or past the check block's end is described by the gap before it.
      // Otherwise the text says that unnamed bytes follow the check block.
      const std::string why =
          verdict.directory.size != 0 && verdict.directory.offset >= block_end
              ? named + ", " + counted(verdict.directory.offset - block_end, "byte", "bytes") + " past its check data"
              : "bytes follow its check data that the security directory does not name as a certificate table";
      return "check data: at offset " + std::to_string(block) + ", where the patcher does not find it\n" +
             "defect: the patch is damaged: " + why + " (offset " + std::to_string(block) +
             "), so the patcher no longer finds it" + refused;
    }
  }
  return {};
}

// Writes a header and then one line per record as check_ips reports it. Records are numbered from
// 1, and their offsets are absolute (patch_offset plus the record's offset in the patch). After
// that come totals, the patch's extent, its check data, warnings and any defect. `defective` is
// set from check_ips's verdict.
std::string list_patch(ByteSpan ips, std::uint64_t patch_offset, bool& defective) {
  std::string out;
  char line[200];
  std::snprintf(line, sizeof line, "%8s  %10s  %8s  %-4s  %6s  %s\n", "record", "at", "target", "kind", "size",
                "first bytes");
  out += line;
  std::uint64_t data_records = 0, number = 0;
  auto each = [&](const authoring::IpsRecordView& r) {
    std::string first;
    if (r.run) {
      // A run shows only its first data byte; a data record shows up to eight bytes, then "..."
      // when there are more.
      first = "run of " + hex(r.data[0], 2);
    } else {
      std::size_t shown = std::min<std::size_t>(r.data.size(), 8);
      for (std::size_t k = 0; k < shown; ++k) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", r.data[k]);
        first += (k ? " " : "") + std::string(b);
      }
      if (r.data.size() > shown) first += " ...";
      ++data_records;
    }
    std::snprintf(line, sizeof line, "%8llu  %10llu  %8s  %-4s  %6u  %s\n", static_cast<unsigned long long>(++number),
                  static_cast<unsigned long long>(patch_offset + r.patch_offset),
                  hex(r.target_offset, 6).c_str(), r.run ? "run" : "data", r.size, first.c_str());
    out += line;
  };
  authoring::IpsSummary s = authoring::check_ips(ips, each);
  out += "totals: " + counted(s.records, "record", "records") + " (" + std::to_string(data_records) + " data, " +
         std::to_string(s.run_records) + " run), " + counted(s.bytes_written, "byte", "bytes") +
         " written, target reaches " + counted(s.target_end, "byte", "bytes") + "\n";
  // The patch as make-patcher's build line counts it: without the check
  // block after it.
  const std::uint64_t patch_size = s.ok() && s.check_data ? s.check_block_at : ips.size();
  out += "patch: " + counted(patch_size, "byte", "bytes") + " at offset " + std::to_string(patch_offset);
  if (s.ok()) out += ", end marker at offset " + std::to_string(patch_offset + s.end_marker);
  // The check data's size is whatever follows the patch in the span given.
  if (s.ok() && s.check_data) out += ", then check data (" + counted(ips.size() - patch_size, "byte", "bytes") + ")";
  out += "\n";
  if (s.ok()) {
    if (s.check_data) {
      out += "check data: original " + counted(s.check_data->original.size, "byte", "bytes") + ", CRC32 " +
             patch::crc_text(s.check_data->original.crc) + "; modified " +
             counted(s.check_data->modified.size, "byte", "bytes") + ", CRC32 " +
             patch::crc_text(s.check_data->modified.crc) + "\n";
    } else {
      // This line appears only for an undamaged patch; a damaged one gets its "defect:" line below
      // instead.
      out += "check data: none (the patcher patches any file it is given)\n";
    }
  }
  for (const std::string& w : s.warnings) out += "warning: " + w + "\n";
  defective = !s.ok();
  if (defective) out += "defect: " + s.defect->text + "\n";
  return out;
}

}  // namespace authoring
