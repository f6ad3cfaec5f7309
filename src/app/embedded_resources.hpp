// The raw-data resources through which an author's information text and
// music travel inside the program itself (make-patcher puts them there). A
// companion file, where present, wins over them.
#pragma once

namespace app {

inline constexpr char EMBEDDED_TEXT_RESOURCE[] = "INFO_TEXT";  // same decoding as the .txt file
inline constexpr char EMBEDDED_MUSIC_RESOURCE[] = "MUSIC";     // an XM module

}  // namespace app
