// What every part of patch creation reads: the two files, the format's
// limits, and what a record costs in patch bytes. How the parts fit together
// is told in docs/patch-creation.md.
#pragma once

#include <cstdint>
#include <span>

#include "authoring/ips_create.hpp"

namespace authoring::creation {

using Span = std::span<const std::uint8_t>;

constexpr std::uint64_t DATA_HEADER = 5;  // offset 3 + size 2
constexpr std::uint64_t RUN_RECORD = 8;   // offset 3 + zero size 2 + run length 2 + value 1

struct FilePair {
  Span original, modified;
  IpsLimits limits;

  // A position needs a record when its byte changes or lies past the
  // original's end.
  bool needs(std::uint64_t p) const { return p >= original.size() || original[p] != modified[p]; }
};

}  // namespace authoring::creation
