// The file layer over POSIX, reporting the same error numbers as Windows.
#include "platform/files.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// errno -> the Windows error number the program would meet for the same fault.
int windows_error(int err) {
  switch (err) {
    case ENOENT: return IO_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return IO_INVALID_FILENAME;
    case EMFILE:
    case ENFILE: return IO_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return IO_ACCESS_DENIED;
    case EBADF: return 6;             // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;            // ERROR_NOT_ENOUGH_MEMORY
    case ETXTBSY:
    case EBUSY: return IO_SHARING_VIOLATION;
    case EEXIST: return 80;           // ERROR_FILE_EXISTS
    case EINVAL: return 87;           // ERROR_INVALID_PARAMETER
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return IO_DISK_FULL;
    case EIO: return 1117;            // ERROR_IO_DEVICE
    default: return 31;               // ERROR_GEN_FAILURE
  }
}

[[noreturn]] void fail_with_errno() { throw IoError(windows_error(errno)); }

std::string path_string(std::string_view path) { return std::string(path); }

constexpr std::uint64_t AT_POSITION = ~std::uint64_t{0};

// Reads until `count` bytes came or the file ended; at the current position,
// or at `offset` without moving it.
std::size_t read_loop(int fd, void* data, std::size_t count, std::uint64_t offset) {
  auto* out = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = offset == AT_POSITION ? ::read(fd, out + done, count - done)
                                      : ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_with_errno();
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Writes all `count` bytes or fails; a write that takes nothing is a full disk.
void write_loop(int fd, const void* data, std::size_t count, std::uint64_t offset) {
  auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = offset == AT_POSITION ? ::write(fd, in + done, count - done)
                                      : ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_with_errno();
    }
    if (n == 0) throw IoError(IO_DISK_FULL);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

File File::open_existing(std::string_view path, Access access) {
  std::string p = path_string(path);
  if (p.empty()) throw IoError(IO_FILE_NOT_FOUND);
  // Nothing here keeps other writers out of a held file (Linux has no share
  // modes); the tests that show it run the Windows program under Wine.
  int flags = (access == Access::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = ::open(p.c_str(), flags);
  if (fd < 0) fail_with_errno();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw IoError(IO_ACCESS_DENIED);  // Windows refuses to open a folder as a file
  }
  return File(fd);
}

File File::create_held(std::string_view path) {
  std::string p = path_string(path);
  int fd = p.empty() ? -1 : ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fd = -1;
    }
  }
  return File(fd);
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool File::is_open() const noexcept { return handle_ >= 0; }

void File::seek(std::uint64_t offset) {
  if (handle_ < 0) throw IoError(6);
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) throw IoError(87);
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) fail_with_errno();
}

std::uint64_t File::position() {
  if (handle_ < 0) throw IoError(6);
  off_t at = ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
  if (at < 0) fail_with_errno();
  return static_cast<std::uint64_t>(at);
}

std::size_t File::read_some(void* data, std::size_t count) {
  if (handle_ < 0) throw IoError(6);
  return read_loop(static_cast<int>(handle_), data, count, AT_POSITION);
}

void File::read(void* data, std::size_t count) {
  if (read_some(data, count) != count) throw IoError(IO_END_OF_FILE);
}

void File::write(const void* data, std::size_t count) {
  if (handle_ < 0) throw IoError(6);
  write_loop(static_cast<int>(handle_), data, count, AT_POSITION);
}

std::size_t File::read_some_at(std::uint64_t offset, void* data, std::size_t count) {
  if (handle_ < 0) throw IoError(6);
  return read_loop(static_cast<int>(handle_), data, count, offset);
}

void File::write_at(std::uint64_t offset, const void* data, std::size_t count) {
  if (handle_ < 0) throw IoError(6);
  write_loop(static_cast<int>(handle_), data, count, offset);
}

std::uint64_t File::size() {
  if (handle_ < 0) throw IoError(6);
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) fail_with_errno();
  return static_cast<std::uint64_t>(st.st_size);
}

