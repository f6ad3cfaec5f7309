// Real files in a temporary folder for the commands' tests, and a way to make
// a file or folder unwritable that holds for root as well.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../temp_dir.hpp"

namespace commandtest {

namespace fs = std::filesystem;

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

using testfiles::TempDir;  // shared by every area's tests

// Makes a file or folder unwritable for as long as it lives: the write bits go
// for an ordinary user; root ignores them, so for root the file system's
// immutable attribute is set instead. ok() is false where neither is possible.
class Unwritable {
 public:
  explicit Unwritable(std::string path) : path_(std::move(path)) {
    if (geteuid() != 0) {
      struct stat st;
      if (::stat(path_.c_str(), &st) != 0) return;
      mode_ = st.st_mode & 07777;
      ok_ = ::chmod(path_.c_str(), mode_ & ~0222u) == 0;
      return;
    }
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      int locked = flags | FS_IMMUTABLE_FL;
      ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &locked) == 0;
      flags_ = flags;
      immutable_ = ok_;
    }
    ::close(fd);
  }
  ~Unwritable() {
    if (!ok_) return;
    if (!immutable_) {
      ::chmod(path_.c_str(), mode_);
      return;
    }
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags_);
    ::close(fd);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
  bool immutable_ = false;
  mode_t mode_ = 0;
  int flags_ = 0;
};

}  // namespace commandtest
