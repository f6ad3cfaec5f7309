// Validation of an IPS patch file as the patcher reads it: the header
// "PATCH", records up to the end marker "EOF", nothing read after it.
// Pure: works on bytes in memory, never throws, never reads outside them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "patch/check_block.hpp"

namespace authoring {

// The first thing that stops the patcher reading the patch to its end marker.
struct IpsDefect {
  std::uint64_t offset = 0;  // where in the patch file the defect lies
  std::string text;          // what is wrong, in words, with the offset
};

struct IpsSummary {
  std::uint64_t records = 0;       // data and run-length records before the end marker
  std::uint64_t run_records = 0;   // of which run-length records
  std::uint64_t bytes_written = 0; // bytes the records write (data sizes plus run lengths)
  std::uint64_t end_marker = 0;    // offset of "EOF" in the patch file (when found)
  std::uint64_t target_end = 0;    // one past the last target byte any record writes
  std::optional<IpsDefect> defect; // set when the patcher could not read the patch to its end
  std::optional<patch::CheckData> check_data;  // our check block at the very end, when valid
  std::uint64_t check_block_at = 0;     // where that block begins in the patch file
  std::vector<std::string> warnings;

  bool ok() const { return !defect.has_value(); }
};

// One record as read, for listing.
struct IpsRecordView {
  std::uint64_t patch_offset;              // where the record begins in the patch file
  std::uint32_t target_offset;
  std::uint32_t size;                      // data bytes, or the run length of a run record
  bool run;
  std::span<const std::uint8_t> data;      // the data bytes, or the one run value
};

// `patch` is a whole IPS file, starting with "PATCH". `each`, when given, sees
// every complete record before the end marker, in file order. Bytes after the
// end marker are warned about, but a check block of ours at the very end is
// recognised and reported in `check_data`; records that go on after the end
// marker (a record at offset 0x454F46, which reads as "EOF") are a defect.
IpsSummary check_ips(std::span<const std::uint8_t> patch,
                     const std::function<void(const IpsRecordView&)>& each = {});

// One walk over `ips`: its check, and `original` with every record before
// the end marker applied (as far as the patch reads, when it is defective).
struct AppliedIps {
  IpsSummary summary;
  std::vector<std::uint8_t> result;
};
AppliedIps check_and_apply(std::span<const std::uint8_t> ips, std::span<const std::uint8_t> original);

// The file the patcher makes of `original` with `ips` (a whole IPS file that
// checks): records applied in order, the file growing with zero bytes up to
// a record that starts beyond its end, never shortened. The patcher's own
// record walk (patch/ips_records.hpp) does the same on files; a property
// test holds the two to the same result.
std::vector<std::uint8_t> apply_ips(std::span<const std::uint8_t> original, std::span<const std::uint8_t> ips);

}  // namespace authoring
