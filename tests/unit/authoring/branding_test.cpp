// The author's branding on its own: each input turned into its resource and
// checked, the stub branded and branded again, hostile inputs refused with a
// message naming the file.
#include "core/branding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "patch/packed_picture.hpp"
#include "patch/stub_contract.hpp"
#include "pe_fixture.hpp"
#include "core/make_patcher.hpp"
#include "core/music_check.hpp"
#include "image/icon.hpp"
#include "pe/pe_resources.hpp"
#include "pe/version_resource.hpp"
#include "texts/languages.hpp"
#include "xm_description.hpp"

#ifdef MAKE_PATCHER_PNG
#include <png.h>
#endif

using namespace authoring;

namespace {

using pe_fixture::add16;
using pe_fixture::add32;

// The colour of pixel (x, y) of the test pictures.
std::array<std::uint8_t, 3> colour(int x, int y) {
  // A fixed colour for each position, so where a pixel lands after centring or scaling can be
  // checked by its colour. Each channel wraps modulo 256 for large coordinates.
  return {static_cast<std::uint8_t>(x * 7 + 1), static_cast<std::uint8_t>(y * 5 + 2), static_cast<std::uint8_t>(x ^ y)};
}

// A Windows BMP, bottom-up unless top_down, 24-bit or 8-bit with a
// palette of the colours it uses (8-bit: at most 256 pixels).
Bytes bmp(int width, int height, int bits, bool top_down = false) {
  // Rows are padded to a multiple of four bytes: width 31 at 24 bits is 93 bytes, which (744 + 31)
  // / 32 * 4 rounds to 96.
  std::uint32_t stride = (width * bits + 31) / 32 * 4;
  // An 8-bit file always carries a full 256-entry colour table.
  std::uint32_t palette = bits == 8 ? 256 : 0;
  Bytes b{'B', 'M'};
  // The file size: a 14-byte file header and a 40-byte info header make 54, then the table and the
  // rows.
  add32(b, 54 + 4 * palette + stride * height);
  add32(b, 0);
  // The offset of the pixel rows.
  add32(b, 54 + 4 * palette);
  // The info header's own size. The OS/2 refusal case overwrites this byte, offset 14, with 12.
  add32(b, 40);
  add32(b, width);
  // A negative height marks a top-down file, as BMP defines it.
  add32(b, top_down ? -height : height);
  add16(b, 1);
  add16(b, bits);
  // Compression 0, none. This is offset 30, which the run-length refusal case sets to 1.
  add32(b, 0);
  add32(b, stride * height);
  // The resolution and the colour counts, offsets 38 to 53, are left zero. The colours-used count
  // starts at 46.
  for (int k = 0; k < 4; ++k) add32(b, 0);
  for (std::uint32_t k = 0; k < palette; ++k) {
    // Entry k holds colour(k % 16, k / 16). The index (y % 16) * 16 + x % 16 written below
    // therefore shows as colour(x % 16, y % 16), which is colour(x, y) for pictures of up to 16 x
    // 16.
    auto c = colour(static_cast<int>(k % 16), static_cast<int>(k / 16));
    // Table entries are blue, green, red, then a zero byte.
    b.insert(b.end(), {c[2], c[1], c[0], 0});
  }
  for (int row = 0; row < height; ++row) {
    // A bottom-up file stores its last row first.
    int y = top_down ? row : height - 1 - row;
    Bytes line(stride, 0);
    for (int x = 0; x < width; ++x) {
      if (bits == 8) {
        line[x] = static_cast<std::uint8_t>((y % 16) * 16 + x % 16);
      } else {
        auto c = colour(x, y);
        // Pixels are stored blue first.
        line[3 * x] = c[2], line[3 * x + 1] = c[1], line[3 * x + 2] = c[0];
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// The colour at (x, y) of the bitmap resource (bottom-up BGR rows).
std::array<std::uint8_t, 3> pixel(const Bytes& dib, int x, int y) {
  // The resource is a 40-byte header, then 224 bottom-up rows of 960 bytes (320 x 3, already a
  // multiple of four). Row y therefore starts at row index 223 - y.
  const std::uint8_t* p = dib.data() + 40 + 960 * (223 - y) + 3 * x;
  return {p[2], p[1], p[0]};
}

// An .ico of bitmap images of the given sizes.
Bytes ico(std::vector<int> sizes) {
  Bytes b;
  // Reserved, zero.
  add16(b, 0);
  // Type 1, an icon. The cursor refusal case has 2 here.
  add16(b, 1);
  add16(b, static_cast<std::uint32_t>(sizes.size()));
  // Image data starts after the 6-byte header and one 16-byte directory entry per image.
  std::uint32_t at = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  std::vector<Bytes> images;
  for (int s : sizes) {
    Bytes img;
    add32(img, 40);
    add32(img, s);
    // The header height is twice the width, because an icon bitmap counts its colour rows and its
    // mask rows together.
    add32(img, 2 * s);
    add16(img, 1);
    add16(img, 32);
    // The colour rows are 4·s bytes each, and the 1-bit mask rows are padded to four bytes: s = 16
    // gives 40 + 1024 + 64 = 1128. The fill is the size byte, so the images differ.
    img.resize(40 + 4 * s * s + s * ((s + 31) / 32 * 4), static_cast<std::uint8_t>(s));
    // Directory entry: width, height, no palette, reserved.
    b.insert(b.end(), {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s), 0, 0});
    add16(b, 1);
    add16(b, 32);
    add32(b, static_cast<std::uint32_t>(img.size()));
    // The entry's offset to its image. The running total places the images one after another in
    // the order they are appended.
    add32(b, at);
    at += static_cast<std::uint32_t>(img.size());
    images.push_back(img);
  }
  for (const Bytes& img : images) b.insert(b.end(), img.begin(), img.end());
  return b;
}

// A one-channel XM with a single four-row pattern and one looped square-wave instrument, built
// from xmwriter's text description.
Bytes tune() {
  return xmwriter::xm_from_description(R"(
name "author tune"
channels 1
pattern 0 rows=4
C-5 01 .. ...
instrument 1
sample wave=square length=64 period=32 amplitude=40 loop=forward
)");
}

// Returns a ToolError's message, or empty when f does not throw. Other exceptions pass through.
std::string refusal(std::function<void()> f) {
  try {
    f();
  } catch (const ToolError& e) {
    return e.what();
  }
  return "";
}

TEST(Picture, WindowSizedBmpIsTakenAsItIs) {
  Bytes file = bmp(320, 224, 24);
  PictureBitmap bitmap = picture_bitmap("pic.bmp", file);
  EXPECT_FALSE(bitmap.scaled());
  const Bytes& dib = bitmap.dib;
  // 320 x 224 x 3 = 215040 pixel bytes plus the 40-byte header, with no padding because 960 is a
  // multiple of four.
  ASSERT_EQ(dib.size(), 215080u);
  // The DIB is the file without its 14-byte file header: the info header is from offset 14 and the
  // pixels are from 54.
  EXPECT_TRUE(std::equal(dib.begin(), dib.begin() + 40, file.begin() + 14));
  EXPECT_TRUE(std::equal(dib.begin() + 40, dib.end(), file.begin() + 54));
}

TEST(Picture, SmallerPicturesAreCentredOnBlack) {
  struct Case {
    const char* what;
    Bytes file;
    int width, height;
  };
  const Case cases[] = {
      {"24-bit bottom-up", bmp(100, 50, 24), 100, 50},
      {"24-bit top-down", bmp(31, 7, 24, true), 31, 7},
      {"8-bit palette", bmp(16, 16, 8), 16, 16},
      {"one row short", bmp(320, 223, 24), 320, 223},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dib = picture_bitmap("pic.bmp", c.file).dib;
    // The centring offsets: 100 x 50 gives left 110 and top 87, and 320 x 223 gives left 0 and top
    // 0.
    int left = (320 - c.width) / 2, top = (224 - c.height) / 2;
    EXPECT_EQ(pixel(dib, left, top), colour(0, 0));
    EXPECT_EQ(pixel(dib, left + c.width - 1, top + c.height - 1), colour(c.width - 1, c.height - 1));
    std::array<std::uint8_t, 3> black{0, 0, 0};
    // Every picture here is shorter than 224 rows and starts at top = (224 - h) / 2, so row 223 is
    // always outside it and the bottom-left pixel must be black.
    EXPECT_EQ(pixel(dib, 0, 223), black);
    // Only pictures narrower or shorter than the window have a neighbour to the left or above to
    // check.
    if (left > 0) {
      EXPECT_EQ(pixel(dib, left - 1, top), black);
    }
    if (top > 0) {
      EXPECT_EQ(pixel(dib, left, top - 1), black);
    }
  }
}

TEST(Picture, HostilePicturesAreRefused) {
  Bytes cut = bmp(320, 224, 24);
  cut.resize(cut.size() - 100);
  Bytes bad_header = bmp(10, 10, 24);
  // Offset 14 is the info header's size.
  bad_header[14] = 12;
  Bytes rle = bmp(10, 10, 8);
  // Offset 30 is the compression field, and 1 there means 8-bit run-length coding.
  rle[30] = 1;
  Bytes huge_palette = bmp(10, 10, 8);
  // Offsets 46-47 are the low half of the colours-used count: 65535 entries run far past this
  // small file.
  huge_palette[46] = 0xFF, huge_palette[47] = 0xFF;
  // Headers that say more than make-patcher reads, or no pixels at all.
  auto with_size = [](int width, int height) {
    Bytes b = bmp(2, 2, 24);
    // Offsets 18 and 22 hold width and height. The pixel bytes stay those of the 2 x 2 file.
    pe_fixture::put32(b, 18, static_cast<std::uint32_t>(width));
    pe_fixture::put32(b, 22, static_cast<std::uint32_t>(height));
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"wider than make-patcher reads", bmp(4097, 10, 24),
       "it is 4097 x 10 pixels; make-patcher reads pictures of up to 4096 x 4096 (and scales them down to the "
       "window's 320 x 224): make it smaller first"},
      {"a header of 5000 x 5000", with_size(5000, 5000), "it is 5000 x 5000 pixels; make-patcher reads pictures of up to"},
      {"no width", with_size(0, 10), "the size 0 x 10 in the BMP header has no pixels"},
      {"no height", with_size(10, 0), "the size 10 x 0 in the BMP header has no pixels"},
      {"negative width", with_size(-3, 10), "the size -3 x 10 in the BMP header has no pixels"},
      {"cut short", cut, "run past the end of the file"},
      {"OS/2 header", bad_header, "BMP header of 12 bytes"},
      {"run-length coded", rle, "compressed BMP"},
      {"palette past the end", huge_palette, "colour table"},
      {"not a picture", {'h', 'e', 'l', 'l', 'o'}, "not a BMP file"},
      {"empty", {}, "is empty"},
      {"50 MB", Bytes(50u << 20, 0), "at most 16777216"},
      {"truncated PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'}, "PNG"},
      // The system's imaging component reads these for the Windows build only.
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0},
       "is a JPEG; this make-patcher reads BMP and PNG pictures (the Windows one JPEG and GIF too)"},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "is a GIF; this make-patcher reads BMP and PNG"},
  };
  // Besides its reason, each refusal must name the input file in quotes.
  for (const Case& c : cases) {
    std::string got = refusal([&] { picture_bitmap("pic.x", c.file); });
    EXPECT_NE(got.find(c.message), std::string::npos) << c.what << ": " << got;
    EXPECT_NE(got.find("\"pic.x\""), std::string::npos) << c.what << ": " << got;
  }
}

// A 24-bit BMP of the pixels.
Bytes bmp_of(const Pixels& p) {
  // Starts from bmp's header and padding, then overwrites the rows with p's pixels, turned
  // bottom-up and from RGB into BGR.
  Bytes b = bmp(p.width, p.height, 24);
  const std::uint32_t stride = (p.width * 24 + 31) / 32 * 4;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c)
        b[54 + stride * (p.height - 1 - y) + 3 * x + (2 - c)] = p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + c];
  return b;
}

