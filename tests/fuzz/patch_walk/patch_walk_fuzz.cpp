// libFuzzer target: an arbitrary program file, scanned by find_patch and
// walked in check mode and then in apply mode against a target file, as the
// two commands do. The files are real files on a RAM file system (/dev/shm),
// since the file layer works on real files.
//
// Every outcome is compared with a model that reads the same bytes one at a
// time, as the patcher is described: where the scan stops, which error ends
// the walk ("End of file" or "Disk full"), where the self copy stands after
// the end marker, and the exact bytes of the target, also after a failure.
//
// The target may not grow past a file size limit (RLIMIT_FSIZE, set only
// around the apply walk): TARGET_CAP always, so that records at offsets up
// to 16 MiB cannot fill the machine, and for about one input in three a
// lower limit somewhere inside the bytes the records write, which stands in
// for a full disk. A write at or past the limit fails; the model says which
// byte that is and what the target then holds.
//
// An input that begins with "PATCH" is a bare IPS file (the shared IPS
// vectors are such files): it is appended to a small image that ends in four
// zero bytes, as the patch generator does.
//
// Three inputs in four get check data appended, as make-patcher appends it:
// a valid block, one with a bit flipped, or one cut short. After the check
// walk the engine must find the valid block exactly (and nothing where the
// block is damaged or cut), and measure the target's size and CRC-32 as a
// bit-by-bit CRC of its bytes gives them.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patch/check_block.hpp"
#include "patch/embedded_patch.hpp"
#include "patch/ips_records.hpp"
#include "platform/files.hpp"

namespace {

constexpr std::uint64_t TARGET_CAP = std::uint64_t{1} << 20;  // bytes: sixteen of the engine's 64 KiB windows
constexpr std::size_t MAX_TARGET_START = 6000;                // initial target size, at most
constexpr std::size_t MAX_LONG_TARGET_START = 300000;         // the same for one input in four

std::string work_dir;
std::string program_file;
std::string target_file;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "patch_walk_fuzz: %s\n", what);
  std::abort();
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) finding("cannot create a work file");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) finding("cannot write a work file");
  if (std::fclose(f) != 0) finding("cannot write a work file");
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) finding("cannot read a work file");
  std::uint8_t buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

void remove_work_dir() {
  unlink(program_file.c_str());
  unlink(target_file.c_str());
  rmdir(work_dir.c_str());
}

// What one walk does, read byte by byte.
struct Outcome {
  int error = 0;                 // 0, IO_END_OF_FILE or IO_DISK_FULL
  std::uint64_t end = 0;         // without error: the offset just past the end marker
  std::vector<std::uint8_t> target;
  std::uint64_t furthest = 0;    // one past the furthest byte a write was attempted at
};

constexpr std::uint64_t NO_LIMIT = ~std::uint64_t{0};  // check mode writes nothing

// The walk as the patcher is described: one read per patch byte, one write
// per target byte at the record's offset. A byte that is not in the file
// ends the walk with "End of file"; a write at or past `limit` with "Disk
// full". Bytes written before stay; a write past the end fills the gap with
// zeros (what the file system gives).
Outcome model_walk(const std::vector<std::uint8_t>& file, std::uint64_t at, bool apply,
                   std::vector<std::uint8_t> target, std::uint64_t limit) {
  Outcome o;
  auto byte = [&](unsigned& v) {
    if (at >= file.size()) return false;
    v = file[at++];
    return true;
  };
  auto put = [&](std::uint64_t pos, std::uint8_t v) {
    o.furthest = std::max(o.furthest, pos + 1);
    if (pos >= limit) return false;
    if (pos >= target.size()) target.resize(pos + 1, 0);
    target[pos] = v;
    return true;
  };
  for (;;) {
    unsigned b0, b1, b2, s0, s1;
    if (!byte(b0) || !byte(b1) || !byte(b2)) break;
    std::uint32_t offset = b0 << 16 | b1 << 8 | b2;
    if (offset == patch::IPS_END_MARKER) {
      o.end = at;
      o.target = std::move(target);
      return o;
    }
    if (!byte(s0) || !byte(s1)) break;
    std::uint32_t size = s0 << 8 | s1;
    if (size > 0) {
      for (std::uint32_t i = 0; i < size; ++i) {
        unsigned v;
        if (!byte(v)) goto end_of_file;
        if (apply && !put(std::uint64_t{offset} + i, static_cast<std::uint8_t>(v))) {
          o.error = platform::IO_DISK_FULL;
          o.target = std::move(target);
          return o;
        }
      }
    } else {
      unsigned r0, r1, v;
      if (!byte(r0) || !byte(r1) || !byte(v)) break;
      std::uint32_t run = r0 << 8 | r1;
      for (std::uint32_t i = 0; i < run; ++i) {
        if (apply && !put(std::uint64_t{offset} + i, static_cast<std::uint8_t>(v))) {
          o.error = platform::IO_DISK_FULL;
          o.target = std::move(target);
          return o;
        }
      }
    }
  }
end_of_file:
  o.error = platform::IO_END_OF_FILE;
  o.target = std::move(target);
  return o;
}

