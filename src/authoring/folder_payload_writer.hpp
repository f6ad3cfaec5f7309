// Writing a folder payload (patch/folder_payload.hpp): the entries of a
// folder comparison with their data, a BPS patch for each changed file and
// the whole file for each added one.
//
// The payload is made in memory: a folder patch holds its added files whole.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/folder_compare.hpp"
#include "patch/folder_payload.hpp"

namespace authoring {

// One entry as it goes into the payload: the data's place is filled in by
// encode_folder_payload.
struct FolderPayloadEntry {
  patch::FolderEntry entry;
  std::vector<std::uint8_t> data;
};

// Lays out header, anchor, entries, data and CRC-32 exactly as given, in the
// given order, checking nothing: tests build damaged payloads with it.
std::vector<std::uint8_t> encode_folder_payload(std::vector<FolderPayloadEntry> entries, std::string_view anchor);

// Told the path of each file as its entry is made.
using FolderWriteProgress = std::function<void(const std::string& path)>;

// The payload of a comparison: each file read, its size and CRC-32 taken,
// and each changed file's patch made by create_bps. `anchor` is the file the
// user picks to name the folder (relative to it): a file in both folders,
// changed or the same. Throws FolderCompareError for an anchor that is not
// (naming it and why), platform::IoError when a file cannot be read.
std::vector<std::uint8_t> write_folder_payload(const FolderComparison& comparison, std::string_view anchor,
                                               const FolderWriteProgress& progress = {});

}  // namespace authoring
