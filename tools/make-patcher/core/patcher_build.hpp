// make-patcher's kinds of work, each one pipeline that takes every step once:
// the outputs checked, the inputs read and checked (the stub branded and
// dated), the patch made or taken and walked once (its check and, with an
// original, the file it makes, for the check data), the outputs written
// together, then what was made reported. The command line (main.cpp) only
// chooses the kind and fills the request.
#pragma once

#include <string>

#include "core/branding_options.hpp"

namespace authoring {

// What a build is asked for. A patch file (`patch`, IPS or BPS) builds a
// patcher from it; otherwise the patch is made from `original` and `modified`,
// or a folder patch from `original_dir` and `modified_dir` (folder_build.hpp).
struct BuildRequest {
  std::string patch;     // a patch file; empty: made from the pair
  std::string stub;      // the stub (empty: only the patch is written)
  std::string output;    // the patcher to write
  std::string ips_out;   // the created patch, to write as a plain IPS file (the format is IPS)
  std::string patch_out; // the created patch, in its format
  std::string format;    // "ips", "bps" or empty: IPS when the pair fits it, BPS otherwise
  std::string original, modified;
  std::string original_dir, modified_dir;
  std::string anchor;    // the file the user picks to name the folder, relative to it
  std::string date;      // as given; empty: now
  bool no_check = false;
  bool force = false;
  BrandingOptions branding;
};

// Each returns the exit code (1 for a defective patch listed); each throws
// ToolError (UsageError for a mistake on the command line) without writing
// anything.
int build_from_pair(const BuildRequest& request);
int build_from_patch(const BuildRequest& request);
int list_patcher(const std::string& file);
int extract_patch(const std::string& file, const std::string& output, bool force);

}  // namespace authoring
