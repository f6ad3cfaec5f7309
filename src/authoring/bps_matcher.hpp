// Finding the actions of a BPS patch: which stretches of the target to read
// from the source in place, copy from elsewhere in the source or from the
// target already made, and which to write literally. docs/patch-creation.md
// describes the method and its costs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>

#include "authoring/bps_writer.hpp"

namespace authoring {

// Work done and the whole work, in bytes (the source indexed, then the target
// matched); called every few MiB and once at the end. Returning false stops
// the creation: it throws BpsCreateCancelled and calls no more.
using BpsCreateProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Thrown when the progress callback asked to stop. What the sink received
// by then is not a patch (it has no checksums) and is for the caller to drop.
class BpsCreateCancelled : public std::runtime_error {
 public:
  BpsCreateCancelled() : std::runtime_error("BPS creation cancelled") {}
};

struct BpsMatchSettings {
  std::uint64_t source_step = 0;  // every how many source positions are indexed; 0: by the source's size
};

struct BpsChecksums {
  std::uint32_t source_crc = 0;
  std::uint32_t target_crc = 0;
};

// Writes every action that makes `target` from `source` to `out` and returns
// both files' CRC-32, taken on the way.
BpsChecksums match_pair(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
                        BpsWriter& out, const BpsMatchSettings& settings, const BpsCreateProgress& progress);

// The indexing step match_pair uses for a source of `size` bytes.
std::uint64_t default_source_step(std::uint64_t size);

}  // namespace authoring
