// Folders over POSIX.
#include "platform/folders.hpp"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Uses lstat, so a symbolic link counts as link, not as what it points to; a missing path or
// missing folder on the way is missing, and any other failure, such as no permission, is other.
PathKind path_kind(std::string_view path) {
  struct stat st;
  if (::lstat(std::string(path).c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::other;
  }
  if (S_ISLNK(st.st_mode)) return PathKind::link;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  if (S_ISREG(st.st_mode)) return PathKind::file;
  return PathKind::other;
}

// The 0777 mode is narrowed by the process umask; an existing path makes mkdir fail.
bool create_directory(std::string_view path) { return ::mkdir(std::string(path).c_str(), 0777) == 0; }

bool remove_directory(std::string_view path) { return ::rmdir(std::string(path).c_str()) == 0; }

char path_separator() { return '/'; }

}  // namespace platform
