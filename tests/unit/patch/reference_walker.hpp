// The record walk as the program first did it, kept as the tests' oracle: one
// file-layer call per patch byte and per target byte, nothing buffered. The
// buffered walk must match it in every observable outcome.
#pragma once

#include "patch/ips_records.hpp"
#include "platform/files.hpp"

namespace reference {

inline unsigned read_byte(platform::File& f) {
  unsigned char b;
  f.read(&b, 1);
  return b;
}

inline void walk_records(patch::WalkMode mode, platform::File& patch_file, platform::File& target) {
  for (;;) {
    unsigned b0 = read_byte(patch_file);
    unsigned b1 = read_byte(patch_file);
    unsigned b2 = read_byte(patch_file);
    unsigned offset = b0 * 65536 + b1 * 256 + b2;
    if (offset == 0x454F46) return;
    unsigned size = read_byte(patch_file) * 256;
    size += read_byte(patch_file);
    target.seek(offset);
    if (size > 0) {
      for (unsigned i = 0; i < size; ++i) {
        unsigned char b = static_cast<unsigned char>(read_byte(patch_file));
        if (mode == patch::WalkMode::apply) target.write(&b, 1);
      }
    } else {
      unsigned run = read_byte(patch_file) * 256;
      run += read_byte(patch_file);
      unsigned char value = static_cast<unsigned char>(read_byte(patch_file));
      if (mode == patch::WalkMode::apply)
        for (unsigned i = 0; i < run; ++i) target.write(&value, 1);
    }
  }
}

}  // namespace reference
