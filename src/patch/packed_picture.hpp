// The window's picture as the patcher carries it: packed, since a 320 x 224
// picture of 24 bits a pixel is 215 KB as a bitmap and most of the program's
// file. make-patcher packs an author's picture the same way.
//
// Layout (numbers little-endian):
//   0  magic   4  "PPK1"
//   4  width   2  pixels (1 to PACKED_PICTURE_MAX_SIDE)
//   6  height  2  pixels (1 to PACKED_PICTURE_MAX_SIDE)
//   8  the rows, packed by the sequences below
//
// Unpacked, the picture is `height` rows of 1 + 3 * width bytes, bottom row
// first as in a bitmap: a filter byte, then the row's blue, green and red
// bytes, each given as its difference from a prediction (modulo 256):
//   0 none (0)     1 the byte of the pixel before (left)
//   2 the byte of the row before (below)     3 the average of left and below
//   4 Paeth: of left, below and below-left, the one nearest left + below - below-left
// A byte with no pixel before, or in the first row, predicts from 0.
//
// The rows are packed as sequences, each: a token byte (high four bits: the
// count of literal bytes; low four bits: the match length minus 4; 15 in
// either means that more follows, in bytes that are added up to the first
// one below 255), the literal bytes, then, unless the picture is complete,
// two bytes of distance (1 to 65535 back from the end of what is unpacked)
// and the match: that many bytes copied from there, one after another (so a
// match may repeat bytes it has just made). The picture's last byte, made
// by literals or by a match, ends the data: a sequence that completes the
// picture with its literals has no distance (and its match nibble is 0).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace patch {

inline constexpr std::uint8_t PACKED_PICTURE_MAGIC[4] = {0x50, 0x50, 0x4B, 0x31};  // "PPK1"
inline constexpr std::size_t PACKED_PICTURE_HEADER_SIZE = 8;
inline constexpr unsigned PACKED_PICTURE_MAX_SIDE = 4096;
inline constexpr std::size_t PACKED_MIN_MATCH = 4;
inline constexpr std::size_t PACKED_MAX_DISTANCE = 65535;

// A picture as a bitmap's pixels: `height` rows, bottom row first, each of
// 3 * width bytes (blue, green, red) padded with zeros to a multiple of 4.
struct PictureBits {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> bits;

  std::size_t stride() const { return (3 * std::size_t{width} + 3) & ~std::size_t{3}; }
};

// True when `bytes` begins with the magic (the data may still be damaged).
bool is_packed_picture(std::span<const std::uint8_t> bytes);

// The picture packed in `bytes`, or nothing when the data is damaged in any
// way: a side of 0 or past the limit, a sequence running past the data or
// past the picture, a distance of 0 or further back than the picture's
// start, an unknown filter, bytes after the picture's end.
std::optional<PictureBits> unpack_picture(std::span<const std::uint8_t> bytes);

}  // namespace patch