// The pixels in rows from the top, three bytes each in RGB order, coloured by at.
Pixels pixels(int width, int height, const std::function<std::array<std::uint8_t, 3>(int x, int y)>& at) {
  Pixels p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto c = at(x, y);
      p.rgb.insert(p.rgb.end(), c.begin(), c.end());
    }
  return p;
}

TEST(Picture, LargerPicturesKeepTheirProportions) {
  struct Case {
    int width, height;
    PictureSize shown;
  };
  // Pictures that fit are never enlarged. Others are scaled by the smaller of 320 / w and 224 / h
  // and rounded to the nearest whole pixel, with at least one pixel left.
  const Case cases[] = {
      {320, 224, {320, 224}}, {100, 50, {100, 50}},   // fit: as they are
      {640, 448, {320, 224}},                         // the window's proportions
      {400, 300, {299, 224}},                         // taller: 298.7 wide
      {1000, 224, {320, 72}},                         // wider: 71.7 high
      {321, 224, {320, 223}},
      {4096, 10, {320, 1}}, {10, 4096, {1, 224}},     // never less than a pixel
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitted_size(c.width, c.height), c.shown) << c.width << " x " << c.height;
  }
}

TEST(Picture, ScalingAveragesTheAreaEachPixelCovers) {
  // Three source pixels into two: each new one takes two thirds of its own
  // and one third of the middle one.
  const Pixels row = pixels(3, 1, [](int x, int) { return std::array<std::uint8_t, 3>{std::uint8_t(90 * x), 0, 255}; });
  const Pixels two = scaled_down(row, 2, 1);
  // Each new pixel spans 1.5 source pixels. Pixel 0 is (0 + 0.5·90) / 1.5 = 30, and pixel 1 is
  // (0.5·90 + 180) / 1.5 = 150.
  EXPECT_EQ(two.rgb, (std::vector<std::uint8_t>{30, 0, 255, 150, 0, 255}));
  // A checkerboard of black and white halves to grey (nearest-neighbour
  // picking would keep black or white), rounded to the nearest.
  const Pixels board = pixels(4, 4, [](int x, int y) {
    const std::uint8_t v = (x + y) % 2 ? 255 : 0;
    return std::array<std::uint8_t, 3>{v, v, v};
  });
  // Each 2 x 2 block holds two blacks and two whites: 510 / 4 = 127.5, rounded up to 128. The 1 x
  // 1 case averages all 16 pixels to the same 127.5.
  EXPECT_EQ(scaled_down(board, 2, 2).rgb, std::vector<std::uint8_t>(12, 128));
  EXPECT_EQ(scaled_down(board, 1, 1).rgb, std::vector<std::uint8_t>(3, 128));
}

