// make-patcher's folder patches: two folders compared into one patch that
// changes, adds and removes files, carried by a patcher or written alone;
// such a patch listed as a tree and extracted into a folder of its parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/patcher_build.hpp"
#include "platform/files.hpp"

namespace authoring {

// The folder patch of `original_dir` and `modified_dir`, named by `anchor`,
// after the stub (`output`) and/or alone (`patch_out`). Every changed file's
// patch is applied to its original before anything is written, and must give
// the modified file byte for byte. Returns the exit code; throws ToolError
// (UsageError for a mistake on the command line) without writing anything.
int build_from_folders(const BuildRequest& request);

// Where the folder patch begins in `file`: a patcher's first signature is a
// folder patch's, or the file is a folder patch alone (0). None otherwise.
std::optional<std::uint64_t> folder_payload_offset(platform::File& file);

// --list of the folder patch at `at` in the patcher (or patch alone) `name`:
// the tree of its files with their actions, sizes and CRC-32s, its totals,
// then for a patcher its signature and what its image embeds. 1 when the
// patch is damaged (the reader's words say where and why).
int list_folder_patch(const std::string& name, platform::File& file, std::uint64_t at);

// --extract of the folder patch at `at` into the new folder `output`:
// changed/PATH.bps (each changed file's BPS patch), added/PATH (each added
// file) and removed.txt (the removed files' paths, one a line). The folder is
// made beside its place and put there whole; it may replace only an empty
// folder.
int extract_folder_patch(const std::string& name, platform::File& file, std::uint64_t at, const std::string& output);

}  // namespace authoring
