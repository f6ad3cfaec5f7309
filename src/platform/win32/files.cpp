// The file layer over the Win32 W functions.
#include "platform/files.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32/long_path.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/wine.hpp"

namespace platform {
namespace {

using win32::narrow;
using win32::plain_path;
using win32::system_path;
using win32::under_wine;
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
  HANDLE h =
      CreateFileW(system_path(path).c_str(), desired, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail_with_last_error();
  return File(reinterpret_cast<std::intptr_t>(h));
}

File File::create_held(std::string_view path) {
  HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    // Started through a long path, the system may name the program in its
    // long form; the program's paths are plain.
    if (n < buf.size()) return narrow(plain_path(std::wstring_view(buf.data(), n)));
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
  // As given: the current directory is the process's own state, kept plain
  // (the program only goes back to the one it started in).
  return SetCurrentDirectoryW(widen(path).c_str()) != 0;
}

bool file_exists(std::string_view path) {
  DWORD attrs = GetFileAttributesW(system_path(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool directory_exists(std::string_view path) {
  DWORD attrs = GetFileAttributesW(system_path(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> file_size(std::string_view path) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(system_path(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(h);
  return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

namespace {

// The volume serial number and file index of an existing file or folder.
std::optional<BY_HANDLE_FILE_INFORMATION> identity(std::string_view path) {
  HANDLE h = CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
  return CopyFileW(system_path(from).c_str(), system_path(to).c_str(), FALSE) != 0;
}

bool clear_read_only(std::string_view path) {
  const std::wstring w = system_path(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attrs & FILE_ATTRIBUTE_READONLY)) return true;
  return SetFileAttributesW(w.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0;
}

bool delete_file(std::string_view path) { return DeleteFileW(system_path(path).c_str()) != 0; }

File File::create_new(std::string_view path) {
  // WRITE_DAC: copy_file_facts gives the new file its target's access rules.
  HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A folder of that name gives "access denied"; it exists all the same.
    // The error is kept first: the look at the name sets another.
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
      throw IoError(IO_FILE_EXISTS);
    }
    throw IoError(check_number(error));
  }
  return File(reinterpret_cast<std::intptr_t>(h));
}

void File::flush_to_disk() {
  if (handle_ == -1) throw IoError(ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(as_handle(handle_))) fail_with_last_error();
}

std::optional<std::uint64_t> free_space(std::string_view path) {
  std::wstring folder = widen(path);
  const DWORD attributes =
      folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(win32::system_path(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const std::size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash);
  }
  folder = win32::system_path(std::move(folder));
  // The call wants a folder; a share's root must end in a backslash.
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

namespace {

// The attributes a replaced file keeps. Read-only is not among them: the
// program refuses a read-only target before it writes anything, and the new
// file must stay writable until it has taken the target's place.
constexpr DWORD CARRIED_ATTRIBUTES =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool copy_attributes_and_creation_time(HANDLE from, HANDLE to) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(from, FileBasicInfo, &info, sizeof info)) return false;
  // Zero times are left as they are: the last write is the new contents'.
  info.LastAccessTime.QuadPart = 0;
  info.LastWriteTime.QuadPart = 0;
  info.ChangeTime.QuadPart = 0;
  info.FileAttributes &= CARRIED_ATTRIBUTES;
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // zero would mean "unchanged"
  return SetFileInformationByHandle(to, FileBasicInfo, &info, sizeof info) != 0;
}

// The access rules go over as they are, inherited entries and protection
// included.
bool copy_access_rules(HANDLE from, HANDLE to) {
  // Wine shows a file's Unix permission bits as rules that cannot tell an
  // executable file from another (the owner may do everything, everybody may
  // read and execute, for 0644 and 0755 alike), and rules it is given set the
  // bits: copied back, they would make the new file group-writable and
  // executable (0775), whatever the original's bits. The new file keeps the
  // bits Wine gave it (0666 less the umask).
  if (under_wine()) return true;
  DWORD need = 0;
  GetKernelObjectSecurity(from, DACL_SECURITY_INFORMATION, nullptr, 0, &need);
  if (need == 0) return false;
  std::vector<unsigned char> descriptor(need);
  if (!GetKernelObjectSecurity(from, DACL_SECURITY_INFORMATION, descriptor.data(), need, &need)) return false;
  return SetKernelObjectSecurity(to, DACL_SECURITY_INFORMATION, descriptor.data()) != 0;
}

}  // namespace

bool copy_file_facts(File& from, File& to) {
  if (!from.is_open() || !to.is_open()) return false;
  HANDLE source = as_handle(from.native_handle()), target = as_handle(to.native_handle());
  const bool attributes = copy_attributes_and_creation_time(source, target);
  const bool rules = copy_access_rules(source, target);
  return attributes && rules;
}

namespace {

// What ntdll's NtQueryObject gives for ObjectNameInformation: a counted
// string whose characters follow it in the same buffer.
struct ObjectName {
  USHORT length;  // bytes
  USHORT maximum_length;
  wchar_t* buffer;
};

// Wine's GetFinalPathNameByHandleW reads the file's name into a buffer of
// MAX_PATH characters and fails with ERROR_MORE_DATA on a longer one,
// whatever room it is given. The name it reads, NtQueryObject's, comes whole
// from a buffer of our own: links resolved, as "\??\C:\..." or
// "\??\UNC\server\share\..." (on Windows it is a device's name instead,
// which is not taken here). Empty when there is none of those.
std::wstring wine_object_name(HANDLE h) {
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<QueryObject>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryObject")));
  }();
  if (query == nullptr) return {};
  constexpr int OBJECT_NAME_INFORMATION = 1;
  // Room for the longest name a path can have (32,767 characters).
  std::vector<ULONGLONG> room((sizeof(ObjectName) + 32768 * sizeof(wchar_t)) / sizeof(ULONGLONG) + 1);
  ULONG got = 0;
  const auto bytes = static_cast<ULONG>(room.size() * sizeof(ULONGLONG));
  if (query(h, OBJECT_NAME_INFORMATION, room.data(), bytes, &got) < 0) return {};  // a failing NTSTATUS
  const auto* name = reinterpret_cast<const ObjectName*>(room.data());
  if (name->buffer == nullptr) return {};
  std::wstring_view nt(name->buffer, name->length / sizeof(wchar_t));
  constexpr std::wstring_view DOS_DEVICES = L"\\??\\";
  if (nt.substr(0, DOS_DEVICES.size()) != DOS_DEVICES) return {};
  // In the long form, which plain_path takes back to the program's.
  const std::wstring long_form = L"\\\\?\\" + std::wstring(nt.substr(DOS_DEVICES.size()));
  const std::wstring plain = plain_path(long_form);
  return plain == long_form ? std::wstring() : plain;
}

}  // namespace

std::string final_path(File& file) {
  if (!file.is_open()) return {};
  HANDLE h = as_handle(file.native_handle());
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::vector<wchar_t> buf(MAX_PATH);
  DWORD n = 0;
  for (;;) {
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), flags);
    if (n == 0) {
      if (GetLastError() == ERROR_MORE_DATA && under_wine()) return narrow(wine_object_name(h));
      return {};
    }
    if (n < buf.size()) break;
    buf.resize(n + 1);  // too small: n is the size needed, the terminating zero counted
  }
  // The system's answer is a long-path name; the program's paths are plain.
  return narrow(plain_path(std::wstring_view(buf.data(), n)));
}

bool move_file(std::string_view from, std::string_view to, bool replace) {
  const std::wstring f = system_path(from), t = system_path(to);
  if (!replace && under_wine()) {
    // Wine's rename looks for a file at the new name through links, so it
    // replaces a symbolic link that leads nowhere. A second name (a hard link)
    // is refused by anything at all at `to`; then the first name goes.
    if (CreateHardLinkW(t.c_str(), f.c_str(), nullptr)) {
      if (DeleteFileW(f.c_str())) return true;
      DeleteFileW(t.c_str());  // the file keeps the one name it had
      return false;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION) return false;
    // A volume without hard links: the rename is all there is.
  }
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(f.c_str(), t.c_str(), flags) != 0;
}

}  // namespace platform