TEST(Picture, LargerPicturesAreScaledDownToFitTheWindow) {
  // 640 x 448, each pixel of the 320 x 224 scene doubled both ways: the
  // window gets the scene itself.
  const auto scene = [](int x, int y) { return colour(x, y); };
  // Every scene pixel becomes a 2 x 2 block of its own colour.
  const Bytes doubled = bmp_of(pixels(640, 448, [&](int x, int y) { return scene(x / 2, y / 2); }));
  const PictureBitmap big = picture_bitmap("big.bmp", doubled);
  EXPECT_TRUE(big.scaled());
  EXPECT_EQ(big.source, (PictureSize{640, 448}));
  EXPECT_EQ(big.shown, (PictureSize{320, 224}));
  const Bytes window_sized = bmp_of(pixels(320, 224, scene));
  // Averaging a block of one colour gives that colour back exactly, so the scaled DIB must equal
  // the window-sized one byte for byte.
  EXPECT_EQ(big.dib, picture_bitmap("scene.bmp", window_sized).dib);

  // 400 x 300 in one colour: 299 x 224 of it, centred on black (10 columns
  // to the left, 11 to the right).
  const std::array<std::uint8_t, 3> orange{250, 140, 10}, black{0, 0, 0};
  const PictureBitmap boxed = picture_bitmap("title.bmp", bmp_of(pixels(400, 300, [&](int, int) { return orange; })));
  EXPECT_EQ(boxed.shown, (PictureSize{299, 224}));
  for (int y : {0, 111, 223}) {
    SCOPED_TRACE(y);
    // The left edge is (320 - 299) / 2 = 10, so column 9 is black and column 10 is the first
    // orange one. The last orange column is 10 + 299 - 1 = 308, and 309 is black.
    EXPECT_EQ(pixel(boxed.dib, 9, y), black);
    EXPECT_EQ(pixel(boxed.dib, 10, y), orange);
    EXPECT_EQ(pixel(boxed.dib, 308, y), orange);
    EXPECT_EQ(pixel(boxed.dib, 309, y), black);
  }
}

