// libFuzzer target: make-patcher's readers of an author's picture and icon.
//
// Each either refuses the file with a ToolError or gives a result, and never
// reads outside the bytes it is given (AddressSanitizer watches a buffer of
// exactly the input's size). A picture gives the window's bitmap: a 40-byte
// header for 320 x 224 at 24 bits and its rows, the picture shown no larger
// than the window and, when scaled, with its proportions. An icon gives a
// group that lists every image once, each image a part of the file. The
// input as a packed picture unpacks to a whole bitmap or is refused, and as
// a small picture's pixels it packs into data that unpacks to them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "authoring/picture_pack.hpp"
#include "base/little_endian.hpp"
#include "image/icon.hpp"
#include "image/image_layouts.hpp"
#include "image/picture.hpp"
#include "patch/packed_picture.hpp"

namespace {

using namespace authoring;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "image_fuzz: %s\n", what);
  std::abort();
}

void check_picture(ByteSpan file) {
  PictureBitmap bitmap;
  try {
    bitmap = picture_bitmap("fuzz.bmp", file);
  } catch (const ToolError&) {
    return;
  }
  constexpr std::size_t rows = std::size_t{PICTURE_WIDTH} * 3 * PICTURE_HEIGHT;
  if (bitmap.dib.size() != image::DIB_INFO_HEADER_BYTES + rows) finding("the bitmap has the wrong size");
  if (get32(bitmap.dib, image::DIB_WIDTH) != PICTURE_WIDTH || get32(bitmap.dib, image::DIB_HEIGHT) != PICTURE_HEIGHT ||
      get16(bitmap.dib, image::DIB_BIT_COUNT) != 24) {
    finding("the bitmap's header is not the window's picture");
  }
  const PictureSize& s = bitmap.source;
  const PictureSize& shown = bitmap.shown;
  if (s.width < 1 || s.height < 1 || s.width > MAX_PICTURE_SIDE || s.height > MAX_PICTURE_SIDE) {
    finding("a picture outside the sizes taken was read");
  }
  if (shown.width < 1 || shown.height < 1 || shown.width > PICTURE_WIDTH || shown.height > PICTURE_HEIGHT) {
    finding("the picture is shown larger than the window");
  }
  if (bitmap.scaled()) {
    if (shown.width != PICTURE_WIDTH && shown.height != PICTURE_HEIGHT) finding("a scaled picture fills neither side");
    // Proportions kept to within the rounding of the shorter side.
    const double source_ratio = double(s.width) / s.height, shown_ratio = double(shown.width) / shown.height;
    const double slack = 1.0 / std::min(shown.width, shown.height) + 1e-9;
    if (std::abs(source_ratio / shown_ratio - 1.0) > slack * std::max(1.0, source_ratio / shown_ratio) + slack) {
      finding("a scaled picture lost its proportions");
    }
  } else if (!(shown == s)) {
    finding("a picture that fits was resized");
  }
}

// The input as a packed picture unpacks to a whole bitmap or is refused; the
// input as the pixels of a small picture (its first byte gives the width)
// packs into data that unpacks to the same pixels.
void check_packed(ByteSpan file) {
  const auto picture = patch::unpack_picture(file);
  if (picture && (picture->width == 0 || picture->height == 0 ||
                  picture->bits.size() != picture->stride() * picture->height)) {
    finding("a packed picture unpacked to a bitmap of the wrong size");
  }
  if (file.size() < 4) return;
  patch::PictureBits bits{1u + file[0] % 97u, 0, {}};
  const std::size_t row = 3 * std::size_t{bits.width};
  bits.height = static_cast<unsigned>(std::min<std::size_t>((file.size() - 1) / row, patch::PACKED_PICTURE_MAX_SIDE));
  if (bits.height == 0) return;
  bits.bits.assign(bits.stride() * bits.height, 0);
  for (std::size_t y = 0; y < bits.height; ++y) {
    std::memcpy(bits.bits.data() + y * bits.stride(), file.data() + 1 + y * row, row);
  }
  const auto back = patch::unpack_picture(pack_picture(bits));
  if (!back || back->width != bits.width || back->height != bits.height || back->bits != bits.bits) {
    finding("a packed picture does not unpack to its pixels");
  }
}

void check_icon(ByteSpan file) {
  IconResources icon;
  try {
    icon = icon_resources({"fuzz.ico", Bytes(file.begin(), file.end())});
  } catch (const ToolError&) {
    return;
  }
  const std::size_t count = icon.images.size();
  if (count == 0 || icon.sizes.size() != count) finding("an icon without images was taken");
  if (icon.group.size() != image::icon_group_entry_at(count) || icon_group_count(icon.group) != count) {
    finding("the icon group does not list every image once");
  }
  for (const Bytes& image : icon.images) {
    if (image.empty() || image.size() > file.size()) finding("an icon image larger than the file");
    const auto at = std::search(file.begin(), file.end(), image.begin(), image.end());
    if (at == file.end()) finding("an icon image that is not part of the file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so a read past it is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const ByteSpan file(copy.get(), size);
  check_picture(file);
  check_icon(file);
  check_packed(file);
  return 0;
}
