// The background music: at the end of start-up the music file, the program
// name followed by ".xm" in the current directory, is read whole and handed
// to the player, which loops it until the process ends.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

// The music file's bytes: empty when there is no such file, when it is
// empty, or when it cannot be opened or read whole (a locked file, a file
// shorter than its directory entry). Never throws: without music the
// program goes on.
std::vector<std::uint8_t> read_music_file(const char* path);

// Starts the music when the file exists, else the module embedded in the
// program when it holds one; the player's result is ignored and nothing is
// reported.
void start_background_music();

}  // namespace app
