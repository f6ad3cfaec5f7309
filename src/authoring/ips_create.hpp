// Creating an IPS patch from an original file and its modified version.
//
// The patch is the smallest one the patcher can apply among patches in at
// most two layers: records side by side, and records written over one run
// record written before them (docs/patch-creation.md gives the method and
// why that is the optimum worth having).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "patch/ips_records.hpp"

namespace authoring {

// The format's limits. The defaults are the real ones; tests shrink them to
// reach the traps with small files.
struct IpsLimits {
  std::uint32_t max_record = 65535;            // largest data size and run length
  std::uint64_t end_marker = patch::IPS_END_MARKER;   // the offset no record may start at
  std::uint64_t offset_limit = 0x1000000;      // first offset three bytes cannot hold
};

// The files cannot be turned into a patch the patcher applies.
class IpsCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CreatedIps {
  std::vector<std::uint8_t> ips;  // the whole patch file: "PATCH", records, "EOF"
  std::uint64_t records = 0;
  std::uint64_t run_records = 0;
  std::vector<std::string> warnings;
};

// Throws IpsCreateError when the modified file is shorter than the original or
// differs from it at an offset three bytes cannot hold.
CreatedIps create_ips(std::span<const std::uint8_t> original, std::span<const std::uint8_t> modified,
                      const IpsLimits& limits = {});

}  // namespace authoring
