// The patch's creation date as the program's information text shows it.
//
// The date lives in a fixed-width slot in the program's image, found by a
// marker: make-patcher writes the date it builds the patcher into the slot of
// the stub's copy. A stub that nobody filled shows "11/7/2015 6:33:44".
//
// Slot layout (DATE_SLOT_SIZE bytes, no zero byte and no 'P' anywhere, so the
// slot can neither be nor help form the patch signature, before or after
// filling):
//   DATE_SLOT_MARKER   16 bytes
//   the date           DATE_TEXT_WIDTH bytes, "M/D/YYYY H:MM:SS" padded with blanks
//   DATE_SLOT_END      1 byte
#pragma once

#include <cstddef>
#include <string>

namespace patch {

inline constexpr char DATE_SLOT_MARKER[] = "#CreationDate#1:";
inline constexpr std::size_t DATE_MARKER_SIZE = sizeof DATE_SLOT_MARKER - 1;
inline constexpr std::size_t DATE_TEXT_WIDTH = 19;  // "12/31/2099 23:59:59"
inline constexpr char DATE_SLOT_END = '#';
inline constexpr std::size_t DATE_SLOT_SIZE = DATE_MARKER_SIZE + DATE_TEXT_WIDTH + 1;
inline constexpr char DEFAULT_CREATION_DATE[] = "11/7/2015 6:33:44";

// "M/D/YYYY H:MM:SS", as make-patcher filled it in (trailing blanks dropped).
std::string patch_creation_date();

}  // namespace patch
