// The BPS patch a patcher carries: it begins with its "BPS1" right after the
// image and runs to the end of the program file, or, in a signed patcher, to
// the certificate table, less the zero bytes the signing tool put before the
// table to align it.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace patch {

// The size of the BPS patch whose "BPS1" stands at `header_at` in the open
// self copy. In a signed patcher the patch is the longest one, ending up to
// seven zero bytes before the table, whose own CRC-32 holds (a patch may end
// in a zero byte itself); when none holds, the patch is taken up to the table
// and its check refuses it.
std::uint64_t bps_payload_size(platform::File& self_copy, std::uint64_t header_at);

}  // namespace patch