#ifdef MAKE_PATCHER_PNG
TEST(Picture, PngIsConverted) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 40;
  image.height = 30;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(40 * 30 * 3);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      auto c = colour(x, y);
      std::copy(c.begin(), c.end(), rgb.begin() + (y * 40 + x) * 3);
    }
  png_alloc_size_t size = 0;
  // libpng's simplified writer, called with a null buffer, only stores the needed size. The second
  // call then writes into a buffer of that size.
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr));
  Bytes file(size);
  ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, rgb.data(), 0, nullptr));
  Bytes dib = picture_bitmap("pic.png", file).dib;
  // The 40 x 30 picture starts at column (320 - 40) / 2 = 140 and row (224 - 30) / 2 = 97, so its
  // last pixel is at 179, 126.
  EXPECT_EQ(pixel(dib, 140, 97), colour(0, 0));
  EXPECT_EQ(pixel(dib, 179, 126), colour(39, 29));
}
#endif

// Every decoder's pixels meet the window's black the same way: each colour
// times its opacity in whole numbers, rounded; sixteen-bit samples are cut to
// eight bits rounded to the nearest.
TEST(Picture, OpacityIsComposedOnBlackInWholeNumbers) {
  RgbaPixels p;
  p.width = 6;
  p.height = 1;
  p.rgba = {255, 255, 255, 255,  255, 255, 255, 0,  255, 128, 1, 128,  200, 100, 50, 1,
            10, 20, 30, 254,     255, 0, 254, 127};
  const Pixels shown = composed_on_black(p);
  EXPECT_EQ(shown.width, 6);
  // Each channel becomes c·a / 255 rounded to the nearest: 1·128 / 255 = 0.502 gives 1, 128·128 /
  // 255 = 64.25 gives 64, and 254·127 / 255 = 126.5 gives 127. Alpha 0 gives black, and alpha 255
  // keeps the colour.
  EXPECT_EQ(shown.rgb, (std::vector<std::uint8_t>{255, 255, 255,  0, 0, 0,  128, 64, 1,  1, 0, 0,
                                                  10, 20, 30,     127, 0, 127}));
  for (std::uint32_t v : {0u, 0x80u, 0x7F7Fu, 0x8080u, 0xFEFFu, 0xFF7Fu, 0xFF80u, 0xFFFFu}) {
    SCOPED_TRACE(v);
    // The reference is v·255 / 65535 rounded by lround. 0x80 is 0.498 and gives 0, 0x8080 is
    // exactly 128, and 0xFF7F is 254.50 and gives 255.
    EXPECT_EQ(eight_bits_of(v), static_cast<std::uint8_t>(std::lround(v * 255.0 / 65535.0)));
  }
}

#ifdef MAKE_PATCHER_PNG
// libpng's PNGs with their opacity, eight and sixteen bits a sample, as the
// window shows them: composed on black, no gamma applied.
TEST(Picture, PngOpacityAndDepthAsEveryDecoderGivesThem) {
  struct Case {
    const char* what;
    std::uint32_t format;
    std::vector<std::uint16_t> samples;  // two pixels
    std::array<std::uint8_t, 3> first, second;
  };
  const Case cases[] = {
      {"eight bits with alpha", PNG_FORMAT_RGBA, {200, 100, 50, 128, 9, 9, 9, 0}, {100, 50, 25}, {0, 0, 0}},
      {"gray and alpha", PNG_FORMAT_GA, {90, 255, 90, 64}, {90, 90, 90}, {23, 23, 23}},
      {"sixteen bits", PNG_FORMAT_RGB | PNG_FORMAT_FLAG_LINEAR, {0xFFFF, 0x8080, 0x7F7F, 0x0081, 0xFF7E, 0},
       {255, 128, 127}, {1, 254, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = c.format;
    const bool linear = c.format & PNG_FORMAT_FLAG_LINEAR;
    // The eight-bit formats take the samples as bytes. The linear format takes them as 16-bit
    // values through the other pointer.
    std::vector<std::uint8_t> eight(c.samples.begin(), c.samples.end());
    const void* buffer = linear ? static_cast<const void*>(c.samples.data()) : eight.data();
    png_alloc_size_t size = 0;
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, buffer, 0, nullptr));
    Bytes file(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, buffer, 0, nullptr));
    const Bytes dib = picture_bitmap("pic.png", file).dib;
    // A 2 x 1 picture is centred at column (320 - 2) / 2 = 159 and row (224 - 1) / 2 = 111. The
    // expected values follow the same rounding: 200·128 / 255 = 100.4 gives 100, and 0x0081 is
    // 0.502 and gives 1.
    EXPECT_EQ(pixel(dib, 159, 111), c.first);
    EXPECT_EQ(pixel(dib, 160, 111), c.second);
  }
}
#endif

