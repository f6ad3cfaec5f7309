// The window's picture from an author's BMP or PNG (on Windows also JPEG or
// GIF): decoded to 24 bits,
// scaled down by area averaging when it is larger than the window shows
// (its proportions kept), centred on black when smaller, and written as the
// bitmap resource the stub paints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/author_data.hpp"
#include "patch/stub_contract.hpp"

namespace authoring {

// The picture the window shows: 320 x 224 pixels, 24 bits (the contract's).
using patch::PICTURE_HEIGHT;
using patch::PICTURE_WIDTH;
// The largest picture make-patcher reads, in either direction.
inline constexpr int MAX_PICTURE_SIDE = 4096;
// The largest picture file make-patcher reads.
inline constexpr std::size_t MAX_PICTURE_BYTES = 16u << 20;

// True when this make-patcher reads PNG pictures.
bool png_supported();
// True when `file` begins with the PNG signature.
bool is_png(ByteSpan file);

// Pixels as rows from the top, three bytes (red, green, blue) a pixel.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Pixels with their opacity, as a picture file's decoder gives them: rows
// from the top, four bytes (red, green, blue, alpha; the colours not
// multiplied by the alpha) a pixel.
struct RgbaPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// A sixteen-bit sample cut to eight bits, rounded to the nearest: every
// decoder's sixteen-bit pictures come out the same.
inline std::uint8_t eight_bits_of(std::uint32_t sample16) {
  return static_cast<std::uint8_t>((sample16 * 255 + 32895) >> 16);
}

// The picture as the window shows it, on black: each colour times its
// opacity, (colour * alpha + 127) / 255, in whole numbers, so that every
// decoder's pixels come out the same.
Pixels composed_on_black(const RgbaPixels& p);

// Refuses (ToolError naming the file and `where` the size was read) a
// picture of no pixels or larger than make-patcher reads.
void check_picture_size(long long width, long long height, const std::string& name, const char* where);

// What the system's imaging component (Windows Imaging Component) reads for
// the Windows make-patcher: PNG, JPEG, GIF (its first frame). Throws
// ToolError naming the file when it cannot be read; the size is checked
// before any pixel is decoded. Only in the Windows build.
RgbaPixels decode_with_system(const std::string& name, ByteSpan file);

// The size a picture of width x height is shown at: itself when it fits the
// window, else the largest size of its proportions that fits (each side at
// least one pixel).
struct PictureSize {
  int width, height;
  bool operator==(const PictureSize&) const = default;
};
PictureSize fitted_size(int width, int height);

// `p` resampled to width x height (not larger than p) by area averaging:
// each new pixel is the mean of the source area it covers, each source pixel
// weighted by the part of it inside, rounded to the nearest value.
Pixels scaled_down(const Pixels& p, int width, int height);

// The bitmap resource (a 40-byte header and bottom-up 24-bit rows) of a
// picture file, and what was done to fit it.
struct PictureBitmap {
  Bytes dib;
  PictureSize source;  // the file's picture
  PictureSize shown;   // as the window shows it, centred on black
  bool scaled() const { return !(source == shown); }
};
// Throws ToolError naming the file (`name`) and what is wrong with it.
PictureBitmap picture_bitmap(const std::string& name, ByteSpan file);

}  // namespace authoring
