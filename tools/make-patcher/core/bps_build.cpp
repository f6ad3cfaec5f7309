// make-patcher's BPS side: see bps_build.hpp.
#include "core/bps_build.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "patch/bps_apply.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"

namespace authoring {
namespace {

// IPS offsets are three bytes long, so 0x1000000 (16,777,216) is the first offset a patch cannot
// reach.
constexpr std::uint64_t IPS_OFFSET_LIMIT = 0x1000000;
constexpr std::size_t COMPARE_BLOCK = std::size_t{1} << 20;

// For example, 255 gives "255 (0xFF)".
std::string offset_text(std::uint64_t at) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(at));
  return std::to_string(at) + " (" + hex + ")";
}

// Progress is drawn only when stderr is a terminal, so redirected error output gets no
// carriage-return lines.
bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

std::string described(const patch::FileCheck& c) {
  return counted(c.size, "byte", "bytes") + ", CRC32 " + patch::crc_text(c.crc);
}

// The first offset at which the file's bytes differ from `expected` (a
// longer or shorter file differs where the shorter one ends), or none.
std::optional<std::uint64_t> first_difference(platform::File& file, ByteSpan expected) {
  Bytes block(COMPARE_BLOCK);
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t got = file.read_some_at(at, block.data(), block.size());
    // `left` is how much of this read has expected bytes to compare against; `at` never passes
    // expected.size(), because the loop only moves on when the whole read fitted.
    const std::size_t left = static_cast<std::size_t>(std::min<std::uint64_t>(got, expected.size() - at));
    const auto [mine, theirs] = std::mismatch(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(left),
                                              expected.begin() + static_cast<std::ptrdiff_t>(at));
    if (mine != block.begin() + static_cast<std::ptrdiff_t>(left)) return at + static_cast<std::uint64_t>(mine - block.begin());
    // More bytes than expected: the file is longer and differs where expected ends; with 10
    // expected bytes and a 12-byte file, the first read gives 12, left 10, and offset 10 is
    // returned.
    if (got != left) return at + left;                                    // the file is longer
    // End of the file: it is equal only if every expected byte was matched, otherwise it is
    // shorter and differs at `at`.
    if (got == 0) return at == expected.size() ? std::nullopt : std::optional<std::uint64_t>(at);  // shorter
    at += got;
  }
}

}  // namespace

std::optional<std::string> ips_misfit(ByteSpan original, ByteSpan modified) {
  if (modified.size() < original.size()) {
    return "the modified file (" + counted(modified.size(), "byte", "bytes") + ") is shorter than the original (" +
           counted(original.size(), "byte", "bytes") + "), and an IPS patch never shortens a file";
  }
  // A modified file of at most 0x1000000 bytes has its last byte at or below 0xFFFFFF, so every
  // write the patch needs is addressable.
  if (modified.size() <= IPS_OFFSET_LIMIT) return std::nullopt;
  // The first byte at or past the limit that the patch would have to write.
  std::uint64_t at = IPS_OFFSET_LIMIT;
  // When the original ends at or before the limit, the modified file's bytes from the limit on are
  // new and must be written, so `at` stays at the limit.
  if (original.size() > IPS_OFFSET_LIMIT) {
    // The modified file is at least as long as the original (checked above), so its range from the
    // limit covers the original's.
    const auto [o, m] = std::mismatch(original.begin() + IPS_OFFSET_LIMIT, original.end(),
                                      modified.begin() + IPS_OFFSET_LIMIT);
    at = static_cast<std::uint64_t>(o - original.begin());
    // Only when neither file has a differing byte past the limit and both end at the same place;
    // an original of 20 MiB and a modified file one byte longer but otherwise identical give at =
    // 20 MiB, which is reported.
    if (at == original.size() && at == modified.size()) return std::nullopt;
  }
  return "the files differ at offset " + offset_text(at) +
         ", beyond the last offset an IPS patch can address (0xFFFFFF)";
}