TEST(Icon, EverySizeBecomesAnImageOfTheGroup) {
  IconResources r = icon_resources({"app.ico", ico({16, 32, 48})});
  ASSERT_EQ(r.images.size(), 3u);
  EXPECT_EQ(r.sizes, (std::vector<std::string>{"16x16 32-bit", "32x32 32-bit", "48x48 32-bit"}));
  // A group is a 6-byte header, then a 14-byte entry per image.
  ASSERT_EQ(r.group.size(), 6u + 3 * 14);
  // Offset 4 is the group's image count.
  EXPECT_EQ(r.group[4], 3);
  // The second entry starts at 6 + 14, and its first byte is the width.
  EXPECT_EQ(r.group[6 + 14], 32);                                // width of the second
  // Bytes 8-9 of an entry are the low half of the image's 32-bit byte size.
  EXPECT_EQ(r.group[6 + 14 + 8] | r.group[6 + 14 + 9] << 8, static_cast<int>(r.images[1].size()));  // its size
}

TEST(Icon, HostileIconsAreRefused) {
  Bytes huge_count = ico({16});
  // The image count, offsets 4-5, becomes 65535.
  huge_count[4] = 0xFF, huge_count[5] = 0xFF;
  Bytes outside = ico({16});
  // Bytes 12 and 15 of the first directory entry are the low and high bytes of its data offset,
  // which now points far past the file.
  outside[6 + 12] = 0xF0, outside[6 + 15] = 0x70;
  Bytes not_an_image = ico({16});
  // The first image's data begins at 6 + 16 = 22. Its header-size byte becomes 0x55, which is
  // neither a bitmap header size nor the start of the PNG signature.
  not_an_image[22] = 0x55;
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"huge count", huge_count, "65535 images; 1 to 64"},
      {"image outside", outside, "is not inside the file"},
      {"neither bitmap nor PNG", not_an_image, "neither a bitmap nor a PNG"},
      {"a cursor", Bytes{0, 0, 2, 0, 1, 0}, "not an .ico"},
      {"50 MB", Bytes(50u << 20, 0), "at most"},
  };
  for (const Case& c : cases) {
    std::string got = refusal([&] { icon_resources({"app.ico", c.file}); });
    EXPECT_NE(got.find(c.message), std::string::npos) << c.what << ": " << got;
  }
}

TEST(Version, BlocksNestAsTheLoaderReadsThem) {
  Bytes v = version_resource("Мой патч", "2.15", "(c) Author");
  // The block's first 16-bit word is its whole length.
  EXPECT_EQ(v[0] | v[1] << 8, static_cast<int>(v.size()));
  // The second word is the value's length, the size of the fixed information.
  EXPECT_EQ(v[2] | v[3] << 8, 52);  // the fixed information
  // The fixed information after "VS_VERSION_INFO" and its padding.
  std::size_t fixed = 6 + 2 * 16;
  fixed = (fixed + 3) / 4 * 4;
  EXPECT_EQ(pe_fixture::get32(v, fixed), 0xFEEF04BDu);
  // Version 2.15 puts 2 in the high word and 15 in the low word of the file version's first dword,
  // at offset 8 of the fixed information.
  EXPECT_EQ(pe_fixture::get32(v, fixed + 8), 2u << 16 | 15);
  std::string text(v.begin(), v.end());
  // Keys are UTF-16LE, which for ASCII is each character followed by a zero byte. 041904B0 is
  // language 0x0419 with code page 0x04B0.
  for (std::string key : {"ProductName", "LegalCopyright", "041904B0", "Translation"}) {
    std::string wide;
    for (char c : key) wide += std::string{c, '\0'};
    EXPECT_NE(text.find(wide), std::string::npos) << key;
  }
  EXPECT_EQ(refusal([] { version_resource("P", "1.2.3.4", ""); }), "");
  // Refused: one part, an empty part, letters, five parts, and 70000, which exceeds a 16-bit part.
  for (const char* bad : {"1", "1.", "x.y", "1.2.3.4.5", "70000.1", ".5"}) {
    EXPECT_NE(refusal([&] { version_resource("P", bad, ""); }).find("is not two to four numbers"), std::string::npos) << bad;
  }
  // An empty product is refused with a message naming the option to set.
  EXPECT_NE(refusal([] { version_resource("", "1.0", ""); }).find("--product"), std::string::npos);
}

TEST(Music, LoadedWithThePlayersLoaderFirst) {
  // On success check_music returns the module's title.
  EXPECT_EQ(check_music({"tune.xm", tune()}), "author tune");
  Bytes no_length = tune();
  // Offsets 64-65 hold the song length and offset 68 the channel count, as the refusal messages
  // say.
  no_length[64] = 0, no_length[65] = 0;
  Bytes no_channels = tune();
  no_channels[68] = 0;
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"not XM", Bytes(100, 'x'), "not an XM module"},
      {"song length 0", no_length, "song length (header offset 64) is 0; must be 1 to 256"},
      {"no channels", no_channels, "channel count (header offset 68, low byte) is 0; must be 1 to 64"},
      {"50 MB", Bytes(50u << 20, 'x'), "at most"},
  };
  for (const Case& c : cases) {
    std::string got = refusal([&] { check_music({"tune.xm", c.file}); });
    EXPECT_NE(got.find(c.message), std::string::npos) << c.what << ": " << got;
  }
}

