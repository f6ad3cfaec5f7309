// UTF-8, the program's text encoding everywhere inside, and its conversion to
// and from the UTF-16 code units that Windows resources and APIs hold. One
// converter for every part that needs one (the program's Win32 layer keeps
// its own wide-string pair, win32/wide.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Appends code point `c` (at most U+10FFFF) to `out` as UTF-8.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One character of UTF-8: its code point and how many bytes it takes.
struct Utf8Character {
  char32_t c = 0;
  std::size_t length = 0;  // 0: no well-formed character starts here
};

// The character at `at` of `utf8`: well-formed means no overlong form, no
// surrogate, nothing past U+10FFFF and no sequence cut short.
inline Utf8Character utf8_character_at(std::string_view utf8, std::size_t at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  const std::size_t length = lead < 0x80                     ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || utf8.size() - at < length) return {};
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(utf8[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    c = (c << 6) | (next & 0x3F);
  }
  static constexpr char32_t LEAST[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < LEAST[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {};
  return {c, length};
}

// Calls `each` with every character of `utf8`; false (after the characters
// before it) at the first byte that starts no well-formed character.
template <typename Each>
bool for_each_character(std::string_view utf8, Each each) {
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Character ch = utf8_character_at(utf8, at);
    if (ch.length == 0) return false;
    each(ch.c);
    at += ch.length;
  }
  return true;
}

// UTF-8 as UTF-16 code units, characters beyond U+FFFF as surrogate pairs; a
// byte that starts no well-formed character becomes U+FFFD.
inline std::u16string utf16_units(std::string_view utf8) {
  std::u16string units;
  for (std::size_t at = 0; at < utf8.size();) {
    Utf8Character ch = utf8_character_at(utf8, at);
    if (ch.length == 0) ch = {0xFFFD, 1};
    at += ch.length;
    if (ch.c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((ch.c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((ch.c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(ch.c));
    }
  }
  return units;
}

// UTF-16 code units as UTF-8; a lone surrogate becomes U+FFFD.
inline std::string utf8_of_units(std::u16string_view units) {
  std::string out;
  for (std::size_t k = 0; k < units.size(); ++k) {
    char32_t c = units[k];
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++k] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace platform
