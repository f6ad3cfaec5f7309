// Pictures: BMP and PNG (on Windows also JPEG and GIF) decoded to 24 bits,
// fitted to the window by area averaging, written as the stub's bitmap
// resource.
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
  check_picture_size(width, std::llabs(height), name, "in the BMP header");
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

#ifdef MAKE_PATCHER_PNG
// What libpng's reading of a PNG works on, kept outside the function that
// libpng may jump back into.
struct PngReading {
  ByteSpan bytes;
  std::size_t at;
  const std::string& name;
  std::string error;    // libpng's message
  std::string refusal;  // make-patcher's own, when it refused the picture
  std::vector<std::uint8_t> samples;
  std::vector<png_bytep> rows;
  RgbaPixels pixels;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  static_cast<PngReading*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

void png_take(png_structp png, png_bytep to, png_size_t count) {
  PngReading& r = *static_cast<PngReading*>(png_get_io_ptr(png));
  if (count > r.bytes.size() - r.at) png_error(png, "the file ends too soon");
  std::memcpy(to, r.bytes.data() + r.at, count);
  r.at += count;
}

// libpng's own reading, told only to spell every pixel out as red, green,
// blue and alpha: a palette and a transparent colour become alpha, gray
// becomes three equal colours, and no gamma is applied (the system's
// imaging component applies none either). False when libpng stopped.
bool read_png(png_structp png, png_infop info, PngReading& r) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &r, png_take);
  png_read_info(png, info);
  try {
    check_picture_size(png_get_image_width(png, info), png_get_image_height(png, info), r.name, "in the PNG header");
  } catch (const ToolError& e) {
    r.refusal = e.what();
  }
  if (!r.refusal.empty()) return false;
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  RgbaPixels& p = r.pixels;
  p.width = static_cast<int>(png_get_image_width(png, info));
  p.height = static_cast<int>(png_get_image_height(png, info));
  const bool sixteen = png_get_bit_depth(png, info) == 16;
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  r.samples.resize(row_bytes * static_cast<std::size_t>(p.height));
  r.rows.resize(static_cast<std::size_t>(p.height));
  for (std::size_t y = 0; y < r.rows.size(); ++y) r.rows[y] = r.samples.data() + row_bytes * y;
  png_read_image(png, r.rows.data());
  png_read_end(png, nullptr);
  const std::size_t samples = static_cast<std::size_t>(p.width) * p.height * 4;
  if (!sixteen) {
    p.rgba.assign(r.samples.begin(), r.samples.begin() + static_cast<std::ptrdiff_t>(samples));
    return true;
  }
  // Big-endian samples, as the file holds them.
  p.rgba.resize(samples);
  for (std::size_t k = 0; k < samples; ++k) p.rgba[k] = eight_bits_of(std::uint32_t{r.samples[2 * k]} << 8 | r.samples[2 * k + 1]);
  return true;
}
#endif

bool is_jpeg(ByteSpan b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool is_gif(ByteSpan b) {
  return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

// A PNG's pixels with their opacity. The Windows build reads it through the
// system's imaging component, the Linux build through libpng; both give the
// samples as the file holds them, sixteen-bit ones cut to eight bits alike.
RgbaPixels decode_png(const std::string& name, ByteSpan b) {
#if defined(_WIN32)
  return decode_with_system(name, b);
#elif defined(MAKE_PATCHER_PNG)
  PngReading reading{b, 0, name, {}, {}, {}, {}, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, png_failed, png_warned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool read = info && read_png(png, info, reading);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!read) {
    if (!reading.refusal.empty()) throw ToolError(reading.refusal);
    throw ToolError("the picture " + quoted(name) + ": " +
                    (reading.pixels.width ? "the PNG data is damaged or cut short" : "not a readable PNG") +
                    (reading.error.empty() ? "" : " (" + reading.error + ")"));
  }
  return std::move(reading.pixels);
#else
  (void)b;
  throw ToolError("the picture " + quoted(name) + " is a PNG; this make-patcher reads BMP pictures only: save it as BMP");
#endif
}

// A JPEG's or GIF's pixels: through the system's imaging component, in the
// Windows build only.
RgbaPixels decode_other(const std::string& name, ByteSpan b, [[maybe_unused]] const char* format) {
#if defined(_WIN32)
  return decode_with_system(name, b);
#else
  (void)b;
  throw ToolError("the picture " + quoted(name) + " is a " + format +
                  "; this make-patcher reads BMP and PNG pictures (the Windows one JPEG and GIF too): save it as PNG");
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

void check_picture_size(long long width, long long height, const std::string& name, const char* where) {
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

Pixels composed_on_black(const RgbaPixels& p) {
  Pixels out;
  out.width = p.width;
  out.height = p.height;
  out.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (std::size_t k = 0, pixels = out.rgb.size() / 3; k < pixels; ++k) {
    const std::uint8_t* in = &p.rgba[k * 4];
    for (int c = 0; c < 3; ++c) out.rgb[k * 3 + c] = static_cast<std::uint8_t>((in[c] * in[3] + 127) / 255);
  }
  return out;
}

bool is_png(ByteSpan b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

bool png_supported() {
#if defined(MAKE_PATCHER_PNG) || defined(_WIN32)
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
  Pixels p = is_png(file)    ? composed_on_black(decode_png(name, file))
             : is_jpeg(file) ? composed_on_black(decode_other(name, file, "JPEG"))
             : is_gif(file)  ? composed_on_black(decode_other(name, file, "GIF"))
                             : decode_bmp(name, file);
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