// One input of each kind, and the version fields.
Branding everything() {
  Branding b;
  b.icon = BrandingFile{"app.ico", ico({16, 32})};
  b.picture = BrandingFile{"pic.bmp", bmp(320, 224, 24)};
  b.text = BrandingFile{"info.txt", {'H', 'i', '\r', '\n'}};
  b.music = BrandingFile{"tune.xm", tune()};
  b.product = "Fix";
  b.file_version = "1.2";
  return b;
}

Bytes stub_fixture() {
  // The tiny image with a picture, an icon of one image and a manifest.
  ResourceTree t;
  // The named bitmap is the picture slot that the author's picture replaces in the tests below.
  t.put(ResourceKey::of(RT_BITMAP), ResourceKey::named("FORM1_IMAGESHOW1_BRUSH_BMP"), 1033, Bytes(100, 1));
  t.put(ResourceKey::of(RT_ICON), ResourceKey::of(1), 1033, Bytes(50, 2));
  // A 20-byte group: a header with one image, then one entry for a 16 x 16 32-bit image of 50
  // bytes with id 1, the icon put just above.
  Bytes group{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 50, 0, 0, 0, 1, 0};
  t.put(ResourceKey::of(RT_GROUP_ICON), ResourceKey::named("MAINICON"), 1033, group);
  t.put(ResourceKey::of(RT_MANIFEST), ResourceKey::of(1), 1033, Bytes(30, '<'));
  return write_resources(pe_fixture::tiny_pe(), t);
}

TEST(BrandStub, EachOptionAloneAndAllTogether) {
  const Bytes stub = stub_fixture();
  const ResourceTree before = read_resources(stub);
  Branding all = everything();
  std::vector<std::pair<const char*, Branding>> cases;
  Branding one;
  // Each case keeps one field of all, then one is reset so that the next case carries only its own
  // field.
  one.icon = all.icon, cases.push_back({"icon", one}), one = {};
  one.picture = all.picture, cases.push_back({"picture", one}), one = {};
  one.text = all.text, cases.push_back({"text", one}), one = {};
  one.music = all.music, cases.push_back({"music", one}), one = {};
  // The product alone stands for the version case. It is the last one built, so one is not reset.
  one.product = "Fix", cases.push_back({"version", one});
  cases.push_back({"everything", all});
  for (auto& [what, branding] : cases) {
    SCOPED_TRACE(what);
    Bytes out = brand_stub(stub, branding);
    // stub_defect gives nullopt when the branded output still passes the stub check.
    EXPECT_EQ(stub_defect(out), std::nullopt);
    ResourceTree tree = read_resources(out);
    // Untouched resources stay as they were: the manifest always.
    EXPECT_EQ(tree.find(ResourceKey::of(RT_MANIFEST), ResourceKey::of(1))->data, Bytes(30, '<'));
    auto has = [&](std::uint16_t type, const char* name) { return tree.find(ResourceKey::of(type), ResourceKey::named(name)) != nullptr; };
    EXPECT_EQ(has(RT_RCDATA, patch::EMBEDDED_TEXT_RESOURCE), branding.text.has_value());
    EXPECT_EQ(has(RT_RCDATA, patch::EMBEDDED_MUSIC_RESOURCE), branding.music.has_value());
    // The fixture has no version resource, so one exists only when a product is given.
    EXPECT_EQ(tree.find(ResourceKey::of(RT_VERSION), ResourceKey::of(1)) != nullptr, !branding.product.empty());
    // The author's picture is packed, in the bitmap's place; else the stub's stays.
    const ResourceEntry* bitmap = tree.find(ResourceKey::of(RT_BITMAP), ResourceKey::named("FORM1_IMAGESHOW1_BRUSH_BMP"));
    const ResourceEntry* packed = tree.find(ResourceKey::of(RT_RCDATA), ResourceKey::named("FORM1_IMAGESHOW1_BRUSH_BMP"));
    // ASSERT, because the branch below dereferences whichever of the two was found.
    ASSERT_EQ(packed != nullptr, branding.picture.has_value());
    ASSERT_EQ(bitmap != nullptr, !branding.picture.has_value());
    if (packed) {
      const auto bits = patch::unpack_picture(packed->data);
      ASSERT_TRUE(bits.has_value());
      const Bytes dib = picture_bitmap("p", branding.picture->bytes).dib;
      // The packed resource's pixel bits equal the DIB's pixels without its 40-byte header.
      EXPECT_EQ(bits->bits, Bytes(dib.begin() + 40, dib.end()));
    } else {
      EXPECT_EQ(bitmap->data, Bytes(100, 1));
    }
    std::size_t icons = 0;
    for (const ResourceEntry& e : tree.entries) icons += e.type == ResourceKey::of(RT_ICON) ? 1 : 0;
    EXPECT_EQ(icons, branding.icon ? 2u : 1u);  // the stub's own image went with its group
    // The first entry still carries the stub's language, 1033.
    EXPECT_EQ(tree.entries.front().language, 1033);
  }
}

// The version information's language as a loader finds it, read straight
// from the bytes: the key of the table of strings (eight UTF-16 hex digits
// after "StringFileInfo"'s header) and the translation's first pair.
struct ReadLanguage {
  std::string table;  // "040904B0"
  // Zero when the bytes have no Translation value.
  std::uint16_t translation_language = 0, translation_code_page = 0;
};

// ASCII to UTF-16LE: a zero byte after each character.
std::string wide(const std::string& text) {
  std::string w;
  for (char c : text) w += std::string{c, '\0'};
  return w;
}

