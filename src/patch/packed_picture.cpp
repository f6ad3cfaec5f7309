// The packed picture read back: see packed_picture.hpp for the layout.
#include "patch/packed_picture.hpp"

#include <cstdlib>

namespace patch {
namespace {

// Reads the sequences of a packed picture, every count checked against what
// is left of the data and of the picture.
class Unpacker {
 public:
  Unpacker(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) : in_(in), out_(out) {}

  // Decodes sequences until the picture is full. In each token, the high nibble counts literals
  // copied from the input, and the low nibble plus PACKED_MIN_MATCH counts bytes repeated from
  // earlier output. Any short, oversized or leftover data returns false.
  bool run() {
    while (done_ < out_.size()) {
      std::uint8_t token = 0;
      std::size_t literals = 0, match = 0, distance = 0;
      if (!byte(token) || !count(token >> 4, literals) || !copy_literals(literals)) return false;
      // If literals alone fill the picture, the data ends there: the last token must ask for no
      // match, and no input byte may follow.
      if (done_ == out_.size()) return (token & 0x0F) == 0 && at_ == in_.size();
      std::uint8_t low = 0, high = 0;
      if (!byte(low) || !byte(high) || !count(token & 0x0F, match)) return false;
      // The distance is little-endian: low 0x34 and high 0x12 give 0x1234.
      distance = low | std::size_t{high} << 8;
      match += PACKED_MIN_MATCH;
      if (distance == 0 || distance > done_ || match > out_.size() - done_) return false;
      // Copying one byte at a time lets a match overlap its own output: distance 1 with a match of
      // 5 repeats the last byte five times.
      for (std::size_t k = 0; k < match; ++k, ++done_) out_[done_] = out_[done_ - distance];
    }
    // Reached only when a match fills the picture; any input byte left over makes it fail.
    return at_ == in_.size();
  }

 private:
  bool byte(std::uint8_t& b) {
    if (at_ == in_.size()) return false;
    b = in_[at_++];
    return true;
  }
  // A token's nibble and the bytes that extend it.
  bool count(unsigned nibble, std::size_t& n) {
    n = nibble;
    if (nibble < 15) return true;
    // A nibble of 15 goes on with added bytes until one is below 255: 15, then bytes 255 and 10,
    // gives 280.
    for (std::uint8_t more = 255; more == 255;) {
      if (!byte(more)) return false;
      n += more;
      if (n > out_.size()) return false;  // no count can exceed the picture
    }
    return true;
  }
  bool copy_literals(std::size_t n) {
    // Both checks are written as subtractions so neither can overflow.
    if (n > in_.size() - at_ || n > out_.size() - done_) return false;
    for (std::size_t k = 0; k < n; ++k) out_[done_++] = in_[at_++];
    return true;
  }

  std::span<const std::uint8_t> in_;
  std::vector<std::uint8_t>& out_;
  std::size_t at_ = 0;
  std::size_t done_ = 0;
};

// Estimates p = left + below - below_left and returns the neighbour closest to p; ties go to left
// first, then to below.
std::uint8_t paeth(int left, int below, int below_left) {
  const int p = left + below - below_left;
  const int to_left = std::abs(p - left), to_below = std::abs(p - below), to_corner = std::abs(p - below_left);
  if (to_left <= to_below && to_left <= to_corner) return static_cast<std::uint8_t>(left);
  return static_cast<std::uint8_t>(to_below <= to_corner ? below : below_left);
}

// The rows' filters undone into the bitmap's pixels.
bool unfilter(std::span<const std::uint8_t> rows, PictureBits& picture) {
  // Each packed row is one filter byte from 0 to 4, then three bytes per pixel. A byte's left
  // neighbour is the same channel of the previous pixel, and neighbours outside the bitmap count
  // as 0.
  const std::size_t row_bytes = 3 * std::size_t{picture.width};
  const std::size_t stride = picture.stride();
  for (std::size_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = rows.data() + y * (row_bytes + 1);
    const std::uint8_t filter = *in++;
    if (filter > 4) return false;
    std::uint8_t* row = picture.bits.data() + y * stride;
    // Here "below" is row y - 1, the row unfiltered just before this one.
    const std::uint8_t* below = y > 0 ? row - stride : nullptr;
    for (std::size_t x = 0; x < row_bytes; ++x) {
      const int left = x >= 3 ? row[x - 3] : 0;
      const int under = below ? below[x] : 0;
      const int corner = below && x >= 3 ? below[x - 3] : 0;
      int predicted = 0;
      switch (filter) {
        case 1: predicted = left; break;
        case 2: predicted = under; break;
        case 3: predicted = (left + under) / 2; break;
        case 4: predicted = paeth(left, under, corner); break;
        default: break;
      }
      // The sum wraps modulo 256: an input of 250 with a prediction of 10 stores 4.
      row[x] = static_cast<std::uint8_t>(in[x] + predicted);
    }
  }
  return true;
}

unsigned get16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | unsigned{b[at + 1]} << 8; }

}  // namespace

bool is_packed_picture(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == PACKED_PICTURE_MAGIC[0] && bytes[1] == PACKED_PICTURE_MAGIC[1] &&
         bytes[2] == PACKED_PICTURE_MAGIC[2] && bytes[3] == PACKED_PICTURE_MAGIC[3];
}

std::optional<PictureBits> unpack_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < PACKED_PICTURE_HEADER_SIZE || !is_packed_picture(bytes)) return std::nullopt;
  PictureBits picture;
  picture.width = get16(bytes, 4);
  picture.height = get16(bytes, 6);
  if (picture.width == 0 || picture.height == 0 || picture.width > PACKED_PICTURE_MAX_SIDE ||
      picture.height > PACKED_PICTURE_MAX_SIDE) {
    return std::nullopt;
  }
  // Sized to exactly height rows of 1 + 3 * width bytes. Since run accepts only data that fills
  // every byte, unfilter can index rows by this layout.
  std::vector<std::uint8_t> rows(std::size_t{picture.height} * (1 + 3 * std::size_t{picture.width}));
  if (!Unpacker(bytes.subspan(PACKED_PICTURE_HEADER_SIZE), rows).run()) return std::nullopt;
  // Bits start zeroed, so any bytes between a row's end and the stride stay 0.
  picture.bits.assign(picture.stride() * picture.height, 0);
  if (!unfilter(rows, picture)) return std::nullopt;
  return picture;
}

}  // namespace patch