std::optional<std::string> bps_hint(std::uint64_t ips_size, ByteSpan original, ByteSpan modified) {
  // Below BPS_HINT_BYTES the comparison is skipped, since measuring it means building a whole BPS
  // patch.
  if (ips_size < BPS_HINT_BYTES) return std::nullopt;
  std::uint64_t bps_size = 0;
  {
    TerminalProgress progress("measuring a BPS patch for comparison");
    // The patch bytes are thrown away; only the size is kept.
    bps_size = create_bps(original, modified, [](std::span<const std::uint8_t>) {}, {}, std::ref(progress)).patch_size;
  }
  if (ips_size < BPS_HINT_FACTOR * bps_size || ips_size - bps_size < BPS_HINT_BYTES) return std::nullopt;
  char times[32];
  // The max with 1 keeps an empty BPS patch from dividing by zero; sizes of 3,000,000 and
  // 1,000,000 print "3.0".
  std::snprintf(times, sizeof times, "%.1f", static_cast<double>(ips_size) / static_cast<double>(std::max<std::uint64_t>(1, bps_size)));
  return "the IPS patch (" + counted(ips_size, "byte", "bytes") + ") is " + times +
         " times the size of a BPS patch of the same files (" + counted(bps_size, "byte", "bytes") +
         "): --format bps makes a smaller patcher";
}

TerminalProgress::TerminalProgress(std::string what) : what_(std::move(what)) {}

TerminalProgress::~TerminalProgress() {
  if (!shown_) return;
  // Blanks over the line, so that what follows starts on a clean one.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(what_.size() + 24), "");
  std::fflush(stderr);
}

bool TerminalProgress::operator()(std::uint64_t done, std::uint64_t total) {
  // Every path returns true, so this callback never stops the work it reports on.
  if (total == 0) return true;
  // For small totals done * 100 is computed directly; larger ones divide by total / 100, which
  // keeps done * 100 from overflowing: total 1000 and done 250 give 250 / 10 = 25; the min caps
  // the result at 100.
  const std::uint64_t hundredths = total < 100 ? done * 100 / total : done / (total / 100);
  const int percent = static_cast<int>(std::min<std::uint64_t>(100, hundredths));
  if (percent == percent_) return true;
  percent_ = percent;
  // The percent is recorded even when nothing is drawn; once a line has been drawn, the terminal
  // is not asked again.
  if (!shown_ && !stderr_is_terminal()) return true;
  shown_ = true;
  std::fprintf(stderr, "\rmake-patcher: %s: %d%%", what_.c_str(), percent);
  std::fflush(stderr);
  return true;
}

std::string bps_defect_text(const patch::BpsOutcome& outcome) {
  return std::string(patch::bps_error_text(outcome.error)) + " (the field at offset " + std::to_string(outcome.offset) +
         " of the patch)";
}

patch::BpsSummary check_bps_range(const FileRange& range) {
  return check_bps(patch::BpsPatchBytes(*range.file, range.offset, range.size));
}

patch::BpsSummary check_bps_file(const FileRange& range, const std::string& name) {
  const patch::BpsSummary summary = check_bps_range(range);
  if (!summary.ok()) throw ToolError("\"" + name + "\": " + bps_defect_text(summary.outcome));
  return summary;
}

// Runs in order: the original is measured against the header's source, the patch is applied into a
// scratch file, and if a modified file is named, the result is compared with it byte by byte.
void check_bps_round_trip(const BpsRoundTrip& trip) {
  const patch::BpsHeader& h = *trip.header;
  platform::File original = open_input(trip.original, "original");
  patch::FileCheck source;
  {
    TerminalProgress progress("measuring the original");
    const std::uint64_t size = original.size();
    source = patch::measure_file(original, [&](std::uint64_t done) { return progress(done, size); });
  }
  // Checked before applying, so a wrong original is named as such rather than showing up as a
  // failed application.
  if (source != h.source()) {
    throw ToolError("\"" + trip.patch_name + "\" is a patch for a file of " + described(h.source()) + ", but the original \"" +
                    trip.original + "\" has " + described(source) + ": is it the file the patch was made for?");
  }
  // The scratch file is removed when this function ends, whether it returns or throws.
  ScratchFile applied(trip.scratch_beside, "check");
  patch::BpsOutcome outcome;
  {
    TerminalProgress progress("checking the patch on the original");
    outcome = patch::apply_bps(patch::BpsPatchBytes(*trip.patch.file, trip.patch.offset, trip.patch.size), original,
                               applied.file(), std::ref(progress));
  }
  // A patch this run created that fails its check is reported as an internal error rather than
  // blamed on a file of the author's.
  const std::string whose = trip.made_here ? "internal error: the created patch" : "\"" + trip.patch_name + "\"";
  if (!outcome.ok()) {
    throw ToolError(whose + " applied to \"" + trip.original + "\": " + bps_defect_text(outcome));
  }
  if (trip.modified.empty()) return;
  const platform::MappedFile modified = map_input(trip.modified, "modified file");
  if (auto at = first_difference(applied.file(), modified.bytes())) {
    // The CRC of the modified file is computed only for the message.
    const patch::FileCheck wanted{modified.bytes().size(), patch::crc32(0, modified.bytes().data(), modified.bytes().size())};
    throw ToolError(whose + " applied to \"" + trip.original + "\" gives " + described(h.target()) + ", but \"" +
                    trip.modified + "\" has " + described(wanted) + " (they differ from offset " + offset_text(*at) +
                    " on)");
  }
}

