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
#include "pe_fixture.hpp"
#include "patch/creation_date.hpp"
#include "authoring/ips_create.hpp"
#include "patch/ips_records.hpp"
#include "platform/files.hpp"
#include "temp_files.hpp"

namespace authoring_test {

// A stand-in for the patcher stub that passes make-patcher's look at it: an
// MZ header, a PE header for an x86-64 GUI program with one section that
// ends where the file ends, code-like bytes, and four zero bytes at the end.
inline Bytes fake_windows_program(std::size_t size, std::uint16_t machine = 0x8664, std::uint16_t subsystem = 2) {
  Bytes image = testfiles::fake_image(size);
  auto put16 = [&](std::size_t at, std::uint32_t v) { pe_fixture::put16(image, at, static_cast<std::uint16_t>(v)); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { pe_fixture::put32(image, at, v); };
  constexpr std::size_t pe = 0x80, optional = pe + 24, optional_size = 0xF0, table = optional + optional_size;
  constexpr std::size_t first_section = 0x200;
  image[0] = 'M';
  image[1] = 'Z';
  put32(0x3C, pe);
  image[pe] = 'P';
  image[pe + 1] = 'E';
  put16(pe + 2, 0);
  put16(pe + 4, machine);
  put16(pe + 6, 1);  // one section
  put16(pe + 20, optional_size);
  put16(optional, 0x20B);  // PE32+
  put16(optional + 68, subsystem);
  const char name[8] = {'.', 't', 'e', 'x', 't', '\x01', '\x01', '\x01'};
  std::copy(name, name + 8, image.begin() + table);
  put32(table + 16, static_cast<std::uint32_t>(size - first_section));  // size of raw data
  put32(table + 20, first_section);                                     // pointer to raw data
  return image;
}

// A stand-in stub: a Windows program's headers, bytes like code, a
// creation-date slot, four zero bytes.
inline Bytes fake_stub() {
  Bytes stub = fake_windows_program(3000);
  std::string slot = std::string(patch::DATE_SLOT_MARKER) + "11/7/2015 6:33:44  #";
  std::copy(slot.begin(), slot.end(), stub.begin() + 1000);
  return stub;
}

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
inline Bytes greedy_ips(const Bytes& o, const Bytes& m, const authoring::IpsLimits& lim = {}) {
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