// The first offset of the signature, or -1.
// The first signature of any kind decides: an IPS one gives its offset, a
// BPS or folder payload's one (four zero bytes and "BPS1" or "PFD1") gives
// none, as no signature does. Every kind is looked for where the nine-byte
// IPS signature could stand.
std::int64_t model_find(const std::vector<std::uint8_t>& file) {
  for (std::size_t i = 0; i + patch::SIGNATURE_SIZE <= file.size(); ++i) {
    if (file[i] != 0 || file[i + 1] != 0 || file[i + 2] != 0 || file[i + 3] != 0) continue;
    const std::string_view after(reinterpret_cast<const char*>(&file[i + 4]), 5);
    if (after.starts_with("BPS1") || after.starts_with("PFD1")) return -1;
    if (after == "PATCH") return static_cast<std::int64_t>(i);
  }
  return -1;
}

std::uint64_t hash_of(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
  return h;
}

// CRC-32 as its definition reads: one bit at a time.
std::uint32_t bitwise_crc32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

enum class Tail { none, valid, damaged, cut };

// Sets the file size limit; returns the old one.
rlimit limit_file_size(std::uint64_t bytes) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit now = old;
  now.rlim_cur = std::min<rlim_t>(bytes, old.rlim_max);
  if (setrlimit(RLIMIT_FSIZE, &now) != 0) finding("cannot set the file size limit");
  return old;
}

