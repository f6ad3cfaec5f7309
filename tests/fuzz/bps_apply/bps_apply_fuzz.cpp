// libFuzzer target: the BPS reader on arbitrary patches.
//
// The input is a patch, read exactly as it is, or, when it begins with the
// byte 0xB5 followed by a flags byte, a patch whose CRC-32s the target fills
// in, so that the fuzzer gets past the patch's own check and into the
// actions and on to a successful apply:
//   flag 1: the patch CRC-32 is made to match
//   flag 2: the target CRC-32 is made the model's result's (then flag 1)
//   flag 4: the source is one byte longer than the header says
//   flag 8: apply from file to file too (on /dev/shm, buffers of a few bytes)
//
// The source holds header-source-size bytes of a fixed pattern (at most
// SOURCE_CAP; a larger size gives a source of 16 bytes, which the apply
// refuses). The model below reads the patch one byte at a time, as the
// format is described, writes the target one byte at a time and checks each
// bound where the byte needs it. Its outcome (defect and patch offset) and
// its output must be ours: check_bps, apply in memory and apply from file.
// (Its CRC-32s are the program's crc32 over whole blocks, which has tests of
// its own.)
// AddressSanitizer watches that nothing is read outside the patch, which is
// held in a buffer of exactly its size.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "patch/bps_apply.hpp"
#include "patch/bps_check.hpp"
#include "patch/crc32.hpp"

