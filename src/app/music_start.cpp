// Starting the background music. The file is only read, so it is opened for
// reading only: a read-only file or medium plays like any other. A file that
// cannot be opened or read whole means no music, silently; it must not end
// the program before its window is shown.
#include "app/music_start.hpp"

#include <new>

#include "patch/stub_contract.hpp"
#include "app/info_panel.hpp"
#include "music/player.hpp"
#include "patch/embedded_patch.hpp"
#include "platform/files.hpp"
#include "platform/resources.hpp"

namespace app {

std::vector<std::uint8_t> read_music_file(const char* path) {
  std::vector<std::uint8_t> bytes;
  try {
    if (!platform::file_exists(path)) return bytes;
    platform::File file = platform::File::open_existing(path, platform::File::Access::read_only);
    // The size as the directory entry gives it, low 32 bits, as the player
    // takes a 32-bit length.
    const auto size = platform::file_size(path);
    bytes.resize(size ? static_cast<std::uint32_t>(*size) : 0);
    if (!bytes.empty()) file.read(bytes.data(), bytes.size());
    file.close();
  } catch (const platform::IoError&) {
    bytes.clear();
  } catch (const std::bad_alloc&) {
    bytes.clear();
  }
  return bytes;
}

void start_background_music() {
  const std::string path = music_file_name(patch::program_path());
  // Without the music file, the module embedded in the program plays: the
  // player reads it in place through its resource source.
  if (!platform::file_exists(path) &&
      platform::find_raw_resource(nullptr, patch::EMBEDDED_MUSIC_RESOURCE).data != nullptr) {
    music::music_play(patch::EMBEDDED_MUSIC_RESOURCE, 0, music::MUSIC_SOURCE_RESOURCE);
    return;
  }
  const std::vector<std::uint8_t> bytes = read_music_file(path.c_str());
  // An empty file hands over no block: the player only stops, and nothing plays.
  music::music_play(bytes.empty() ? nullptr : bytes.data(), bytes.size(), music::MUSIC_SOURCE_MEMORY);
  // The player has loaded all it needs: the bytes may go.
}

}  // namespace app
