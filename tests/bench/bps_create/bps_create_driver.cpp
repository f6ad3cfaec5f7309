// The benchmark's driver for BPS creation (the tools' command line is not
// hooked up yet):
//   bps-create-bench <source> <target> <patch> [--step N]
// Writes the patch and prints its size and action counts on stdout; progress
// goes to stderr when it is a terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "authoring/bps_create.hpp"

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--step") == 0)) {
    std::fprintf(stderr, "usage: bps-create-bench <source> <target> <patch> [--step N]\n");
    return 2;
  }
  authoring::BpsOptions options;
  if (argc == 6) options.match.source_step = std::strtoull(argv[5], nullptr, 10);
  FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  bool terminal = isatty(2);
  try {
    authoring::BpsCreated made = authoring::create_bps_from_files(
        argv[1], argv[2],
        [&](std::span<const std::uint8_t> bytes) {
          if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) throw std::runtime_error("write failed");
        },
        options,
        [&](std::uint64_t done, std::uint64_t total) {
          if (terminal) std::fprintf(stderr, "\r%3u%%", total ? unsigned(done * 100 / total) : 100u);
        });
    if (std::fclose(out) != 0) throw std::runtime_error("write failed");
    if (terminal) std::fprintf(stderr, "\n");
    using authoring::BpsAction;
    std::printf("patch %llu bytes\n", (unsigned long long)made.patch_size);
    static const char* const NAMES[4] = {"source read", "target read", "source copy", "target copy"};
    for (unsigned kind = 0; kind < 4; ++kind)
      std::printf("%s: %llu actions, %llu bytes\n", NAMES[kind],
                  (unsigned long long)made.counts.count(BpsAction(kind)),
                  (unsigned long long)made.counts.length(BpsAction(kind)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bps-create-bench: %s\n", e.what());
    std::remove(argv[3]);
    return 1;
  }
  return 0;
}
