// The packed picture: what the packer makes unpacks to the same pixels, for
// pictures of every kind and odd sizes; the unpacker refuses damaged data of
// every kind without reading or writing outside it.
#include <gtest/gtest.h>

#include <random>

#include "authoring/picture_pack.hpp"
#include "patch/packed_picture.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using patch::PictureBits;

// A picture whose pixels `colour(x, y)` gives, rows padded with zeros.
template <typename Colour>
PictureBits drawn(unsigned width, unsigned height, Colour colour) {
  PictureBits p{width, height, {}};
  p.bits.assign(p.stride() * height, 0);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      for (int k = 0; k < 3; ++k) p.bits[y * p.stride() + 3 * x + k] = static_cast<std::uint8_t>(c >> (8 * k));
    }
  }
  return p;
}

TEST(PackedPicture, EveryKindOfPictureComesBackAsItWas) {
  std::mt19937 rng(7);
  struct Case {
    const char* what;
    PictureBits picture;
    double at_most;  // of the bitmap's size, packed
  };
  const Case cases[] = {
      {"a gradient", drawn(320, 224, [](unsigned x, unsigned y) { return (x * 255 / 320) | (y * 255 / 224) << 8 | 0x400000u; }), 0.05},
      {"one colour", drawn(320, 224, [](unsigned, unsigned) { return 0x203040u; }), 0.01},
      {"noise", drawn(320, 224, [&](unsigned, unsigned) { return static_cast<std::uint32_t>(rng()); }), 1.01},
      {"one pixel", drawn(1, 1, [](unsigned, unsigned) { return 0xABCDEFu; }), 8.0},
      {"rows padded (5 wide)", drawn(5, 3, [](unsigned x, unsigned y) { return x * 40 + y * 0x1000; }), 4.0},
      {"stripes", drawn(97, 61, [](unsigned x, unsigned) { return x % 2 ? 0xFFFFFFu : 0u; }), 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes packed = authoring::pack_picture(c.picture);
    EXPECT_LE(static_cast<double>(packed.size()), c.at_most * static_cast<double>(c.picture.bits.size()) + 16);
    const auto back = patch::unpack_picture(packed);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, c.picture.width);
    EXPECT_EQ(back->height, c.picture.height);
    EXPECT_EQ(back->bits, c.picture.bits);
  }
}

// The header and one sequence of literals for a 2 x 1 picture: filter 0,
// then six bytes.
Bytes small(std::vector<std::uint8_t> sequences, unsigned width = 2, unsigned height = 1) {
  Bytes b = {'P', 'P', 'K', '1', static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
             static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
  for (std::uint8_t s : sequences) b.push_back(s);
  return b;
}

TEST(PackedPicture, DamagedDataIsRefused) {
  // A good one first: 7 literals (filter 0 and two pixels).
  const Bytes good = small({0x70, 0, 1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(patch::unpack_picture(good).has_value());
  EXPECT_EQ(patch::unpack_picture(good)->bits, (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  // Literal 0 and 1, then a match of 5 at distance 1: the first byte repeated.
  const Bytes repeated = small({0x21, 0, 9, 1, 0});
  ASSERT_TRUE(patch::unpack_picture(repeated).has_value());
  EXPECT_EQ(patch::unpack_picture(repeated)->bits, (Bytes{9, 9, 9, 9, 9, 9, 0, 0}));

  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"header only", small({})},
      {"another magic", [&] { Bytes b = good; b[3] = '2'; return b; }()},
      {"width 0", small({0x70, 0, 1, 2, 3, 4, 5, 6}, 0)},
      {"height 0", small({0x70, 0, 1, 2, 3, 4, 5, 6}, 2, 0)},
      {"width past the limit", small({0x70, 0, 1, 2, 3, 4, 5, 6}, 4097)},
      {"literals cut short", small({0x70, 0, 1, 2})},
      {"literals past the picture", small({0x80, 0, 1, 2, 3, 4, 5, 6, 7})},
      {"a byte after the picture", small({0x70, 0, 1, 2, 3, 4, 5, 6, 0})},
      {"a match after the last byte", small({0x71, 0, 1, 2, 3, 4, 5, 6})},
      {"distance 0", small({0x21, 0, 9, 0, 0})},
      {"distance before the start", small({0x21, 0, 9, 3, 0})},
      {"match past the picture", small({0x22, 0, 9, 1, 0})},
      {"distance cut short", small({0x21, 0, 9, 1})},
      {"a count's extension cut short", small({0xF0})},
      {"a count's extension past the picture", small({0xF0, 255, 255, 255})},
      {"an unknown filter", small({0x70, 5, 1, 2, 3, 4, 5, 6})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(patch::unpack_picture(c.bytes).has_value());
  }
}

}  // namespace
