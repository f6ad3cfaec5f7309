// The form in which a path goes to the W functions that work on files and
// folders. Windows limits a plain path to MAX_PATH (260) characters unless the
// program declares itself long-path aware (the manifest does) *and* the
// system's LongPathsEnabled policy is on; a "\\?\" path is taken at any length
// on every system, but the system does not normalise it: no "/" separators,
// no "." or ".." components, nothing relative. So a long path is first made
// absolute and normalised by GetFullPathNameW (which itself takes any length),
// then given the prefix. A short path goes as given, exactly as before.
//
// Only the calls see these forms; what the program shows the user stays the
// path the user gave.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::win32 {

// A full path of this length or more is handed over in its long form: a
// folder's path must leave room for an 8.3 name below it (CreateDirectoryW's
// limit, the lowest of the calls').
inline constexpr std::size_t LONG_PATH_LENGTH = 260 - 12;

// `path` as the W functions should get it: "\\?\C:\..." or
// "\\?\UNC\server\share\..." when its full path is long; as given otherwise
// (also a path already in the "\\?\" or "\\.\" forms, and one whose full path
// cannot be told, which then fails in the call as it would have).
std::wstring system_path(std::wstring given);
// The same for a UTF-8 path, the program's own kind.
std::wstring system_path(std::string_view utf8);

// The plain form of a path the system gave in its long form ("\\?\C:\..." ->
// "C:\...", "\\?\UNC\server\share" -> "\\server\share"), for paths the
// program keeps or shows.
std::wstring plain_path(std::wstring_view path);

}  // namespace platform::win32
