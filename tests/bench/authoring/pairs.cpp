// Writes the 16 MiB file pairs for the patch-creation benchmark:
//   authoring-bench-pairs <dir>
// original.bin and one modified file per shape, the shapes of the patcher's
// own benchmark: records-32k.bin (256 stretches of 32 KiB), scattered.bin
// (200,000 changes of 1-4 bytes), runs-8m.bin (129 runs covering 8 MiB).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t SIZE = 16u << 20;

bool write_file(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: authoring-bench-pairs <dir>\n");
    return 2;
  }
  std::string dir = argv[1];
  std::mt19937 rng(2015);
  Bytes original(SIZE);
  for (auto& b : original) b = static_cast<unsigned char>(rng());

  Bytes big = original;  // 256 x 32 KiB, one every 64 KiB
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t k = 0; k < 32768; ++k) big[i * 65536 + k] = static_cast<unsigned char>(rng());
  }
  Bytes scattered = original;  // 200,000 changes of 1-4 bytes
  for (int i = 0; i < 200000; ++i) {
    std::size_t at = rng() % (SIZE - 4), n = 1 + rng() % 4;
    for (std::size_t k = 0; k < n; ++k) scattered[at + k] ^= static_cast<unsigned char>(1 + rng() % 255);
  }
  Bytes runs = original;  // 128 runs of 65535 and one more up to 8 MiB
  std::size_t at = 0;
  for (int i = 0; i < 128; ++i, at += 65535) std::fill(runs.begin() + at, runs.begin() + at + 65535, i);
  std::fill(runs.begin() + at, runs.begin() + (8u << 20), 0xEE);

  bool ok = write_file(dir + "/original.bin", original) && write_file(dir + "/records-32k.bin", big) &&
            write_file(dir + "/scattered.bin", scattered) && write_file(dir + "/runs-8m.bin", runs);
  return ok ? 0 : 1;
}
