// Whole-process benchmark of the patcher's work on a 16 MiB target:
//   patch-bench gen <dir>                writes target.bin and three patchers
//   patch-bench run <program> <target>   choose-file + patch, as the commands do
// The three patch shapes: 256 records of 32 KiB; 200,000 records of 1-4 bytes
// scattered; 129 run-length records covering 8 MiB.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "patch/embedded_patch.hpp"
#include "patch/ips_records.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t TARGET_SIZE = 16u << 20;

void put_be(Bytes& out, std::uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_record(Bytes& out, std::uint32_t offset, const unsigned char* data, std::size_t size) {
  put_be(out, offset, 3);
  put_be(out, static_cast<std::uint32_t>(size), 2);
  out.insert(out.end(), data, data + size);
}

void put_run(Bytes& out, std::uint32_t offset, std::uint32_t run, unsigned char value) {
  put_be(out, offset, 3);
  put_be(out, 0, 2);
  put_be(out, run, 2);
  out.push_back(value);
}

bool write_file(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// A program file: an image-sized block ending in four zero bytes, then the patch.
Bytes program_with(const Bytes& records) {
  Bytes out(160 * 1024);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 131 + 7);
  std::fill(out.end() - 4, out.end(), 0);
  const char header[] = {'P', 'A', 'T', 'C', 'H'};
  out.insert(out.end(), header, header + 5);
  out.insert(out.end(), records.begin(), records.end());
  const char end[] = {'E', 'O', 'F'};
  out.insert(out.end(), end, end + 3);
  return out;
}

int gen(const std::string& dir) {
  std::mt19937 rng(2015);
  Bytes target(TARGET_SIZE);
  for (auto& b : target) b = static_cast<unsigned char>(rng());
  if (!write_file(dir + "/target.bin", target)) return 1;

  Bytes data(65536);
  for (auto& b : data) b = static_cast<unsigned char>(rng());

  Bytes big;  // 256 x 32 KiB, one every 64 KiB
  for (std::uint32_t i = 0; i < 256; ++i) put_record(big, i * 65536, data.data(), 32768);

  Bytes scattered;  // 200,000 records of 1-4 bytes
  std::vector<std::uint32_t> offsets(200000);
  for (auto& o : offsets) o = rng() % (TARGET_SIZE - 4);
  std::sort(offsets.begin(), offsets.end());
  for (std::uint32_t o : offsets) {
    if (o == 0x454F46) --o;
    put_record(scattered, o, data.data() + (o % 1000), 1 + rng() % 4);
  }

  Bytes runs;  // 129 runs covering 8 MiB
  std::uint32_t at = 0;
  for (int i = 0; i < 128; ++i, at += 65535) put_run(runs, at, 65535, static_cast<unsigned char>(i));
  put_run(runs, at, (8u << 20) - at, 0xEE);

  return write_file(dir + "/records-32k.exe", program_with(big)) &&
                 write_file(dir + "/scattered.exe", program_with(scattered)) &&
                 write_file(dir + "/runs-8m.exe", program_with(runs))
             ? 0
             : 1;
}

// The choose-file command's work (own file opened, find, check walk) and then
// the patch command's (find again, apply).
int run(const std::string& program, const std::string& target) {
  patch::override_program_path(program);
  try {
    platform::File self = patch::open_program_file();
    if (!self.is_open()) return 3;
    for (patch::WalkMode mode : {patch::WalkMode::check, patch::WalkMode::apply}) {
      patch::find_patch(self);
      platform::File t = platform::File::open_existing(target);
      patch::walk_records(mode, self, t);
      t.close();
    }
    self.close();
    return 0;
  } catch (const platform::IoError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "gen") == 0) return gen(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "run") == 0) return run(argv[2], argv[3]);
  std::fprintf(stderr, "usage: patch-bench gen <dir> | patch-bench run <program> <target>\n");
  return 2;
}
