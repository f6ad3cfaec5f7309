// The benchmark's driver for BPS creation (the tools' command line is not
// hooked up yet):
//   bps-create-bench <source> <target> <patch> [--step N]
//   bps-create-bench --verify <source> <target> <patch>
// The first writes the patch and prints its size and action counts on stdout;
// progress goes to stderr when it is a terminal. The second applies the patch
// with the program's BPS reader (in memory, so not in the timed run) and
// exits 0 when it makes the target.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "authoring/bps_create.hpp"
#include "patch/bps_apply.hpp"
#include "platform/mapped_file.hpp"

namespace {

int verify(const char* source_path, const char* target_path, const char* patch_path) {
  platform::MappedFile source = platform::MappedFile::open(source_path);
  platform::MappedFile target = platform::MappedFile::open(target_path);
  platform::MappedFile patch = platform::MappedFile::open(patch_path);
  std::vector<std::uint8_t> out;
  patch::BpsOutcome o = patch::apply_bps(patch.bytes(), source.bytes(), out);
  if (!o.ok()) {
    std::fprintf(stderr, "%s: %s at offset %llu\n", patch_path, patch::bps_error_text(o.error),
                 (unsigned long long)o.offset);
    return 1;
  }
  auto t = target.bytes();
  bool same = out.size() == t.size() && std::equal(out.begin(), out.end(), t.begin());
  std::printf("%s: %s\n", patch_path, same ? "makes the target" : "makes ANOTHER target");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--verify") == 0) {
    try {
      return verify(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bps-create-bench: %s\n", e.what());
      return 1;
    }
  }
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
          return true;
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