namespace {

using patch::BpsError;
using Bytes = std::vector<std::uint8_t>;
using u128 = unsigned __int128;

constexpr std::uint64_t SOURCE_CAP = 4096;
constexpr std::uint64_t TARGET_CAP = 1 << 20;  // the model writes targets up to this size
constexpr std::uint64_t FILE_TARGET_CAP = 1 << 16;  // the file apply writes a few bytes a call
constexpr std::uint8_t FILL_IN = 0xB5;

[[noreturn]] void finding(const char* what, int model, std::uint64_t model_at, int ours, std::uint64_t ours_at) {
  std::fprintf(stderr, "bps_apply_fuzz: %s: model %d at %llu, ours %d at %llu\n", what, model,
               static_cast<unsigned long long>(model_at), ours, static_cast<unsigned long long>(ours_at));
  std::abort();
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

struct Model {
  BpsError error = BpsError::none;
  std::uint64_t at = 0;
  bool walked = false;          // header, CRC and actions read without a defect
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  Bytes output;                 // the target as far as it was written
};

// The format read one byte at a time.
class ModelReader {
 public:
  ModelReader(const Bytes& patch, const Bytes& source, bool write) : p_(patch), source_(source), write_(write) {}

  Model run() {
    const std::uint64_t n = p_.size();
    if (n < 4) return fail(BpsError::too_short, 0);
    if (!(p_[0] == 'B' && p_[1] == 'P' && p_[2] == 'S' && p_[3] == '1')) return fail(BpsError::not_bps, 0);
    if (n < 19) return fail(BpsError::too_short, 0);
    end_ = n - 12;
    pos_ = 4;
    std::uint64_t metadata_size = 0, metadata_at = 0;
    if (!number(m_.source_size) || !number(m_.target_size)) return m_;
    metadata_at = pos_;
    if (!number(metadata_size)) return m_;
    for (std::uint64_t i = 0; i < metadata_size; ++i) {
      if (pos_ >= end_) return fail(BpsError::metadata_cut, metadata_at);
      ++pos_;
    }
    if (patch::crc32(0, p_.data(), n - 4) != le32(&p_[n - 4])) return fail(BpsError::patch_crc, n - 4);
    if (write_ && m_.target_size > TARGET_CAP) write_ = false;

    while (pos_ < end_) {
      if (!action()) return m_;
    }
    if (out_ != m_.target_size) return fail(BpsError::target_incomplete, end_);
    m_.walked = true;
    if (source_.size() != m_.source_size) return fail(BpsError::source_size, 4);
    if (write_) {
      if (patch::crc32(0, m_.output.data(), m_.output.size()) != le32(&p_[n - 8])) return fail(BpsError::target_crc, n - 8);
    }
    return m_;
  }

 private:
  Model fail(BpsError e, std::uint64_t at) {
    m_.error = e;
    m_.at = at;
    return m_;
  }

  // Start 0, shift 1; add (x & 0x7F) * shift; a set top bit ends; else
  // shift <<= 7 and add shift.
  bool number(std::uint64_t& value) {
    const std::uint64_t start = pos_;
    u128 v = 0, shift = 1;
    for (;;) {
      if (pos_ >= end_) {
        fail(BpsError::number_cut, start);
        return false;
      }
      const std::uint8_t x = p_[pos_++];
      v += (x & 0x7F) * shift;
      if (v >> 64) break;
      if (x & 0x80) {
        value = static_cast<std::uint64_t>(v);
        return true;
      }
      shift <<= 7;
      v += shift;
      if (v >> 64) break;
    }
    fail(BpsError::number_too_large, start);
    return false;
  }

  bool action() {
    const std::uint64_t start = pos_;
    std::uint64_t n = 0;
    if (!number(n)) return false;
    const unsigned kind = n & 3;
    const std::uint64_t length = (n >> 2) + 1;
    if (static_cast<u128>(out_) + length > m_.target_size) return fail_action(BpsError::action_past_target, start);
    // A target too big to go byte by byte here: each loop below fails at its
    // first byte past a bound, or not at all, and that is worked out at once.
    const bool bytewise = m_.target_size <= TARGET_CAP;
    if (kind == 0 && !bytewise) {
      if (static_cast<u128>(out_) + length > m_.source_size) return fail_action(BpsError::source_read_past_source, start);
      out_ += length;
    } else if (kind == 1 && !bytewise) {
      if (static_cast<u128>(pos_) + length > end_) return fail_action(BpsError::target_read_cut, start);
      pos_ += length;
      out_ += length;
    } else if (kind == 0) {
      for (std::uint64_t i = 0; i < length; ++i) {
        if (out_ >= m_.source_size) return fail_action(BpsError::source_read_past_source, start);
        emit(out_ < source_.size() ? source_[out_] : 0);
      }
    } else if (kind == 1) {
      for (std::uint64_t i = 0; i < length; ++i) {
        if (pos_ >= end_) return fail_action(BpsError::target_read_cut, start);
        emit(p_[pos_++]);
      }
    } else {
      std::uint64_t d = 0;
      if (!number(d)) return false;
      const bool src = kind == 2;
      __int128 moved = static_cast<__int128>(src ? source_cursor_ : target_cursor_) +
                       ((d & 1) ? -static_cast<__int128>(d >> 1) : static_cast<__int128>(d >> 1));
      const __int128 limit = src ? static_cast<__int128>(m_.source_size) : static_cast<__int128>(out_) - 1;
      if (moved < 0 || moved > limit) {
        return fail_action(src ? BpsError::source_cursor_out_of_range : BpsError::target_cursor_out_of_range, start);
      }
      std::uint64_t cursor = static_cast<std::uint64_t>(moved);
      if (!bytewise) {
        if (src && static_cast<u128>(cursor) + length > m_.source_size) {
          return fail_action(BpsError::source_copy_past_source, start);
        }
        out_ += length;
        cursor += length;
      }
      for (std::uint64_t i = 0; bytewise && i < length; ++i, ++cursor) {
        if (src) {
          if (cursor >= m_.source_size) return fail_action(BpsError::source_copy_past_source, start);
          emit(cursor < source_.size() ? source_[cursor] : 0);
        } else {
          emit(write_ ? m_.output[cursor] : 0);  // cursor < out_: written already
        }
      }
      (src ? source_cursor_ : target_cursor_) = cursor;
    }
    return true;
  }

  bool fail_action(BpsError e, std::uint64_t at) {
    fail(e, at);
    return false;
  }

  void emit(std::uint8_t b) {
    if (write_) m_.output.push_back(b);
    ++out_;
  }

  const Bytes& p_;
  const Bytes& source_;
  bool write_;
  Model m_;
  std::uint64_t pos_ = 0, end_ = 0, out_ = 0, source_cursor_ = 0, target_cursor_ = 0;
};

Bytes source_for(const Bytes& patch_bytes, bool longer) {
  patch::BpsHeader h;
  std::uint64_t size = 16;
  if (patch::read_bps_header(patch::BpsPatchBytes(patch_bytes), h).ok() && h.source_size <= SOURCE_CAP) {
    size = h.source_size;
  }
  Bytes s(size + (longer ? 1 : 0));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 131 + 7 + (i >> 8));
  return s;
}

void expect_same(const char* what, const Model& m, const patch::BpsOutcome& o) {
  if (m.error != o.error || m.at != o.offset) {
    finding(what, static_cast<int>(m.error), m.at, static_cast<int>(o.error), o.offset);
  }
}

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The files of the file-to-file apply, in a folder of this process's own.
std::string work_dir, patch_file, source_file, output_file;

void remove_work_dir() {
  unlink(patch_file.c_str());
  unlink(source_file.c_str());
  unlink(output_file.c_str());
  rmdir(work_dir.c_str());
}

// From file to file, with the patch in a file too, through buffers of a few bytes.
patch::BpsOutcome apply_files(const Bytes& patch_bytes, const Bytes& source, Bytes& output) {
  const std::string& p = patch_file;
  const std::string& s = source_file;
  const std::string& o = output_file;
  write_all(p, patch_bytes);
  write_all(s, source);
  write_all(o, {});
  patch::BpsOutcome outcome;
  {
    platform::File pf = platform::File::open_existing(p, platform::File::Access::read_only);
    platform::File sf = platform::File::open_existing(s, platform::File::Access::read_only);
    platform::File of = platform::File::open_existing(o);
    outcome = patch::apply_bps(patch::BpsPatchBytes(pf, 0, patch_bytes.size()), sf, of, {}, {5, 2, 16});
  }
  output = read_all(o);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  work_dir = std::string(base) + "/bps_apply_fuzz." + std::to_string(getpid());
  mkdir(work_dir.c_str(), 0700);
  patch_file = work_dir + "/patch.bps";
  source_file = work_dir + "/source.bin";
  output_file = work_dir + "/output.bin";
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned flags = 0;
  Bytes patch_bytes;
  if (size >= 2 && data[0] == FILL_IN) {
    flags = data[1];
    patch_bytes.assign(data + 2, data + size);
  } else {
    patch_bytes.assign(data, data + size);
  }
  const Bytes source = source_for(patch_bytes, flags & 4);
  if ((flags & 3) && patch_bytes.size() >= 19) {
    const std::size_t n = patch_bytes.size();
    auto seal = [&] { put_le32(&patch_bytes[n - 4], patch::crc32(0, patch_bytes.data(), n - 4)); };
    seal();
    if (flags & 2) {
      Model m = ModelReader(patch_bytes, source, true).run();
      put_le32(&patch_bytes[n - 8], patch::crc32(0, m.output.data(), m.output.size()));
      seal();
    }
  }

  // The patch in a buffer of exactly its size, so a read past it is seen.
  std::unique_ptr<std::uint8_t[]> held(new std::uint8_t[patch_bytes.empty() ? 1 : patch_bytes.size()]);
  if (!patch_bytes.empty()) std::memcpy(held.get(), patch_bytes.data(), patch_bytes.size());
  const std::span<const std::uint8_t> exact(held.get(), patch_bytes.size());

  Model walk = ModelReader(patch_bytes, source, false).run();
  patch::BpsSummary s = patch::check_bps(patch::BpsPatchBytes(exact));
  if (walk.walked) {
    if (!s.ok()) finding("check_bps refuses a patch the model reads", 0, 0, static_cast<int>(s.outcome.error), s.outcome.offset);
  } else {
    expect_same("check_bps", walk, s.outcome);
  }
  if (walk.walked && walk.target_size > TARGET_CAP) return 0;  // valid, but too big to write here

  Model m = ModelReader(patch_bytes, source, true).run();
  Bytes output;
  expect_same("apply in memory", m, patch::apply_bps(exact, source, output));
  const Bytes& wanted = m.walked && m.error != BpsError::source_size ? m.output : Bytes{};
  if (output != wanted) finding("apply in memory: another output", 0, 0, 0, 0);
  if ((flags & 8) && m.target_size <= FILE_TARGET_CAP) {
    Bytes from_files;
    expect_same("apply from file to file", m, apply_files(patch_bytes, source, from_files));
    if (from_files != wanted) finding("apply from file to file: another output", 0, 0, 0, 0);
  }
  return 0;
}
