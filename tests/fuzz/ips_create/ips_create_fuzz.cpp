// libFuzzer target: creating a patch from an original and a modified file.
//
// The input describes the pair: limits shrunk so the format's traps (the
// largest record, the offset that reads as "EOF", the offset three bytes can
// hold) are reached with small files, an original, and edits that make the
// modified file from it (runs, scattered bytes, growth). The created patch,
// read the way the patcher reads records, must turn the original into the
// modified file byte for byte; no record may start at the end-marker offset;
// the creator refuses exactly the pairs no patch can express; and for small
// pairs the patch is as small as trying every two-layer patch finds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "least_patch.hpp"
#include "authoring/ips_create.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "ips_create_fuzz: %s\n", what);
  std::abort();
}

// Applies the records one byte at a time, as the patcher does; offsets that
// equal the end marker end the patch.
Bytes apply(const Bytes& ips, Bytes target, const authoring::IpsLimits& limits) {
  std::size_t at = 5;
  auto need = [&](std::size_t n) {
    if (ips.size() - at < n) finding("the created patch is cut short");
  };
  for (;;) {
    need(3);
    std::uint64_t offset = std::uint64_t(ips[at]) << 16 | std::uint64_t(ips[at + 1]) << 8 | ips[at + 2];
    at += 3;
    if (offset == 0x454F46) break;
    if (offset == limits.end_marker) finding("a record starts at the end-marker offset");
    need(2);
    std::size_t size = std::size_t(ips[at]) << 8 | ips[at + 1];
    at += 2;
    if (size > limits.max_record) finding("a record is larger than the limit");
    if (size > 0) {
      need(size);
      if (target.size() < offset + size) target.resize(offset + size);
      for (std::size_t i = 0; i < size; ++i) target[offset + i] = ips[at + i];
      at += size;
    } else {
      need(3);
      std::size_t run = std::size_t(ips[at]) << 8 | ips[at + 1];
      std::uint8_t value = ips[at + 2];
      at += 3;
      if (run > limits.max_record) finding("a run is longer than the limit");
      if (target.size() < offset + run) target.resize(offset + run);
      for (std::size_t i = 0; i < run; ++i) target[offset + i] = value;
    }
  }
  if (at != ips.size()) finding("bytes after the end marker");
  return target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  authoring::IpsLimits limits;
  limits.max_record = 2 + data[0] % 40;
  limits.end_marker = 1 + data[1] % 63;  // as in the format, never offset 0
  limits.offset_limit = 64 + data[2] % 200;
  std::size_t original_size = data[3] % 160;
  data += 4;
  size -= 4;

  Bytes original(original_size);
  for (std::size_t i = 0; i < original_size; ++i) original[i] = i < size ? data[i] : std::uint8_t(i * 7);
  std::size_t used = original_size < size ? original_size : size;
  data += used;
  size -= used;

  // Edits, three bytes each: where, how, what.
  Bytes modified = original;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    std::size_t where = data[i];
    std::uint8_t how = data[i + 1], what = data[i + 2];
    std::size_t len = 1 + how % 24;
    switch (how >> 6) {
      case 0:  // one byte
        if (where >= modified.size()) modified.resize(where + 1);
        modified[where] = what;
        break;
      case 1:  // a run
        if (where + len > modified.size()) modified.resize(where + len);
        for (std::size_t k = 0; k < len; ++k) modified[where + k] = what;
        break;
      case 2:  // changing bytes
        if (where + len > modified.size()) modified.resize(where + len);
        for (std::size_t k = 0; k < len; ++k) modified[where + k] = std::uint8_t(what + 13 * k);
        break;
      default:  // growth at the end
        modified.resize(modified.size() + len, what);
        break;
    }
  }

  // What no patch can express: a shorter file, or a difference at or past
  // the offset limit.
  bool expressible = true;
  for (std::size_t i = 0; i < modified.size(); ++i) {
    bool differs = i >= original.size() || original[i] != modified[i];
    if (differs && i >= limits.offset_limit) expressible = false;
  }
  if (modified.size() < original.size()) expressible = false;

  authoring::CreatedIps created;
  try {
    created = authoring::create_ips(original, modified, limits);
  } catch (const authoring::IpsCreateError&) {
    if (expressible) finding("refused a pair a patch can express");
    return 0;
  }
  if (!expressible) finding("made a patch for a pair no patch can express");
  if (apply(created.ips, original, limits) != modified) finding("the patch does not make the modified file");
  // Small pairs: the patch is the least in two layers, found by trying every
  // record.
  if (modified.size() <= 48 &&
      created.ips.size() != authoring_test::least_layered_patch_size(original, modified, limits)) {
    finding("the patch is not the least in two layers");
  }
  return 0;
}