ReadLanguage read_language(const Bytes& v) {
  const std::string all(v.begin(), v.end());
  ReadLanguage r;
  // The first table follows StringFileInfo's key and its padding to four
  // bytes; its key follows its header of three 16-bit numbers.
  std::size_t at = all.find(wide("StringFileInfo") + std::string(2, '\0'));
  if (at != std::string::npos) {
    // For a key found at offset 100: 100 + 28 + 2 = 130, padded to 132, plus 6 for the first
    // table's header, gives where that table's key starts.
    at = (at + wide("StringFileInfo").size() + 2 + 3) / 4 * 4 + 6;
    // The low bytes of eight UTF-16 units, stopping at the end of the data.
    for (std::size_t k = 0; k < 8 && at + 2 * k < all.size(); ++k) r.table += all[at + 2 * k];
  }
  at = all.find(wide("Translation") + std::string(2, '\0'));
  if (at != std::string::npos) {
    // The value follows the key's terminator, padded to four bytes. It is a language, then a code
    // page, both little-endian.
    at = (at + wide("Translation").size() + 2 + 3) / 4 * 4;
    r.translation_language = static_cast<std::uint16_t>(v[at] | v[at + 1] << 8);
    r.translation_code_page = static_cast<std::uint16_t>(v[at + 2] | v[at + 3] << 8);
  }
  return r;
}

