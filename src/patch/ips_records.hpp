// Reading the IPS records of the embedded patch and writing them into the
// target file.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace patch {

inline constexpr std::uint32_t IPS_END_MARKER = 0x454F46;  // the letters "EOF"

enum class WalkMode {
  check,  // read every byte of every record and set the target's position; write nothing
  apply,  // write every record's bytes at its offset
};

// Walks the records from the self copy's position to the end marker. On
// return the self copy stands just past the marker. Errors are IoErrors from
// the file layer: "End of file" for a patch cut short, "Disk full" for a
// target that cannot take a byte. Nothing is undone: after a failure the
// target holds exactly the bytes before the failing one.
void walk_records(WalkMode mode, platform::File& self_copy, platform::File& target);

// The size the records make of a target of `target_size` bytes (a record
// past the end grows it; nothing shortens it), read from the self copy's
// position to the end marker, past which it is left.
std::uint64_t ips_result_size(platform::File& self_copy, std::uint64_t target_size);

}  // namespace patch
