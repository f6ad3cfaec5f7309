// Packing the window's picture for the patcher (patch/packed_picture.hpp):
// each row filtered by the predictor that leaves it the smallest differences,
// then the rows packed as literal runs and matches found through a hash of
// their first four bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "patch/packed_picture.hpp"

namespace authoring {

// The packed form of `picture` (its sides 1 to PACKED_PICTURE_MAX_SIDE, its
// bits a bitmap's: bottom row first, rows padded to 4 bytes). unpack_picture
// gives the same bits back, padding as zeros.
std::vector<std::uint8_t> pack_picture(const patch::PictureBits& picture);

}  // namespace authoring