TEST(Version, ItsLanguageIsGivenOrRussian) {
  struct Case {
    const char* what;
    Bytes version;
    const char* table;
    std::uint16_t language;
  };
  const Case cases[] = {
      {"by default", version_resource("Fix", "1.2", "(c) A"), "041904B0", 0x0419},
      {"English", version_resource("Fix", "1.2", "(c) A", 0x0409), "040904B0", 0x0409},
      {"German", version_resource("Fix", "1.2", "(c) A", 0x0407), "040704B0", 0x0407},
      {"Spanish, a sublanguage above 1", version_resource("Fix", "1.2", "", 0x0C0A), "0C0A04B0", 0x0C0A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadLanguage read = read_language(c.version);
    EXPECT_EQ(read.table, c.table);
    EXPECT_EQ(read.translation_language, c.language);
    // 1200 is the Unicode code page, 04B0 in the table key.
    EXPECT_EQ(read.translation_code_page, 1200);
    EXPECT_EQ(version_languages(c.version).table, c.language);
    EXPECT_EQ(version_languages(c.version).translation, c.language);
    // Only the language differs from the Russian one's bytes.
    if (c.language != 0x0419) {
      const Bytes russian = version_resource("Fix", "1.2", c.table == std::string("0C0A04B0") ? "" : "(c) A");
      EXPECT_EQ(version_in_language(russian, c.language), c.version);
      // Converting back to 0x0419 must restore the Russian bytes exactly.
      EXPECT_EQ(version_in_language(c.version, 0x0419), russian);
    }
  }
  // Bytes that are no version information are refused, not rewritten.
  EXPECT_NE(refusal([] { version_in_language(Bytes(40, 7), 0x0409); }).find("has no table of strings"),
            std::string::npos);
  const Bytes version = version_resource("Fix", "1.2", "");
  // A block cut 8 bytes short must be refused with some message.
  EXPECT_NE(refusal([&] { version_in_language(ByteSpan(version).first(version.size() - 8), 0x0409); }),
            "");
}

// The version information follows the texts' language: the author's version
// made in it, or the stub's own put in it; without a language it is the
// stub's, Russian, under the language of the stub's other resources.
TEST(BrandStub, TheVersionInformationFollowsTheTextsLanguage) {
  ResourceTree own = read_resources(stub_fixture());
  const Bytes stub_version = version_resource("Self-applying patcher", "3.1", "");
  // The stub gets its own version resource under 1033 before any branding.
  own.put(ResourceKey::of(RT_VERSION), ResourceKey::of(1), 1033, stub_version);
  const Bytes stub = write_resources(pe_fixture::tiny_pe(), own);
  struct Case {
    const char* what;
    std::uint16_t language;  // the texts' language, 0 for none
    const char* product;
    std::uint16_t entry_language;
    const char* table;
  };
  const Case cases[] = {
      {"no language: the stub's own", 0, "", 1033, "041904B0"},
      {"no language, the author's version", 0, "Fix", 1033, "041904B0"},
      {"English: the stub's own in English", 0x0409, "", 0x0409, "040904B0"},
      {"English, the author's version", 0x0409, "Fix", 0x0409, "040904B0"},
      {"German from a strings file, the stub's own", 0x0407, "", 0x0407, "040704B0"},
      {"Russian", 0x0419, "Fix", 0x0419, "041904B0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Branding b;
    // English texts in every case. The language fields, set next, are what vary.
    b.texts = builtin_texts("en");
    b.texts_language = b.version_language = c.language;
    b.product = c.product;
    const ResourceTree tree = read_resources(brand_stub(stub, b));
    const ResourceEntry* v = tree.find(ResourceKey::of(RT_VERSION), ResourceKey::of(1));
    ASSERT_NE(v, nullptr);
    std::size_t versions = 0;
    for (const ResourceEntry& e : tree.entries) versions += e.type == ResourceKey::of(RT_VERSION);
    EXPECT_EQ(versions, 1u);
    // The resource entry is stored under the texts' language, or under the stub's 1033 when there
    // is none.
    EXPECT_EQ(v->language, c.entry_language);
    EXPECT_EQ(read_language(v->data).table, c.table);
    // The translation's language is the first four hex digits of the table key: 0407 from
    // 040704B0.
    EXPECT_EQ(read_language(v->data).translation_language, four_hex_digits(std::string(c.table).substr(0, 4)));
    const std::string fields = version_fields(v->data);
    EXPECT_NE(fields.find(*c.product ? "ProductName \"Fix\"" : "ProductName \"Self-applying patcher\""),
              std::string::npos) << fields;
    if (c.language == 0 && *c.product == '\0') {
      // With no language and no product, the stub's version bytes pass through unchanged.
      EXPECT_EQ(v->data, stub_version);
    }
    char listed[40];
    // %.4s takes the first four characters of the table key, giving "language 0x0407\n" for
    // German.
    std::snprintf(listed, sizeof listed, "language 0x%.4s\n", c.table);
    EXPECT_NE(describe_branding(brand_stub(stub, b)).find(listed), std::string::npos);
  }
}

TEST(BrandStub, BrandedStubCanBeBrandedAgain) {
  // The first branding gives two icon images, a text and music.
  Bytes once = brand_stub(stub_fixture(), everything());
  Branding other;
  other.icon = BrandingFile{"other.ico", ico({24})};
  other.text = BrandingFile{"other.txt", {'B', 'y', 'e'}};
  Bytes twice = brand_stub(once, other);
  ResourceTree tree = read_resources(twice);
  // The second text replaces the first.
  EXPECT_EQ(tree.find(ResourceKey::of(RT_RCDATA), ResourceKey::named(patch::EMBEDDED_TEXT_RESOURCE))->data, (Bytes{'B', 'y', 'e'}));
  // The music from the first branding stays, because the second gives none.
  EXPECT_NE(tree.find(ResourceKey::of(RT_RCDATA), ResourceKey::named(patch::EMBEDDED_MUSIC_RESOURCE)), nullptr);
  std::size_t icons = 0;
  for (const ResourceEntry& e : tree.entries) icons += e.type == ResourceKey::of(RT_ICON) ? 1 : 0;
  // The second icon, of one image, replaces both images of the first.
  EXPECT_EQ(icons, 1u);
  // The same branding on the branded stub changes nothing.
  EXPECT_EQ(brand_stub(twice, other), twice);
}

TEST(BrandStub, APatchSignatureInAnInputIsRefusedNamingIt) {
  Branding b;
  // Four zero bytes followed by PATCH inside an input are refused, and the message names the input
  // that holds them.
  b.text = BrandingFile{"sig.txt", {'a', 0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H', 'b'}};
  std::string got = refusal([&] { brand_stub(stub_fixture(), b); });
  EXPECT_NE(got.find("\"sig.txt\" holds them"), std::string::npos) << got;
  // At the very start of a text it is harmless: filler, not zeros, comes before.
  b.text = BrandingFile{"notes.txt", {'P', 'A', 'T', 'C', 'H', ' ', 'n', 'o', 't', 'e', 's'}};
  EXPECT_EQ(refusal([&] { brand_stub(stub_fixture(), b); }), "");
}

TEST(BrandStub, ListShowsWhatIsEmbedded) {
  std::string list = describe_branding(brand_stub(stub_fixture(), everything()));
  EXPECT_NE(list.find("icon: 16x16/32-bit 32x32/32-bit"), std::string::npos) << list;
  EXPECT_NE(list.find("picture: 320 x 224, 24-bit"), std::string::npos) << list;
  EXPECT_NE(list.find("information text: 4 bytes"), std::string::npos) << list;
  // Four rows at speed 6 and 125 BPM: 0.48 s.
  EXPECT_NE(list.find("music: \"author tune\", 1 order, one pass 0:00.5,"), std::string::npos) << list;
  EXPECT_NE(list.find("ProductName \"Fix\", FileVersion \"1.2\""), std::string::npos) << list;
  // An unbranded stub has no music to list.
  EXPECT_NE(describe_branding(stub_fixture()).find("music: none embedded"), std::string::npos);
  // A module without a title is listed as such, not as its blank bytes.
  Branding untitled;
  untitled.music = BrandingFile{"untitled.xm", xmwriter::xm_from_description(R"(
channels 1
pattern 0 rows=4
C-5 01 .. ...
instrument 1
sample wave=square length=64 period=32 amplitude=40 loop=forward
)")};
  list = describe_branding(brand_stub(stub_fixture(), untitled));
  EXPECT_NE(list.find("music: no title, 1 order,"), std::string::npos) << list;
}

TEST(BrandStub, PatcherStubBrandedWithEverything) {
  const Bytes stub = pe_fixture::built_stub();
  // built_stub is empty when no Windows build of the patcher is found, and then the test is
  // skipped.
  if (stub.empty()) GTEST_SKIP() << "no win64 build beside this one (build/win64/src/app/patcher.exe)";
  Bytes out = brand_stub(stub, everything());
  EXPECT_EQ(stub_defect(out), std::nullopt);
  ResourceTree tree = read_resources(out);
  EXPECT_NE(tree.find(ResourceKey::of(RT_MANIFEST), ResourceKey::of(1)), nullptr);
  // Branding leaves the creation-date slot as the stub had it.
  EXPECT_EQ(read_date_slot(out), read_date_slot(stub));
}

}  // namespace
