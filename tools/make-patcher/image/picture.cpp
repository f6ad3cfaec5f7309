// Pictures: BMP and PNG decoded to 24 bits, fitted to the window by area
// averaging, written as the stub's bitmap resource.
#include "image/picture.hpp"

#include <cstdlib>
#include <cstring>

#include "base/little_endian.hpp"
#include "image/image_layouts.hpp"

#ifdef MAKE_PATCHER_PNG
#include <png.h>
#endif

namespace authoring {
namespace {

using namespace image;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string size_text(long long width, long long height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// A size read from a file's header: refused when it has no pixels or is
// larger than make-patcher reads.
void check_dimensions(long long width, long long height, const std::string& name, const char* where) {
  const std::string picture = "the picture " + quoted(name) + ": ";
  if (width <= 0 || height <= 0) {
    throw ToolError(picture + "the size " + size_text(width, height) + " " + where + " has no pixels");
  }
  if (width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) {
    throw ToolError(picture + "it is " + size_text(width, height) + " pixels; make-patcher reads pictures of up to " +
                    size_text(MAX_PICTURE_SIDE, MAX_PICTURE_SIDE) + " (and scales them down to the window's " +
                    size_text(PICTURE_WIDTH, PICTURE_HEIGHT) + "): make it smaller first");
  }
}

Pixels decode_bmp(const std::string& name, ByteSpan b) {
  auto bad = [&](const std::string& why) { return ToolError("the picture " + quoted(name) + ": " + why); };
  if (b.size() < BMP_MIN_SIZE || b[0] != 'B' || b[1] != 'M') throw bad("not a BMP file (no \"BM\" header of 54 bytes)");
  constexpr std::size_t info = BMP_FILE_HEADER_SIZE;
  std::uint32_t pixels_at = get32(b, BMP_PIXELS_AT), header_size = get32(b, info + DIB_HEADER_SIZE);
  if (header_size != DIB_INFO_HEADER_BYTES && header_size != DIB_V4_HEADER_BYTES && header_size != DIB_V5_HEADER_BYTES) {
    throw bad("BMP header of " + std::to_string(header_size) +
              " bytes at offset 14; only Windows BMP headers (40, 108, 124) are taken");
  }
  auto width = static_cast<std::int32_t>(get32(b, info + DIB_WIDTH)),
       height = static_cast<std::int32_t>(get32(b, info + DIB_HEIGHT));
  std::uint16_t bits = get16(b, info + DIB_BIT_COUNT);
  std::uint32_t compression = get32(b, info + DIB_COMPRESSION), colours = get32(b, info + DIB_COLOURS_USED);
  // A negative height marks rows stored from the top.
  check_dimensions(width, std::llabs(height), name, "in the BMP header");
  if (compression != 0) throw bad("compressed BMP (compression " + std::to_string(compression) + "); save it uncompressed");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    throw bad(std::to_string(bits) + " bits per pixel; 1, 4, 8, 24 or 32 are taken");
  }
  std::size_t palette_at = info + header_size;
  std::uint32_t palette_size = bits <= 8 ? (colours ? colours : 1u << bits) : 0;
  if (palette_size > 256 || palette_at + std::uint64_t{BMP_PALETTE_ENTRY_SIZE} * palette_size > b.size()) throw bad("the colour table runs past the end of the file");
  int rows = std::abs(height);
  std::uint64_t stride = (std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32 * 4;
  if (pixels_at > b.size() || stride * rows > b.size() - pixels_at) {
    throw bad("the pixels (" + std::to_string(stride * rows) + " bytes from offset " + std::to_string(pixels_at) +
              ") run past the end of the file (" + std::to_string(b.size()) + " bytes)");
  }
  Pixels p;
  p.width = width;
  p.height = rows;
  p.rgb.resize(static_cast<std::size_t>(width) * rows * 3);
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* row = b.data() + pixels_at + stride * (height > 0 ? rows - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* out = &p.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      if (bits >= 24) {
        const std::uint8_t* px = row + x * (bits / 8);
        out[0] = px[2], out[1] = px[1], out[2] = px[0];
        continue;
      }
      unsigned index = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
      if (index >= palette_size) throw bad("a pixel uses colour " + std::to_string(index) + ", past the colour table");
      const std::uint8_t* entry = b.data() + palette_at + BMP_PALETTE_ENTRY_SIZE * index;
      out[0] = entry[2], out[1] = entry[1], out[2] = entry[0];
    }
  }
  return p;
}

Pixels decode_png(const std::string& name, ByteSpan b) {
#ifdef MAKE_PATCHER_PNG
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  auto bad = [&](const std::string& why) {
    std::string message =
        "the picture " + quoted(name) + ": " + why + (image.message[0] ? std::string(" (") + image.message + ")" : "");
    png_image_free(&image);
    return ToolError(message);
  };
  if (!png_image_begin_read_from_memory(&image, b.data(), b.size())) throw bad("not a readable PNG");
  try {
    check_dimensions(image.width, image.height, name, "in the PNG header");
  } catch (const ToolError&) {
    png_image_free(&image);
    throw;
  }
  image.format = PNG_FORMAT_RGB;
  Pixels p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&image, &black, p.rgb.data(), 0, nullptr)) throw bad("the PNG data is damaged or cut short");
  png_image_free(&image);
  return p;
#else
  (void)b;
  throw ToolError("the picture " + quoted(name) + " is a PNG; this make-patcher reads BMP pictures only: save it as BMP");
#endif
}

