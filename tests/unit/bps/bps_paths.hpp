// Every way the reader can be driven, for tests that must give one outcome
// whatever the way: in memory; from file to file with the usual buffers;
// with buffers of a few bytes, so that every flush, the history and the
// read-back from the output file are crossed; and with the patch read from
// a range in the middle of a bigger file through a window of 16 bytes.
#pragma once

#include <string>
#include <vector>

#include "../temp_dir.hpp"
#include "bps_builder.hpp"
#include "patch/bps_apply.hpp"

namespace bpstest {

struct Applied {
  patch::BpsOutcome outcome;
  Bytes output;
  int io_error = 0;  // the IoError's number, when one came

  bool operator==(const Applied&) const = default;
};

enum class Path { memory, files, small_buffers, patch_in_file };
inline const char* path_name(Path p) {
  switch (p) {
    case Path::memory: return "memory";
    case Path::files: return "files";
    case Path::small_buffers: return "small buffers";
    case Path::patch_in_file: return "patch in a file";
  }
  return "?";
}
inline constexpr Path ALL_PATHS[] = {Path::memory, Path::files, Path::small_buffers, Path::patch_in_file};

inline const patch::BpsBuffers SMALL_BUFFERS{7, 3, 16};

inline Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Applied apply_by(Path path, const Bytes& patch_bytes, const Bytes& source,
                        const patch::BpsProgress& progress = {}, const patch::BpsBuffers& small = SMALL_BUFFERS) {
  Applied r;
  if (path == Path::memory) {
    r.outcome = patch::apply_bps(patch_bytes, source, r.output);
    return r;
  }
  testfiles::TempDir dir("bps-test");
  Bytes held = patch_bytes;
  const std::uint64_t held_at = path == Path::patch_in_file ? 5 : 0;
  if (path == Path::patch_in_file) {
    held.insert(held.begin(), {'j', 'u', 'n', 'k', '!'});
    held.insert(held.end(), {'m', 'o', 'r', 'e'});
  }
  const std::string p = dir.file("patch.bps", held);
  const std::string s = dir.file("source.bin", source);
  const std::string o = dir.file("output.bin", Bytes{});
  try {
    platform::File pf = platform::File::open_existing(p, platform::File::Access::read_only);
    platform::File sf = platform::File::open_existing(s, platform::File::Access::read_only);
    platform::File of = platform::File::open_existing(o);
    patch::BpsPatchBytes in_file(pf, held_at, patch_bytes.size());
    patch::BpsPatchBytes in_memory(patch_bytes);
    const bool is_small = path == Path::small_buffers || path == Path::patch_in_file;
    r.outcome = patch::apply_bps(path == Path::patch_in_file ? in_file : in_memory, sf, of, progress,
                                 is_small ? small : patch::BpsBuffers{});
  } catch (const platform::IoError& e) {
    r.io_error = e.code();
  }
  r.output = read_all(o);
  return r;
}

}  // namespace bpstest
