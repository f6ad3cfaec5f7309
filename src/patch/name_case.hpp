// The upper case under which Windows compares the names in a folder. NTFS
// upcases each UTF-16 code unit through a table of Unicode's simple uppercase
// mapping (one unit to one unit: ß stays ß, a character beyond the BMP stays
// as it is), so "Ґрунт.dat" and "ґрунт.dat" name one file there, and so do
// "Ａ" and "ａ", while the Kelvin sign and "K" name two. The table is
// generated from UnicodeData.txt by scripts/make-case-table.py.
#pragma once

namespace patch {

// The upper case of code point `c` as Windows compares names: its simple
// uppercase mapping when that is a BMP character, else `c` itself.
char32_t name_upcase(char32_t c);

}  // namespace patch
