// Helpers for the authoring tests: applying a patch with the program's own
// walk_records on real files and a simple greedy creator as the baseline.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "least_patch.hpp"
#include "patch/ips_create.hpp"
#include "patch/ips_records.hpp"
#include "platform/files.hpp"
#include "temp_files.hpp"

namespace authoring_test {



// The patch applied to `original` in a temporary folder, as the patcher does
// after find_patch: walk_records from the first record.
inline Bytes apply_with_walk_records(const testfiles::TempDir& dir, const Bytes& original, const Bytes& ips) {
  std::string target = dir.file("target.bin", original);
  std::string patch = dir.file("patch.ips", ips);
  platform::File p = platform::File::open_existing(patch, platform::File::Access::read_only);
  p.seek(5);
  platform::File t = platform::File::open_existing(target);
  patch::walk_records(patch::WalkMode::apply, p, t);
  p.close();
  t.close();
  return testfiles::read_file(target);
}

// The baseline: cover each stretch of differences, joining stretches less than
// six bytes apart, cutting at the record limit, a run record when the whole
// stretch is one value of four bytes or more. Starts at the end-marker offset
// move one byte back.
inline Bytes greedy_ips(const Bytes& o, const Bytes& m, const patch::IpsLimits& lim = {}) {
  Bytes out = testfiles::bytes("PATCH");
  std::size_t p = 0;
  while (p < m.size()) {
    if (!needs(o, m, p)) {
      ++p;
      continue;
    }
    std::size_t s = p == lim.end_marker ? p - 1 : p;
    std::size_t e = p + 1;
    while (e < m.size() && e - s < lim.max_record) {
      if (needs(o, m, e)) {
        ++e;
        continue;
      }
      std::size_t q = e;
      while (q < m.size() && q - e < 6 && !needs(o, m, q)) ++q;
      if (q < m.size() && q - e < 6 && q + 1 - s <= lim.max_record) {
        e = q + 1;
      } else {
        break;
      }
    }
    bool one_value = std::all_of(m.begin() + s, m.begin() + e, [&](unsigned char c) { return c == m[s]; });
    std::size_t n = e - s;
    out.insert(out.end(), {static_cast<unsigned char>(s >> 16), static_cast<unsigned char>(s >> 8),
                           static_cast<unsigned char>(s)});
    if (one_value && n >= 4) {
      out.insert(out.end(), {0, 0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n), m[s]});
    } else {
      out.insert(out.end(), {static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
      out.insert(out.end(), m.begin() + s, m.begin() + e);
    }
    p = e;
  }
  out.insert(out.end(), {'E', 'O', 'F'});
  return out;
}

inline Bytes random_bytes(std::mt19937& rng, std::size_t n, int alphabet = 256) {
  Bytes b(n);
  std::uniform_int_distribution<int> d(0, alphabet - 1);
  for (auto& c : b) c = static_cast<unsigned char>(d(rng));
  return b;
}

}  // namespace authoring_test
