// xm-info: loads XM modules with the player's loader and prints a summary of
// each, or why it was rejected.
//   xm-info FILE...
#include <cstdio>

#include "music/module_load.hpp"
#include "music/module_summary.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xm-info FILE...\n");
    return 2;
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    music::FileSource source(argv[i]);
    music::ModuleHeap heap;
    music::SongState song{};
    music::TitleBuffer title{};
    const bool loaded = music::load_for_playing(source, heap, song, title);
    if (argc > 2) std::printf("== %s\n", argv[i]);
    if (loaded) {
      std::fputs(music::module_summary(song, title).c_str(), stdout);
      std::printf("Module heap: %zu bytes\n", heap.used());
    } else {
      std::printf("%s: rejected by the loader\n", argv[i]);
      ++failures;
    }
    heap.destroy();
  }
  return failures == 0 ? 0 : 1;
}
