// The file layer over the Win32 W functions.
#include "platform/files.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.hpp"

namespace platform {
namespace {

using win32::narrow;
using win32::widen;

int check_number(DWORD err) {
  // A full disk is a write that came up short.
  if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) return IO_DISK_FULL;
  return static_cast<int>(err);
}

[[noreturn]] void fail_with_last_error() { throw IoError(check_number(GetLastError())); }

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

File File::open_existing(std::string_view path, Access access) {
  DWORD desired = access == Access::read_write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD share = access == Access::read_held ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileW(widen(path).c_str(), desired, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail_with_last_error();
  return File(reinterpret_cast<std::intptr_t>(h));
}

File File::create_held(std::string_view path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return File(h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h));
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

bool File::is_open() const noexcept { return handle_ != -1; }

void File::seek(std::uint64_t offset) {
  if (handle_ == -1) throw IoError(ERROR_INVALID_HANDLE);
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN)) fail_with_last_error();
}

std::uint64_t File::position() {
  if (handle_ == -1) throw IoError(ERROR_INVALID_HANDLE);
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(as_handle(handle_), zero, &at, FILE_CURRENT)) fail_with_last_error();
  return static_cast<std::uint64_t>(at.QuadPart);
}

std::size_t File::read_some(void* data, std::size_t count) {
  if (handle_ == -1) throw IoError(ERROR_INVALID_HANDLE);
  auto* out = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    DWORD chunk = static_cast<DWORD>(count - done > 0x40000000 ? 0x40000000 : count - done);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), out + done, chunk, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      fail_with_last_error();
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::read(void* data, std::size_t count) {
  if (read_some(data, count) != count) throw IoError(IO_END_OF_FILE);
}

void File::write(const void* data, std::size_t count) {
  if (handle_ == -1) throw IoError(ERROR_INVALID_HANDLE);
  auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    DWORD chunk = static_cast<DWORD>(count - done > 0x40000000 ? 0x40000000 : count - done);
    DWORD put = 0;
    if (!WriteFile(as_handle(handle_), in + done, chunk, &put, nullptr)) {
      // Windows may have written part of the chunk; the bytes before the
      // failing one stay in the file, as with byte-by-byte writes.
      fail_with_last_error();
    }
    if (put == 0) throw IoError(IO_DISK_FULL);
    done += put;
  }
}

std::size_t File::read_some_at(std::uint64_t offset, void* data, std::size_t count) {
  seek(offset);
  return read_some(data, count);
}

void File::write_at(std::uint64_t offset, const void* data, std::size_t count) {
  seek(offset);
  write(data, count);
}

std::uint64_t File::size() {
  if (handle_ == -1) throw IoError(ERROR_INVALID_HANDLE);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(as_handle(handle_), &size)) fail_with_last_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

void File::close() {
  if (handle_ == -1) throw IoError(ERROR_INVALID_HANDLE);
  HANDLE h = as_handle(handle_);
  handle_ = -1;
  if (!CloseHandle(h)) fail_with_last_error();
}

std::string module_path() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::string current_directory() {
  // Any length: a current directory longer than MAX_PATH is kept whole.
  DWORD need = GetCurrentDirectoryW(0, nullptr);
  if (need == 0) return {};
  std::vector<wchar_t> buf(need + 1);
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) return {};
  return narrow(std::wstring_view(buf.data(), n));
}

bool set_current_directory(std::string_view path) {
  return SetCurrentDirectoryW(widen(path).c_str()) != 0;
}

bool file_exists(std::string_view path) {
  DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool directory_exists(std::string_view path) {
  DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> file_size(std::string_view path) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(h);
  return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

namespace {

// The volume serial number and file index of an existing file or folder.
std::optional<BY_HANDLE_FILE_INFORMATION> identity(std::string_view path) {
  HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return info;
}

}  // namespace

bool same_file(std::string_view a, std::string_view b) {
  auto ia = identity(a), ib = identity(b);
  return ia && ib && ia->dwVolumeSerialNumber == ib->dwVolumeSerialNumber &&
         ia->nFileIndexHigh == ib->nFileIndexHigh && ia->nFileIndexLow == ib->nFileIndexLow;
}

bool copy_file(std::string_view from, std::string_view to) {
  return CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE) != 0;
}

bool clear_read_only(std::string_view path) {
  std::wstring w = widen(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attrs & FILE_ATTRIBUTE_READONLY)) return true;
  return SetFileAttributesW(w.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0;
}

bool delete_file(std::string_view path) { return DeleteFileW(widen(path).c_str()) != 0; }

File File::create_new(std::string_view path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A folder of that name gives "access denied"; it exists all the same.
    if (GetLastError() == ERROR_ACCESS_DENIED && GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
      throw IoError(IO_FILE_EXISTS);
    }
    fail_with_last_error();
  }
  return File(reinterpret_cast<std::intptr_t>(h));
}

void File::flush_to_disk() {
  if (handle_ == -1) throw IoError(ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(as_handle(handle_))) fail_with_last_error();
}

bool move_file(std::string_view from, std::string_view to, bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(widen(from).c_str(), widen(to).c_str(), flags) != 0;
}

}  // namespace platform
