// Comparing the author's two folders, the original and the modified one, for
// a folder patch: which files change, which are added and which removed, and
// every name checked against what Windows folders can hold.
//
// Files are compared by their bytes; a file the same in both is not carried
// (the patch neither checks nor touches it: the user's other files are theirs).
// Folders are not carried either: a folder comes into being with the first
// file written into it, and an empty folder of the modified folder is not made.
//
// Links: a link whose target lies outside its folder is refused, as is a link
// to a folder (it could loop, and the patcher makes no links). A link to a
// file inside the folder counts as a file at the link's name with the
// target's contents.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "patch/folder_payload.hpp"

namespace authoring {

// A name or a file the comparison refuses; the text names the path.
class FolderCompareError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FolderChange {
  patch::FolderAction action = patch::FolderAction::change;
  std::string path;                  // relative, UTF-8, '/' between the components; as in the modified folder
  std::filesystem::path original;    // the file in the original folder (none for an added file)
  std::filesystem::path modified;    // the file in the modified folder (none for a removed file)
};

struct FolderComparison {
  std::vector<FolderChange> changes;   // in the order of the paths' bytes
  std::vector<std::string> unchanged;  // the same in both, in that order (for the author's listing)
};

// Walks both folders and compares them. A file is found in the other folder
// as Windows finds it, by its name's case key: a name whose case alone differs
// between the folders is one file (changed, or the same), its path as in the
// modified folder. Throws FolderCompareError for a refused name (naming it and
// the reason), two names of one folder that differ only in case, a name that
// is a file in one place and a folder in another, a link
// that leads out of its folder or to a folder, something that is neither file
// nor folder, one folder inside the other, and folders without a difference.
FolderComparison compare_folders(const std::filesystem::path& original, const std::filesystem::path& modified);

// The path relative to its folder as the payload stores it.
std::string folder_relative_name(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace authoring
