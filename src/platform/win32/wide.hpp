// UTF-8 <-> UTF-16 for the Win32 layer. Lone surrogates in a UTF-16 name are
// carried through UTF-8 as their three-byte encoding, so every Windows file
// name survives the round trip.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace platform::win32
