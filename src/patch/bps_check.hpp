// Validation of a BPS patch without its source: the header, the patch's own
// CRC-32 and a walk over every action that checks each length and cursor
// against its bounds. A patch that passes can be applied to any source of
// the right size without a read outside the source, the patch or the output
// written so far, and gives exactly the target size.
#pragma once

#include <array>
#include <cstdint>

#include "patch/bps_format.hpp"

namespace patch {

struct BpsSummary {
  BpsHeader header;
  BpsOutcome outcome;                      // the first defect, or none
  std::array<std::uint64_t, 4> actions{};  // how many actions of each kind (BpsAction)
  std::array<std::uint64_t, 4> bytes{};    // how many target bytes each kind writes

  bool ok() const { return outcome.ok(); }
};

// Reads the header, checks the patch's CRC-32 and walks the actions, in that
// order; stops at the first defect. Reads the patch in bounded pieces; a
// patch held in a file may throw IoError.
BpsSummary check_bps(const BpsPatchBytes& patch);

}  // namespace patch
