// The file layer: the few file and directory services the program uses, with
// the I/O check that turns every failure into an IoError carrying a Windows
// error number (or 100 for a short read and 101 for a short write).
//
// Paths are UTF-8 strings everywhere in the program; the Windows backend hands
// them to the W functions as UTF-16, so any file name works on any locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

inline constexpr int IO_FILE_NOT_FOUND = 2;
inline constexpr int IO_INVALID_FILENAME = 3;
inline constexpr int IO_TOO_MANY_OPEN_FILES = 4;
inline constexpr int IO_ACCESS_DENIED = 5;
inline constexpr int IO_SHARING_VIOLATION = 32;
inline constexpr int IO_END_OF_FILE = 100;  // a read came up short
inline constexpr int IO_DISK_FULL = 101;    // a write came up short

// The user-visible text of an I/O error number: "File not found", ...,
// "I/O error 32" for numbers without a text of their own.
std::string io_error_text(int code);

// What the I/O check throws. The one exception the program's code raises.
class IoError : public std::exception {
 public:
  explicit IoError(int code);
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return text_; }
  // The code address that raised the error (for the last-chance report).
  const void* address() const noexcept { return address_; }

 private:
  int code_;
  const void* address_;
  char text_[32];
};

// An open file with a unit of one byte: positions are byte offsets from the
// start. Every call runs the I/O check. The destructor closes a file still
// open (a command that fails leaves its files to it) without checking.
class File {
 public:
  enum class Access {
    read_write,  // the layer's usual mode: shared for reading and writing
    read_only,   // for files the program only reads (self copy, music)
    read_held,   // read only; while it is open nobody else may write, rename or
                 // delete the file (Windows: shared for reading alone)
  };

  // Opens an existing file; never creates one.
  static File open_existing(std::string_view path, Access access = Access::read_write);
  // Creates a file, or empties an existing one, for reading and writing; while
  // it is open others may read it but not write, rename or delete it. Not
  // open (and nothing thrown) when it cannot be created.
  static File create_held(std::string_view path);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const noexcept;
  void seek(std::uint64_t offset);
  std::uint64_t position();
  // Reads exactly `count` bytes; fewer means IoError(100). The bytes that were
  // there are in `data` even then.
  void read(void* data, std::size_t count);
  // Reads up to `count` bytes and says how many came; only real failures throw.
  std::size_t read_some(void* data, std::size_t count);
  // Writes exactly `count` bytes; fewer means IoError(101) (or the system's
  // number). The bytes before the failing one are in the file.
  void write(const void* data, std::size_t count);
  void close();

  // Positioned reads and writes: the same checks, at an absolute offset,
  // whatever the current position (which they may leave anywhere).
  std::size_t read_some_at(std::uint64_t offset, void* data, std::size_t count);
  void write_at(std::uint64_t offset, const void* data, std::size_t count);
  // The open file's current size.
  std::uint64_t size();
  // The system's handle (a descriptor on POSIX, a HANDLE on Windows), for the
  // layer's own services over an open file (mappings); -1 when closed.
  std::intptr_t native_handle() const noexcept { return handle_; }

  // For writing new contents beside a file before they take its place:
  // creates a new, empty file for reading and writing (shared for reading
  // only), whose permissions copy_file_facts may change. Never replaces
  // anything: an existing file or folder at `path` fails with IoError(80),
  // "the file exists".
  static File create_new(std::string_view path);
  // Returns once everything written is on the disk itself, not only in the
  // system's cache.
  void flush_to_disk();

 private:
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// The full path of the running program's file.
std::string module_path();
// The process's current directory; empty when it cannot be read.
std::string current_directory();
bool set_current_directory(std::string_view path);
// True when something exists at `path` and it is not a directory.
bool file_exists(std::string_view path);
// True when `path` names a directory.
bool directory_exists(std::string_view path);
// The file's size as its directory entry gives it.
std::optional<std::uint64_t> file_size(std::string_view path);
// Copies a file, replacing an existing target (the system's copy: attributes
// come along, a read-only source gives a read-only copy).
bool copy_file(std::string_view from, std::string_view to);
// Clears the read-only attribute (makes the file writable by its owner).
bool clear_read_only(std::string_view path);
bool delete_file(std::string_view path);
// True when both paths name one existing file: the same file on the same
// volume (device and inode; volume serial and file index on Windows), however
// each path spells it.
bool same_file(std::string_view a, std::string_view b);

inline constexpr int IO_FILE_EXISTS = 80;

// The bytes the current user may still write on the volume that holds
// `path`: a folder's own, or for anything else (a file, a name not yet
// taken) its folder's. None when the system cannot tell.
std::optional<std::uint64_t> free_space(std::string_view path);

// Gives the open file `to`, new contents written beside `from` to take its
// place, what the file system knew of `from`, as the system's own replacing
// of a file keeps it: on Windows the hidden, system, archive and
// not-indexed attributes, the creation time and the access rules (not under
// Wine, whose rules would set the Unix bits wrongly: carry_unix_modes carries
// those); on POSIX the permission bits.
// The contents and the last-write time stay as written. False when some fact
// could not be carried; whatever could, was.
bool copy_file_facts(File& from, File& to);

// Gives each `to` file the Unix permission bits of its `from` file (on
// POSIX st_mode & 07777), for new files that take the place of old ones. On
// Windows there is nothing to do: copy_file_facts carried the access rules.
// Under Wine, whose rules cannot tell an executable file from another and
// where no Windows call reaches the bits, the Unix system carries them: one
// shell for a few hundred pairs, waited for a few seconds at most. False
// when some pair's bits could not be carried, or it cannot be told that they
// were; the files are then as they were or carry some of the bits.
bool carry_unix_modes(const std::vector<std::pair<std::string, std::string>>& from_to);

// The path the system gives for the open file, every link on the way
// resolved (Windows: with its drive letter or as \\server\share\...). Empty
// when it cannot be told (the file closed, or no longer in any folder).
std::string final_path(File& file);

// Gives the file at `from` the name `to` (on the same volume) in one step.
// With `replace`, a file at `to` is replaced, and `to` names either the old
// or the new file at every moment; without it, anything at `to` (a file, a
// folder, a link even if it leads nowhere) is refused and stays as it was. A read-only file at `to` is not
// replaced. False on any failure, with nothing changed.
bool move_file(std::string_view from, std::string_view to, bool replace);

}  // namespace platform
