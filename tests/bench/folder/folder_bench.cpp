// Whole-process benchmark of a folder patch's check and apply:
//   folder-bench gen <dir>            writes orig/, mod/, touched/ and patch.pfd
//   folder-bench run <patch> <folder> checks the folder and applies the patch
//                                     as the patcher does (no backup)
// orig/ holds 10,000 small files (1 to 8 KiB, in 100 folders) and three large
// ones (64 MiB each). mod/ changes 1,000 of the small files by a few bytes,
// adds 100 and removes 100, and changes each large file in a few places (one
// gets 4 KiB inserted near its start). touched/ holds the files the patch
// writes (changed and added, as in mod/): copying it is the floor the apply
// is compared with.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/folder_compare.hpp"
#include "authoring/folder_payload_writer.hpp"
#include "patch/folder_apply.hpp"
#include "patch/folder_payload.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int SMALL_FILES = 10000;
constexpr int FOLDERS = 100;
constexpr int LARGE_FILES = 3;
constexpr std::size_t LARGE_SIZE = std::size_t{64} << 20;

// Fast pseudo-random bytes (xorshift), the same for the same seed.
Bytes noise(std::size_t n, std::uint64_t seed) {
  Bytes out(n);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out.data() + i, &x, std::min<std::size_t>(8, n - i));
  }
  return out;
}

void put(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::string small_name(int k) { return "data" + std::to_string(k % FOLDERS) + "/file" + std::to_string(k) + ".dat"; }

int gen(const fs::path& dir) {
  for (int k = 0; k < SMALL_FILES; ++k) {
    const Bytes file = noise(1024 + static_cast<std::size_t>(k * 7919) % 7168, static_cast<std::uint64_t>(k));
    put(dir / "orig" / small_name(k), file);
    if (k % 100 == 0) continue;  // removed
    Bytes changed = file;
    if (k % 10 == 1) {           // changed by a few bytes
      for (std::size_t at = 17; at < changed.size(); at += 997) changed[at] ^= 0x5A;
      put(dir / "touched" / small_name(k), changed);
    }
    put(dir / "mod" / small_name(k), changed);
  }
  for (int k = 0; k < 100; ++k) {
    const Bytes added = noise(4096, 1000000 + static_cast<std::uint64_t>(k));
    const std::string name = "added/new" + std::to_string(k) + ".dat";
    put(dir / "mod" / name, added);
    put(dir / "touched" / name, added);
  }
  for (int k = 0; k < LARGE_FILES; ++k) {
    const std::string name = "archives/pack" + std::to_string(k) + ".pak";
    const Bytes original = noise(LARGE_SIZE, 5000000 + static_cast<std::uint64_t>(k));
    Bytes modified = original;
    for (std::size_t at = 1 << 20; at < modified.size(); at += std::size_t{7} << 20) modified[at] ^= 0xFF;
    if (k == 0) {
      const Bytes inserted = noise(4096, 77);
      modified.insert(modified.begin() + 65536, inserted.begin(), inserted.end());
    }
    put(dir / "orig" / name, original);
    put(dir / "mod" / name, modified);
    put(dir / "touched" / name, modified);
  }
  const Bytes payload = authoring::write_folder_payload(
      authoring::compare_folders(dir / "orig", dir / "mod"), "data1/file1.dat");
  put(dir / "patch.pfd", payload);
  std::printf("patch.pfd: %zu bytes\n", payload.size());
  return 0;
}

int run(const std::string& patch_file, const std::string& folder) {
  std::ifstream in(patch_file, std::ios::binary);
  const Bytes payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<patch::FolderEntry> entries;
  const patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries);
  if (!outcome.ok()) {
    std::fprintf(stderr, "%s\n", patch::folder_outcome_text(outcome, entries).c_str());
    return 1;
  }
  const patch::FolderMeasure measure = patch::measure_folder(folder, entries);
  const patch::FolderApplyReport report = patch::apply_folder(folder, payload, entries, measure);
  if (report.result != patch::FolderApplyResult::done) {
    std::fprintf(stderr, "not applied: %s\n", report.reason.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "gen") return gen(args[1]);
  if (args.size() == 3 && args[0] == "run") return run(args[1], args[2]);
  std::fprintf(stderr, "usage: folder-bench gen <dir> | folder-bench run <patch> <folder>\n");
  return 2;
}