// Along one side of `from` pixels shrunk to `to`: the source pixels each new
// pixel covers and how much of each. In units of 1/to of a source pixel, new
// pixel d spans [d * from, (d + 1) * from) and source pixel s spans
// [s * to, (s + 1) * to); a tap's weight is their overlap, so the weights of
// one new pixel add up to `from`.
struct Tap {
  int source;
  std::uint32_t weight;
};

std::vector<std::vector<Tap>> area_taps(int from, int to) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
  for (int d = 0; d < to; ++d) {
    const std::int64_t begin = std::int64_t{d} * from, end = begin + from;
    for (int s = static_cast<int>(begin / to); s < from && std::int64_t{s} * to < end; ++s) {
      const std::int64_t overlap = std::min<std::int64_t>(end, std::int64_t{s + 1} * to) -
                                   std::max<std::int64_t>(begin, std::int64_t{s} * to);
      if (overlap > 0) taps[static_cast<std::size_t>(d)].push_back({s, static_cast<std::uint32_t>(overlap)});
    }
  }
  return taps;
}

}  // namespace

bool is_png(ByteSpan b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

bool png_supported() {
#ifdef MAKE_PATCHER_PNG
  return true;
#else
  return false;
#endif
}

PictureSize fitted_size(int width, int height) {
  if (width <= PICTURE_WIDTH && height <= PICTURE_HEIGHT) return {width, height};
  auto rounded = [](std::int64_t a, std::int64_t b, std::int64_t c) {
    return static_cast<int>(std::max<std::int64_t>(1, (a * b + c / 2) / c));
  };
  // Wider than the window's proportions: the width fills the window.
  if (std::int64_t{width} * PICTURE_HEIGHT >= std::int64_t{height} * PICTURE_WIDTH) {
    return {PICTURE_WIDTH, rounded(height, PICTURE_WIDTH, width)};
  }
  return {rounded(width, PICTURE_HEIGHT, height), PICTURE_HEIGHT};
}

Pixels scaled_down(const Pixels& p, int width, int height) {
  const auto across = area_taps(p.width, width), down = area_taps(p.height, height);
  // Across first: each source row becomes `width` sums of at most
  // 255 * from values.
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(p.height) * width * 3, 0);
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* in = &p.rgb[static_cast<std::size_t>(y) * p.width * 3];
    std::uint32_t* out = &rows[static_cast<std::size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x)
      for (const Tap& t : across[static_cast<std::size_t>(x)])
        for (int c = 0; c < 3; ++c) out[x * 3 + c] += t.weight * in[t.source * 3 + c];
  }
  // Then down, dividing by the whole area once, rounded to the nearest.
  const std::uint64_t area = std::uint64_t(p.width) * std::uint64_t(p.height);
  Pixels scaled;
  scaled.width = width;
  scaled.height = height;
  scaled.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int k = 0; k < width * 3; ++k) {
      std::uint64_t sum = 0;
      for (const Tap& t : down[static_cast<std::size_t>(y)]) sum += std::uint64_t{t.weight} * rows[static_cast<std::size_t>(t.source) * width * 3 + k];
      scaled.rgb[static_cast<std::size_t>(y) * width * 3 + k] = static_cast<std::uint8_t>((sum + area / 2) / area);
    }
  }
  return scaled;
}

PictureBitmap picture_bitmap(const std::string& name, ByteSpan file) {
  check_input_size("picture", name, file.size(), MAX_PICTURE_BYTES);
  Pixels p = is_png(file) ? decode_png(name, file) : decode_bmp(name, file);
  PictureBitmap bitmap;
  bitmap.source = {p.width, p.height};
  bitmap.shown = fitted_size(p.width, p.height);
  if (bitmap.scaled()) p = scaled_down(p, bitmap.shown.width, bitmap.shown.height);
  // Centred on black (letterboxed) when smaller; the bitmap's rows bottom-up.
  const int left = (PICTURE_WIDTH - p.width) / 2, top = (PICTURE_HEIGHT - p.height) / 2;
  constexpr std::uint32_t stride = PICTURE_WIDTH * 3;  // a multiple of four
  Bytes& dib = bitmap.dib;
  add32(dib, DIB_INFO_HEADER_BYTES);
  add32(dib, PICTURE_WIDTH);
  add32(dib, PICTURE_HEIGHT);
  add16(dib, 1);
  add16(dib, 24);
  add32(dib, 0);
  add32(dib, stride * PICTURE_HEIGHT);
  for (int k = 0; k < 4; ++k) add32(dib, 0);
  dib.resize(DIB_INFO_HEADER_BYTES + stride * PICTURE_HEIGHT, 0);
  for (int y = 0; y < p.height; ++y) {
    std::uint8_t* row = dib.data() + DIB_INFO_HEADER_BYTES + stride * (PICTURE_HEIGHT - 1 - (top + y));
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* rgb = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
      std::uint8_t* bgr = row + 3 * (left + x);
      bgr[0] = rgb[2], bgr[1] = rgb[1], bgr[2] = rgb[0];
    }
  }
  return bitmap;
}

}  // namespace authoring
