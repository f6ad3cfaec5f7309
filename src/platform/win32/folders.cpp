// Folders over the Win32 W functions.
#include "platform/folders.hpp"

#include <windows.h>

#include "platform/win32/long_path.hpp"

namespace platform {

// Failures other than a missing file or folder, such as a denied access, count as other rather
// than missing.
PathKind path_kind(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(win32::system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? PathKind::missing : PathKind::other;
  }
  // The reparse check comes first, so a junction or a symbolic link to a folder reads as a link,
  // not as a directory.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
  return PathKind::file;
}

bool create_directory(std::string_view path) {
  return CreateDirectoryW(win32::system_path(path).c_str(), nullptr) != 0;
}

bool remove_directory(std::string_view path) { return RemoveDirectoryW(win32::system_path(path).c_str()) != 0; }

char path_separator() { return '\\'; }

}  // namespace platform
