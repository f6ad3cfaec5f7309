// Pairs of files for the creation tests: a source and the target it must
// become, made from a seed by edits of the kinds real updates make.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "authoring/bps_create.hpp"
#include "patch/bps_apply.hpp"

namespace bps_create_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes random_bytes(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Text-like bytes: words from a small vocabulary, so short repeats abound.
inline Bytes words(std::mt19937_64& rng, std::size_t n) {
  static const char* const WORDS[] = {"patch ", "source ", "target ", "copy ", "read ", "cursor ", "offset "};
  Bytes b;
  while (b.size() < n) {
    const char* w = WORDS[rng() % 7];
    while (*w && b.size() < n) b.push_back(static_cast<std::uint8_t>(*w++));
  }
  return b;
}

// Applies `patch` with the program's reader; fails the test when it refuses.
inline Bytes applied(const Bytes& patch, const Bytes& source) {
  Bytes out;
  patch::BpsOutcome o = patch::apply_bps(patch, source, out);
  EXPECT_TRUE(o.ok()) << patch::bps_error_text(o.error) << " at patch offset " << o.offset;
  return out;
}

}  // namespace bps_create_test
