// What the Windows layer asks of Wine itself, for the few places where Wine's
// file system differs from Windows': whether the program runs under it, and
// its translation between Windows paths and the Unix paths behind them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// True under Wine (its ntdll exports its version; Windows' does not).
bool under_wine();

// The Unix path behind a Windows path, in UTF-16 as Wine hands a Unix
// program's arguments over (its Unix code page). None outside Wine, or when
// Wine gives the path no Unix name.
std::optional<std::wstring> unix_file_name(std::wstring_view path);

// The Windows path of a Unix path. None outside Wine, or when no drive leads
// to it.
std::optional<std::wstring> dos_file_name(const char* unix_path);

}  // namespace platform::win32
