// Applying a BPS patch: the source read from a file, the output written to
// another, with bounded buffers whatever the sizes (about 1.5 MiB for any
// target, 4 GiB or more), the output's CRC-32 computed as it is written.
//
// The patch is checked whole first (check_bps: header, its own CRC-32, every
// action's bounds) and the source's size compared with the patch's source
// size: a patch or source refused for these reasons leaves the output
// untouched. The source's CRC-32 is not checked here: a caller that must ask
// the user about a wrong file measures it first (measure_file) and compares
// it with BpsHeader::source(). The output's CRC-32 is compared with the
// patch's target CRC-32 at the end; on BpsError::target_crc or cancelled the
// output holds what was written, and the caller discards it.
//
// Errors are BpsOutcome values. Real I/O failures of the files (a read that
// fails or comes up short, a full disk) are the file layer's IoError, which
// propagates out of apply_bps unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "patch/bps_format.hpp"

namespace patch {

// Told the output bytes written so far and the target size each time a piece
// of output goes to the file (about every MiB) and once at the end.
// Returning false cancels the apply (BpsError::cancelled). Called on the
// applying thread.
using BpsProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The working set of a file apply. Tests make the sizes small to cross every
// boundary with a few bytes.
struct BpsBuffers {
  std::size_t output = std::size_t{1} << 20;    // output is written in pieces of this many bytes
  std::size_t history = std::size_t{256} << 10; // recent output kept in memory for target copies
                                                // (at most half the output buffer)
  std::size_t patch = std::size_t{64} << 10;    // window on a patch held in a file
};

// Applies `patch` to `source`, writing the target into `output` from offset
// 0 on. `output` is a new, empty file (apply_bps never shortens it); the
// source is read at positions, so its current position does not matter.
// Target copies from further back than the history read the output file.
BpsOutcome apply_bps(const BpsPatchBytes& patch, platform::File& source, platform::File& output,
                     const BpsProgress& progress = {}, const BpsBuffers& buffers = {});

// The same in memory, for the tools and tests, with the same checks and
// outcomes: `output` is replaced by the target. It grows to the patch's target size, which the caller bounds
// first (read_bps_header) when the patch is not its own.
BpsOutcome apply_bps(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> source,
                     std::vector<std::uint8_t>& output);

}  // namespace patch
