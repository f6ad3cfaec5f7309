// make-patcher's BPS side: a BPS patch read, checked and applied with the
// patcher's own reader (streamed through bounded buffers, so a file of any
// size, 4 GiB and more, costs little memory), the patch of a pair made into a
// scratch file, the choice between IPS and BPS for a pair, the listing of a
// BPS patch, and the progress a terminal shows meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "authoring/bps_create.hpp"
#include "core/author_files.hpp"
#include "patch/bps_check.hpp"

namespace authoring {

// Why the patcher cannot apply the pair as an IPS patch (the modified file
// shorter than the original, or a difference at or past 16 MiB, which three
// offset bytes cannot address), or none.
std::optional<std::string> ips_misfit(ByteSpan original, ByteSpan modified);

// A suggestion of BPS when an IPS patch of the pair is larger than its BPS
// patch by far: at least BPS_HINT_FACTOR times as large and BPS_HINT_BYTES
// bytes more. Only an IPS patch of BPS_HINT_BYTES or more is compared (the
// BPS patch is made in memory to be measured); none otherwise.
inline constexpr std::uint64_t BPS_HINT_FACTOR = 2;
inline constexpr std::uint64_t BPS_HINT_BYTES = 64 * 1024;
std::optional<std::string> bps_hint(std::uint64_t ips_size, ByteSpan original, ByteSpan modified);

// What a piece of work has done, on standard error as a percentage on one
// line, only while standard error is a terminal; the line is cleared when the
// work ends. Its call operator is a progress callback that never cancels.
class TerminalProgress {
 public:
  explicit TerminalProgress(std::string what);
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;
  ~TerminalProgress();
  bool operator()(std::uint64_t done, std::uint64_t total);

 private:
  std::string what_;
  bool shown_ = false;
  int percent_ = -1;
};

// The BPS patch in `range` of an open file, checked whole as the patcher
// checks it: header, its own CRC-32, every action's bounds.
patch::BpsSummary check_bps_range(const FileRange& range);
// The same; a defect is a ToolError naming `name`, the defect and where in
// the patch its field begins.
patch::BpsSummary check_bps_file(const FileRange& range, const std::string& name);
// "the patch's own CRC-32 does not match: ... (the field at offset 40 of the patch)"
std::string bps_defect_text(const patch::BpsOutcome& outcome);

// What a round trip is told: the patch and its name, the original, and
// optionally the modified file the result must be byte for byte.
struct BpsRoundTrip {
  FileRange patch;
  std::string patch_name;       // as the author wrote it, for messages
  const patch::BpsHeader* header = nullptr;
  std::string original;
  std::string modified;         // empty: only the patch's target CRC-32 is required
  std::string scratch_beside;   // the output the applied file is made beside
  bool made_here = false;       // the patch was just created: a failure is make-patcher's own
};
// Applies the patch to the original as the patcher does (streamed, into a
// scratch file removed afterwards). The original must be the patch's source
// (size and CRC-32), the result its target (its CRC-32), and with a modified
// file, that file byte for byte. Throws ToolError naming what does not match.
void check_bps_round_trip(const BpsRoundTrip& trip);

// Makes the BPS patch of the pair into `out` (empty, open for writing), with
// progress on a terminal.
BpsCreated create_bps_into(ByteSpan original, ByteSpan modified, platform::File& out);

// "5 actions (3 source reads, 1 target read, 1 source copy)": the kinds that
// occur, in the format's order; `actions` holds a count per kind (BpsAction).
std::string bps_actions_text(const std::uint64_t* actions);

// The text of --list for the BPS patch in `range` of its file: the kind,
// the sizes and CRC-32s, the metadata, the actions, then any defect
// (`defective` set).
std::string list_bps(const FileRange& range, bool& defective);

}  // namespace authoring