// One walk through the engine: open both files, find the patch, walk.
// Returns the error code (0 for none) and leaves the self copy's position
// in `end`.
// In check mode it also reads the check data and measures the target, as the
// choose-file command does.
int engine_walk(patch::WalkMode mode, std::uint64_t& end, std::optional<patch::CheckData>* check_data = nullptr,
                patch::FileCheck* measured = nullptr) {
  try {
    platform::File self_copy = platform::File::open_existing(program_file);
    patch::find_patch(self_copy);
    platform::File target = platform::File::open_existing(target_file);
    patch::walk_records(mode, self_copy, target);
    end = self_copy.position();
    if (check_data) *check_data = patch::read_check_block(self_copy);
    if (measured) *measured = patch::measure_file(target);
    self_copy.close();
    target.close();
    return 0;
  } catch (const platform::IoError& e) {
    return e.code();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  work_dir = std::string(base) + "/patch_walk_fuzz." + std::to_string(getpid());
  mkdir(work_dir.c_str(), 0700);
  program_file = work_dir + "/fix.exe_backup";
  target_file = work_dir + "/target.bin";
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file;
  if (size >= 5 && std::memcmp(data, "PATCH", 5) == 0) {
    static const std::uint8_t image[] = {'M', 'Z', 0x90, 0, 3, 0, 0, 0};
    file.assign(image, image + sizeof image);
  }
  file.insert(file.end(), data, data + size);

  // The target: a recognisable pattern whose length the input decides; one
  // in four is longer than the engine's 64 KiB window, so that records move
  // the window through the file.
  const std::uint64_t h = hash_of(data, size);
  const std::size_t start_size = (h >> 40) % 4 == 0 ? static_cast<std::size_t>(h % (MAX_LONG_TARGET_START + 1))
                                                     : static_cast<std::size_t>(h % (MAX_TARGET_START + 1));
  std::vector<std::uint8_t> original(start_size);
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));

  const Tail tail = static_cast<Tail>((h >> 50) % 4);
  const patch::CheckData appended{{original.size(), bitwise_crc32(original)},
                                  {(h >> 12) % 100000, static_cast<std::uint32_t>(h >> 20)}};
  if (tail != Tail::none) {
    auto block = patch::encode_check_block(appended);
    std::vector<std::uint8_t> bytes(block.begin(), block.end());
    const std::size_t at = (h >> 24) % bytes.size();
    if (tail == Tail::damaged) bytes[at] ^= static_cast<std::uint8_t>(1u << ((h >> 33) % 8));
    if (tail == Tail::cut) bytes.erase((h >> 36) % 2 ? bytes.begin() + at : bytes.begin(), (h >> 36) % 2 ? bytes.end() : bytes.begin() + at + 1);
    file.insert(file.end(), bytes.begin(), bytes.end());
  }

  write_file(program_file, file);
  write_file(target_file, original);

  const std::int64_t found = model_find(file);
  const std::uint64_t first_record = found < 0 ? 0 : static_cast<std::uint64_t>(found) + patch::SIGNATURE_SIZE;

  // Check mode: the same reads, nothing written.
  Outcome want = found < 0 ? Outcome{platform::IO_END_OF_FILE, 0, original, 0}
                           : model_walk(file, first_record, false, original, NO_LIMIT);
  std::uint64_t end = 0;
  std::optional<patch::CheckData> check_data;
  patch::FileCheck measured;
  int got = engine_walk(patch::WalkMode::check, end, &check_data, &measured);
  if (got != want.error) finding("check mode: a different error than reading byte by byte");
  if (got == 0 && end != want.end) finding("check mode: the self copy does not stand just past the end marker");
  if (read_file(target_file) != original) finding("check mode changed the target");
  if (got == 0) {
    // A valid block is found when it lies wholly after the end marker; a
    // damaged or cut one never is, unless the bytes a cut took from the
    // front of the block are the ones the input ends with (a block cut of its
    // first "\n" after an input ending in "\n" is the whole block again).
    const bool after_marker = file.size() - want.end >= patch::CHECK_BLOCK_SIZE;
    const bool ends_in_whole_block = patch::trailing_check_block(file) == appended;
    if (tail == Tail::valid && after_marker && check_data != appended) finding("a valid check block is not read back");
    if (tail == Tail::damaged && check_data) finding("a damaged check block is taken");
    if (tail == Tail::cut && !ends_in_whole_block && check_data) finding("a cut check block is taken");
    if (check_data && (!after_marker || patch::trailing_check_block(std::span(file).subspan(
                                             static_cast<std::size_t>(want.end))) != check_data)) {
      finding("check data read from bytes that are not a block after the end marker");
    }
    if (measured.size != original.size() || measured.crc != bitwise_crc32(original)) {
      finding("the target's size or CRC-32 is measured wrong");
    }
  }
  if (found < 0) return 0;

  // Apply mode, under the cap and, for some inputs, a lower limit inside the
  // range the records write.
  std::uint64_t limit = TARGET_CAP;
  want = model_walk(file, first_record, true, original, limit);
  if (h % 3 == 0 && want.furthest > original.size()) {
    const std::uint64_t span = std::min(want.furthest, TARGET_CAP) - original.size();
    limit = original.size() + (h >> 8) % (span + 1);
    want = model_walk(file, first_record, true, original, limit);
  }
  // A write past the limit must fail with EFBIG, not raise SIGXFSZ (which
  // libFuzzer catches as a finding of its own).
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_action);
  const rlimit old = limit_file_size(limit);
  got = engine_walk(patch::WalkMode::apply, end);
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &old_action, nullptr);
  if (got != want.error) {
    std::fprintf(stderr, "apply: engine error %d, byte by byte %d (limit %llu)\n", got, want.error,
                 static_cast<unsigned long long>(limit));
    finding("apply mode: a different error than writing byte by byte");
  }
  if (got == 0 && end != want.end) finding("apply mode: the self copy does not stand just past the end marker");
  const std::vector<std::uint8_t> target = read_file(target_file);
  if (target != want.target) {
    std::size_t first = 0;
    while (first < target.size() && first < want.target.size() && target[first] == want.target[first]) ++first;
    std::fprintf(stderr, "apply: target %zu bytes, byte by byte %zu bytes, first difference at %zu (limit %llu)\n",
                 target.size(), want.target.size(), first, static_cast<unsigned long long>(limit));
    finding("apply mode: the target differs from writing byte by byte");
  }
  return 0;
}
