// The layouts of the picture and icon files make-patcher reads and of the
// resources it writes from them, named once: the BMP file header and the
// bitmap info header (which is also the start of a bitmap resource and of a
// bitmap image in an icon), the ICO file's directory and the icon group
// resource's directory. Offsets in bytes from the start of their header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace authoring::image {

// The BMP file header ("BM", file size, reserved, where the pixels start).
inline constexpr std::size_t BMP_FILE_HEADER_SIZE = 14;
inline constexpr std::size_t BMP_PIXELS_AT = 10;

// The bitmap info header (offsets from its start; the BMP file's starts at
// BMP_FILE_HEADER_SIZE).
inline constexpr std::size_t DIB_HEADER_SIZE = 0;  // the header's own size: 40, 108 or 124
inline constexpr std::size_t DIB_WIDTH = 4;
inline constexpr std::size_t DIB_HEIGHT = 8;       // negative: rows from the top
inline constexpr std::size_t DIB_PLANES = 12;
inline constexpr std::size_t DIB_BIT_COUNT = 14;
inline constexpr std::size_t DIB_COMPRESSION = 16;
inline constexpr std::size_t DIB_IMAGE_SIZE = 20;
inline constexpr std::size_t DIB_COLOURS_USED = 32;
inline constexpr std::uint32_t DIB_INFO_HEADER_BYTES = 40;  // BITMAPINFOHEADER
inline constexpr std::uint32_t DIB_V4_HEADER_BYTES = 108;
inline constexpr std::uint32_t DIB_V5_HEADER_BYTES = 124;
// The shortest BMP file: the file header and an info header.
inline constexpr std::size_t BMP_MIN_SIZE = BMP_FILE_HEADER_SIZE + DIB_INFO_HEADER_BYTES;
inline constexpr std::size_t BMP_PALETTE_ENTRY_SIZE = 4;  // blue, green, red, zero

// The ICO file and the icon group resource share their header (reserved 0,
// type 1, count) and the first 12 bytes of each directory entry (width,
// height, colours, reserved, planes, bits per pixel, image size); the file's
// entry then gives the image's offset in the file, the group's entry the
// number of the icon resource that holds it.
inline constexpr std::size_t ICON_HEADER_SIZE = 6;
inline constexpr std::size_t ICON_TYPE = 2;
inline constexpr std::size_t ICON_COUNT = 4;
inline constexpr std::uint16_t ICON_TYPE_ICON = 1;
inline constexpr std::size_t ICON_ENTRY_WIDTH = 0;   // 0 means 256
inline constexpr std::size_t ICON_ENTRY_HEIGHT = 1;  // 0 means 256
inline constexpr std::size_t ICON_ENTRY_BIT_COUNT = 6;
inline constexpr std::size_t ICON_ENTRY_BYTES = 8;
inline constexpr std::size_t ICON_ENTRY_SHARED_SIZE = 12;
inline constexpr std::size_t ICON_FILE_ENTRY_OFFSET = 12;  // the image's offset in the .ico file
inline constexpr std::size_t ICON_FILE_ENTRY_SIZE = 16;
inline constexpr std::size_t ICON_GROUP_ENTRY_ID = 12;     // the icon resource's number
inline constexpr std::size_t ICON_GROUP_ENTRY_SIZE = 14;

// Where entry k of an .ico file's directory, or of an icon group, begins.
inline constexpr std::size_t icon_file_entry_at(std::size_t k) { return ICON_HEADER_SIZE + ICON_FILE_ENTRY_SIZE * k; }
inline constexpr std::size_t icon_group_entry_at(std::size_t k) { return ICON_HEADER_SIZE + ICON_GROUP_ENTRY_SIZE * k; }

}  // namespace authoring::image
