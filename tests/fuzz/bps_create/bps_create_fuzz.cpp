// libFuzzer target: creating a BPS patch from a source and a target.
//
// The input describes the pair: the source's indexing step, the source's
// bytes, and a script of edits that makes the target from pieces of the
// source, literal bytes, repeats of the target so far and runs, so that
// copies of every kind have something to find. The created patch, applied by
// the program's BPS reader, must make the target byte for byte, and its
// action counts must add up to the target's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "authoring/bps_create.hpp"
#include "patch/bps_apply.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "bps_create_fuzz: %s\n", what);
  std::abort();
}

// Reads the input from the front; past its end, zeros.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool done() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::size_t number() { return std::size_t(byte()) << 8 | byte(); }
};

Bytes make_target(Input& in, const Bytes& source) {
  Bytes t;
  while (!in.done() && t.size() < (1u << 16)) {
    std::uint8_t op = in.byte();
    std::size_t n = 1 + op / 4 + (op & 0x80 ? in.byte() * 4 : 0);
    switch (op & 3) {
      case 0:  // a piece of the source
        if (!source.empty()) {
          std::size_t from = in.number() % source.size();
          for (std::size_t i = 0; i < n && from + i < source.size(); ++i) t.push_back(source[from + i]);
        }
        break;
      case 1:  // literal bytes
        for (std::size_t i = 0; i < n % 32 + 1 && !in.done(); ++i) t.push_back(in.byte());
        break;
      case 2:  // a repeat of the target so far (overlapping)
        if (!t.empty()) {
          std::size_t from = t.size() - 1 - in.number() % t.size();
          for (std::size_t i = 0; i < n; ++i) t.push_back(t[from + i]);
        }
        break;
      case 3:  // a run
        t.insert(t.end(), n, in.byte());
        break;
    }
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  authoring::BpsOptions options;
  options.match.source_step = std::uint64_t{1} << (in.byte() % 5);
  std::size_t source_size = in.number() % 4096;
  Bytes source;
  for (std::size_t i = 0; i < source_size; ++i) source.push_back(in.done() ? std::uint8_t(i * 37) : in.byte());
  Bytes target = make_target(in, source);

  Bytes patch;
  authoring::BpsCreated made = authoring::create_bps(
      source, target, [&](std::span<const std::uint8_t> b) { patch.insert(patch.end(), b.begin(), b.end()); },
      options);
  if (made.patch_size != patch.size()) finding("the reported patch size is not the patch's");
  std::uint64_t made_bytes = 0;
  for (std::uint64_t b : made.counts.bytes) made_bytes += b;
  if (made_bytes != target.size()) finding("the actions do not add up to the target");

  Bytes out;
  patch::BpsOutcome o = patch::apply_bps(patch, source, out);
  if (!o.ok()) {
    std::fprintf(stderr, "%s at %llu\n", patch::bps_error_text(o.error), (unsigned long long)o.offset);
    finding("the reader refuses the created patch");
  }
  if (out != target) finding("the patch makes another target");
  return 0;
}
