// Folders and what stands at a path, for the folder patch: it creates the
// folders a new file needs, removes those it emptied, and refuses to go
// through a link. Paths are UTF-8, as in the file layer.
#pragma once

#include <string_view>

namespace platform {

// What stands at a path, the last component not followed when it is a link.
enum class PathKind {
  missing,    // nothing (the path or a folder above it does not exist)
  file,
  directory,
  link,       // a symbolic link, or on Windows any reparse point (junctions, mount points)
  other,      // a device, a pipe, or a path that cannot be looked at
};
PathKind path_kind(std::string_view path);

// Creates one folder (the one above it must exist). False when it could not
// be created, or something is already there.
bool create_directory(std::string_view path);
// Removes an empty folder. False when it is not empty or cannot be removed.
bool remove_directory(std::string_view path);

// The separator the system's own paths use: '\\' on Windows, '/' elsewhere.
char path_separator();

}  // namespace platform
