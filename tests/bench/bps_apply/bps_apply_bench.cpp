// Whole-process benchmark of the BPS apply from file to file:
//   bps-apply-bench gen <dir> <MiB>             writes source.bin, target.bin and patch.bps
//   bps-apply-bench run <patch> <source> <out> [output buffer KiB]
//                                         applies the patch as the patcher will
// The patch copies most of the source: each 4 MiB block of the target is the
// source's block (by a source read, or in every other block by a source copy
// that moves the cursor there) with its last 64 bytes changed (a target read),
// and every 64th block ends in a run of 4 KiB repeated from just before it (a
// target copy). Sizes beyond 4 GiB work too.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "patch/bps_apply.hpp"
#include "patch/crc32.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t BLOCK = std::size_t{4} << 20;
constexpr std::size_t CHANGED = 64;
constexpr std::size_t REPEATED = 4096;

void put_le32(Bytes& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// Fast pseudo-random bytes (xorshift), the same for the same offset.
void fill_block(std::uint8_t* p, std::size_t n, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(p + i, &x, std::min<std::size_t>(8, n - i));
  }
}

bool write_all(FILE* f, const void* p, std::size_t n) { return std::fwrite(p, 1, n, f) == n; }

int gen(const std::string& dir, std::uint64_t mib) {
  const std::uint64_t size = mib << 20;
  FILE* src = std::fopen((dir + "/source.bin").c_str(), "wb");
  FILE* tgt = std::fopen((dir + "/target.bin").c_str(), "wb");
  if (!src || !tgt) return 1;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[BLOCK]);
  Bytes actions;
  std::uint32_t source_crc = 0, target_crc = 0;
  std::uint64_t source_cursor = 0, target_cursor = 0;
  for (std::uint64_t at = 0, k = 0; at < size; at += BLOCK, ++k) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - at));
    fill_block(block.get(), n, k);
    source_crc = patch::crc32(source_crc, block.get(), n);
    if (!write_all(src, block.get(), n)) return 1;
    const std::size_t changed = std::min(CHANGED, n);
    const std::size_t repeated = k % 64 == 63 && n > 2 * REPEATED + changed ? REPEATED : 0;
    const std::size_t kept = n - changed - repeated;
    if (kept > 0) {
      if (k % 2 == 0) {
        patch::append_bps_number(actions, patch::bps_action_number(patch::BpsAction::source_read, kept));
      } else {
        patch::append_bps_number(actions, patch::bps_action_number(patch::BpsAction::source_copy, kept));
        patch::append_bps_number(actions, patch::bps_relative_number(source_cursor, at));
        source_cursor = at + kept;
      }
    }
    if (repeated > 0) {
      // The 4 KiB before repeat themselves (a target copy from just behind).
      std::memcpy(block.get() + kept, block.get() + kept - REPEATED, REPEATED);
      patch::append_bps_number(actions, patch::bps_action_number(patch::BpsAction::target_copy, repeated));
      patch::append_bps_number(actions, patch::bps_relative_number(target_cursor, at + kept - REPEATED));
      target_cursor = at + kept;
    }
    for (std::size_t i = n - changed; i < n; ++i) block[i] ^= 0xA5;
    patch::append_bps_number(actions, patch::bps_action_number(patch::BpsAction::target_read, changed));
    actions.insert(actions.end(), block.get() + n - changed, block.get() + n);
    target_crc = patch::crc32(target_crc, block.get(), n);
    if (!write_all(tgt, block.get(), n)) return 1;
  }
  if (std::fclose(src) != 0 || std::fclose(tgt) != 0) return 1;

  Bytes p(std::begin(patch::BPS_MAGIC), std::end(patch::BPS_MAGIC));
  patch::append_bps_number(p, size);
  patch::append_bps_number(p, size);
  patch::append_bps_number(p, 0);
  p.insert(p.end(), actions.begin(), actions.end());
  put_le32(p, source_crc);
  put_le32(p, target_crc);
  put_le32(p, patch::crc32(0, p.data(), p.size()));
  FILE* f = std::fopen((dir + "/patch.bps").c_str(), "wb");
  if (!f || !write_all(f, p.data(), p.size()) || std::fclose(f) != 0) return 1;
  return 0;
}

// The output is created empty first, as the patcher's temporary file will be.
int run(const std::string& patch_path, const std::string& source_path, const std::string& out_path,
        const patch::BpsBuffers& buffers) {
  FILE* created = std::fopen(out_path.c_str(), "wb");
  if (!created || std::fclose(created) != 0) return 1;
  platform::File pf = platform::File::open_existing(patch_path, platform::File::Access::read_only);
  Bytes patch_bytes(pf.size());
  pf.read(patch_bytes.data(), patch_bytes.size());
  platform::File sf = platform::File::open_existing(source_path, platform::File::Access::read_only);
  platform::File of = platform::File::open_existing(out_path);
  const auto start = std::chrono::steady_clock::now();
  patch::BpsOutcome o = patch::apply_bps(patch::BpsPatchBytes(patch_bytes), sf, of, {}, buffers);
  of.close();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!o.ok()) {
    std::fprintf(stderr, "bps-apply-bench: %s at patch offset %llu\n", patch::bps_error_text(o.error),
                 static_cast<unsigned long long>(o.offset));
    return 1;
  }
  std::fprintf(stderr, "applied in %.3f s\n", s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "gen") == 0) return gen(argv[2], std::stoull(argv[3]));
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "run") == 0) {
    patch::BpsBuffers buffers;
    if (argc == 6) buffers.output = std::stoull(argv[5]) << 10;
    return run(argv[2], argv[3], argv[4], buffers);
  }
  std::fprintf(stderr, "usage: bps-apply-bench gen <dir> <MiB> | bps-apply-bench run <patch> <source> <output> [output KiB]\n");
  return 2;
}
