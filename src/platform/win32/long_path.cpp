// Long paths for the W functions: see long_path.hpp.
#include "platform/win32/long_path.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace platform::win32 {
namespace {

constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";    // \\?\ : taken as it is
constexpr std::wstring_view DEVICE_PREFIX = L"\\\\.\\";  // \\.\ : a device (GetFullPathNameW's CON, NUL...)
constexpr std::wstring_view LONG_SHARE = L"\\\\?\\UNC\\";
constexpr std::wstring_view SHARE = L"\\\\";

bool starts_with(std::wstring_view s, std::wstring_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_drive_absolute(std::wstring_view s) {
  return s.size() >= 3 && ((s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z')) && s[1] == L':' &&
         s[2] == L'\\';
}

// `prefix` and then `rest`.
std::wstring joined(std::wstring_view prefix, std::wstring_view rest) {
  std::wstring out;
  out.reserve(prefix.size() + rest.size());
  out.append(prefix.data(), prefix.size());
  out.append(rest.data(), rest.size());
  return out;
}

// The absolute, normalised path: separators made backslashes, "." and ".."
// components resolved against the current directory and drive. Empty when the
// system cannot tell.
std::wstring full_path(const std::wstring& given) {
  DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  // The current directory may change between the two calls: the size is
  // asked again while it does not fit.
  for (int attempt = 0; attempt < 4 && size != 0; ++attempt) {
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    if (length == 0) return {};
    if (length < size) {
      full.resize(length);
      return full;
    }
    size = length;
  }
  return {};
}

}  // namespace

std::wstring system_path(std::wstring given) {
  if (given.empty() || starts_with(given, LONG_PREFIX) || starts_with(given, DEVICE_PREFIX)) return given;
  const std::wstring full = full_path(given);
  if (full.size() < LONG_PATH_LENGTH) return given;
  if (is_drive_absolute(full)) return joined(LONG_PREFIX, full);
  // \\server\share\... ; GetFullPathNameW gives "\\?\" and "\\.\" paths back
  // as they were, and those are kept.
  if (starts_with(full, SHARE) && !starts_with(full, LONG_PREFIX) && !starts_with(full, DEVICE_PREFIX)) {
    return joined(LONG_SHARE, std::wstring_view(full).substr(SHARE.size()));
  }
  return given;
}

std::wstring system_path(std::string_view utf8) { return system_path(widen(utf8)); }

std::wstring plain_path(std::wstring_view path) {
  if (starts_with(path, LONG_SHARE)) return joined(SHARE, path.substr(LONG_SHARE.size()));
  if (starts_with(path, LONG_PREFIX) && is_drive_absolute(path.substr(LONG_PREFIX.size()))) {
    return std::wstring(path.substr(LONG_PREFIX.size()));
  }
  return std::wstring(path);
}

}  // namespace platform::win32