void File::close() {
  if (handle_ < 0) throw IoError(6);
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail_with_errno();
}

std::string module_path() {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string current_directory() {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

bool set_current_directory(std::string_view path) {
  return ::chdir(path_string(path).c_str()) == 0;
}

bool file_exists(std::string_view path) {
  struct stat st;
  return ::stat(path_string(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directory_exists(std::string_view path) {
  struct stat st;
  return ::stat(path_string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> file_size(std::string_view path) {
  struct stat st;
  if (::stat(path_string(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool same_file(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  return ::stat(path_string(a).c_str(), &sa) == 0 && ::stat(path_string(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool copy_file(std::string_view from, std::string_view to) {
  int in = ::open(path_string(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return false;
  }
  // Like the Windows copy: an existing target is replaced (unless it is
  // read-only), and the copy takes the source's permission bits.
  int out = ::open(path_string(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  // The kernel copies without a round trip through this process where it
  // can; where it cannot (other file systems, old kernels) the bytes go
  // through a buffer.
  bool copied = false;
  bool started = false;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      started = true;
      continue;
    }
    if (n == 0) {
      copied = true;
    } else if (errno == EINTR) {
      continue;
    } else if (started || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)) {
      ok = false;
      copied = true;
    }
    break;
  }
  std::vector<unsigned char> buf(copied ? 0 : 1 << 16);
  while (!copied) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  if (::fchmod(out, st.st_mode & 07777) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) ::unlink(path_string(to).c_str());
  return ok;
}

bool clear_read_only(std::string_view path) {
  struct stat st;
  std::string p = path_string(path);
  if (::stat(p.c_str(), &st) != 0) return false;
  return ::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool delete_file(std::string_view path) {
  return ::unlink(path_string(path).c_str()) == 0;
}

File File::create_new(std::string_view path) {
  std::string p = path_string(path);
  if (p.empty()) throw IoError(IO_FILE_NOT_FOUND);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail_with_errno();  // EEXIST: IO_FILE_EXISTS
  return File(fd);
}

void File::flush_to_disk() {
  if (handle_ < 0) throw IoError(6);
  if (::fsync(static_cast<int>(handle_)) != 0) fail_with_errno();
}

std::optional<std::uint64_t> free_space(std::string_view path) {
  std::string folder = path_string(path);
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  }
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool copy_file_facts(File& from, File& to) {
  // Owner, group, times and extended attributes are not carried: the new file
  // is the user's own, as one saved by any program would be.
  struct stat st;
  if (!from.is_open() || !to.is_open() || ::fstat(static_cast<int>(from.native_handle()), &st) != 0) return false;
  return ::fchmod(static_cast<int>(to.native_handle()), st.st_mode & 07777) == 0;
}

bool carry_unix_modes(const std::vector<std::pair<std::string, std::string>>& from_to) {
  bool all = true;
  for (const auto& [from, to] : from_to) {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0 || ::chmod(to.c_str(), st.st_mode & 07777) != 0) all = false;
  }
  return all;
}

std::string final_path(File& file) {
  struct stat st;
  if (!file.is_open() || ::fstat(static_cast<int>(file.native_handle()), &st) != 0) return {};
  // A file removed from every folder has no path (the kernel's name for it
  // ends in " (deleted)").
  if (st.st_nlink == 0) return {};
  const std::string link = "/proc/self/fd/" + std::to_string(file.native_handle());
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

bool move_file(std::string_view from, std::string_view to, bool replace) {
  const std::string f = path_string(from), t = path_string(to);
  struct stat st;
  if (::lstat(f.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (replace) {
    // Windows refuses to replace a read-only file; so does this layer.
    if (::stat(t.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) return false;
    return ::rename(f.c_str(), t.c_str()) == 0;
  }
  if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a second name, then the
  // first one removed (the second name's creation is what refuses).
  if (::link(f.c_str(), t.c_str()) != 0) return false;
  return ::unlink(f.c_str()) == 0;
}

}  // namespace platform
