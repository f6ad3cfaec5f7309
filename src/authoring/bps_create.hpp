// Creating a BPS patch from a source file and the target it must become.
//
// The patch is streamed to a sink as it is made, so its size costs no memory;
// the two files are read through memory mappings (or given as bytes). Beyond
// them the creator holds three hash tables: 4 bytes per 8 source bytes, 4 per
// 16 target bytes, and 5 per 16 target bytes up to 40 MiB for short matches,
// of which only the slots used take memory. docs/patch-creation.md describes
// the method.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/bps_matcher.hpp"
#include "authoring/bps_writer.hpp"

namespace authoring {

struct BpsOptions {
  std::string metadata;           // UTF-8, stored in the patch as it is
  BpsMatchSettings match;
};

struct BpsCreated {
  std::uint64_t patch_size = 0;
  std::uint32_t source_crc = 0;
  std::uint32_t target_crc = 0;
  std::uint32_t patch_crc = 0;
  BpsActionCounts counts;
};

// Writes the patch that makes `target` from `source` to `sink`.
BpsCreated create_bps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
                      const BpsSink& sink, const BpsOptions& options = {}, const BpsCreateProgress& progress = {});

// The same, the whole patch in memory.
std::vector<std::uint8_t> create_bps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
                                     const BpsOptions& options = {}, const BpsCreateProgress& progress = {});

// The same from two files, mapped for the time of the creation. Throws
// platform::IoError when a file cannot be opened or mapped.
BpsCreated create_bps_from_files(std::string_view source_path, std::string_view target_path,
                                 const BpsSink& sink, const BpsOptions& options = {},
                                 const BpsCreateProgress& progress = {});

}  // namespace authoring