BpsCreated create_bps_into(ByteSpan original, ByteSpan modified, platform::File& out) {
  TerminalProgress progress("creating the BPS patch");
  // The patch is written to `out` piece by piece as it is created, never held whole in memory.
  return create_bps(
      original, modified, [&](std::span<const std::uint8_t> piece) { out.write(piece.data(), piece.size()); }, {},
      std::ref(progress));
}

// `actions` holds four counts in the order of `kinds`; a zero count is left out of the bracketed
// list, so counts {3, 0, 1, 0} give a total of 4 with only source reads and source copies named.
std::string bps_actions_text(const std::uint64_t* actions) {
  static const char* const kinds[4][2] = {{"source read", "source reads"},
                                          {"target read", "target reads"},
                                          {"source copy", "source copies"},
                                          {"target copy", "target copies"}};
  std::uint64_t total = 0;
  std::string each;
  for (int k = 0; k < 4; ++k) {
    total += actions[k];
    if (actions[k] != 0) each += std::string(each.empty() ? "" : ", ") + counted(actions[k], kinds[k][0], kinds[k][1]);
  }
  return counted(total, "action", "actions") + (each.empty() ? "" : " (" + each + ")");
}

std::string list_bps(const FileRange& range, bool& defective) {
  const patch::BpsPatchBytes bytes(*range.file, range.offset, range.size);
  const patch::BpsSummary s = check_bps_range(range);
  const patch::BpsHeader& h = s.header;
  // A header read whole has its footer's place (a defect in it leaves none).
  const bool header_read = h.actions_end != 0;
  std::string out = "kind: BPS\n";
  out += "patch: " + counted(range.size, "byte", "bytes") + " at offset " + std::to_string(range.offset);
  if (header_read) out += ", CRC32 " + patch::crc_text(h.patch_crc);
  out += "\n";
  if (header_read) {
    out += "source: " + described(h.source()) + "\n";
    out += "target: " + described(h.target()) + "\n";
    if (h.metadata_size == 0) {
      out += "metadata: none\n";
    } else {
      constexpr std::uint64_t SHOWN = 200;
      // At most 200 bytes of metadata are shown, each control character replaced by a dot so the
      // listing stays on one line.
      std::string text(static_cast<std::size_t>(std::min(h.metadata_size, SHOWN)), ' ');
      bytes.read(h.metadata_offset, text.data(), text.size());
      for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
      }
      out += "metadata: " + counted(h.metadata_size, "byte", "bytes") + ": \"" + text + "\"" +
             (h.metadata_size > SHOWN ? " ..." : "") + "\n";
    }
  }
  if (s.ok()) {
    std::uint64_t actions[4], written[4];
    std::copy(s.actions.begin(), s.actions.end(), actions);
    std::copy(s.bytes.begin(), s.bytes.end(), written);
    // Source reads and source copies (counts 0 and 2) both take their bytes from the source, so
    // they are added together.
    out += "actions: " + bps_actions_text(actions) + "; target bytes from the source " +
           std::to_string(written[0] + written[2]) + ", from the patch " + std::to_string(written[1]) +
           ", from the target itself " + std::to_string(written[3]) + "\n";
  }
  // `defective` is set on every path, so the caller need not reset it first.
  defective = !s.ok();
  if (defective) out += "defect: " + bps_defect_text(s.outcome) + "\n";
  return out;
}

}  // namespace authoring
