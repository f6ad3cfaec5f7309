// Icons: the .ico file's directory checked and turned into an icon group
// whose entries point at icon resources instead of file offsets.
#include "image/icon.hpp"

#include <algorithm>

#include "base/little_endian.hpp"
#include "image/image_layouts.hpp"
#include "image/picture.hpp"

namespace authoring {

using namespace image;

namespace {

// The limit on the directory's image count; icon_resources also refuses a count of zero, so 1 to
// 64 images pass.
constexpr std::uint16_t MAX_ICON_IMAGES = 64;
constexpr std::uint32_t MIN_ICON_IMAGE_BYTES = 8;

// A directory entry stores each side in one byte, where 0 stands for 256: a stored 0 gives 256 and
// a stored 48 gives 48.
int side(std::uint8_t stored) { return stored ? stored : 256; }

}  // namespace

// Checks the header, the count and each image's bounds and kind, then builds the group as a header
// (0, the icon type, the count) followed by one entry per image, while collecting each image's
// bytes and a "WxH B-bit" description in step.
IconResources icon_resources(const BrandingFile& f) {
  check_input_size("icon", f.name, f.bytes.size(), MAX_ICON_BYTES);
  ByteSpan b = f.bytes;
  auto bad = [&](const std::string& why) { return ToolError("the icon \"" + f.name + "\": " + why); };
  if (b.size() < ICON_HEADER_SIZE || get16(b, 0) != 0 || get16(b, ICON_TYPE) != ICON_TYPE_ICON) {
    throw bad("not an .ico file (no icon header)");
  }
  std::uint16_t count = get16(b, ICON_COUNT);
  if (count == 0 || count > MAX_ICON_IMAGES) {
    throw bad("it says it holds " + std::to_string(count) + " images; 1 to 64 are taken");
  }
  // The offset just past the last directory entry must lie within the file before any entry is
  // read.
  if (icon_file_entry_at(count) > b.size()) {
    throw bad("its directory of " + std::to_string(count) + " images runs past the end of the file");
  }
  IconResources r;
  add16(r.group, 0);
  add16(r.group, ICON_TYPE_ICON);
  add16(r.group, count);
  for (std::uint16_t k = 0; k < count; ++k) {
    const std::size_t e = icon_file_entry_at(k);
    std::uint32_t size = get32(b, e + ICON_ENTRY_BYTES), at = get32(b, e + ICON_FILE_ENTRY_OFFSET);
    // Testing `at` first keeps `b.size() - at` from wrapping: for a 1000-byte file, an image of
    // 200 bytes at 900 fails since 200 > 100.
    if (size < MIN_ICON_IMAGE_BYTES || at > b.size() || size > b.size() - at) {
      throw bad("image " + std::to_string(k + 1) + " (" + std::to_string(size) + " bytes at offset " + std::to_string(at) +
                ") is not inside the file");
    }
    ByteSpan image = b.subspan(at, size);
    bool png = is_png(image);
    if (!png && get32(image, DIB_HEADER_SIZE) != DIB_INFO_HEADER_BYTES) {
      throw bad("image " + std::to_string(k + 1) + " is neither a bitmap nor a PNG");
    }
    // The directory's bit count is used as given for a PNG; a bitmap long enough to hold its own
    // field overrides it.
    std::uint16_t bits = get16(b, e + ICON_ENTRY_BIT_COUNT);
    if (!png && size >= DIB_BIT_COUNT + 2) bits = get16(image, DIB_BIT_COUNT);
    r.sizes.push_back(std::to_string(side(b[e + ICON_ENTRY_WIDTH])) + "x" + std::to_string(side(b[e + ICON_ENTRY_HEIGHT])) +
                      " " + std::to_string(bits) + "-bit" + (png ? " PNG" : ""));
    // The group entry: the directory entry's shared part, then the number of
    // the icon resource (filled in by the caller).
    r.group.insert(r.group.end(), b.begin() + static_cast<std::ptrdiff_t>(e),
                   b.begin() + static_cast<std::ptrdiff_t>(e + ICON_ENTRY_SHARED_SIZE));
    add16(r.group, 0);
    r.images.emplace_back(image.begin(), image.end());
  }
  return r;
}

std::size_t icon_group_count(ByteSpan group) {
  if (group.size() < ICON_HEADER_SIZE) return 0;
  // The stored count is capped by the whole entries the bytes hold, so a group claiming more
  // entries than it carries is read only to its last full entry.
  return std::min<std::size_t>(get16(group, ICON_COUNT), (group.size() - ICON_HEADER_SIZE) / ICON_GROUP_ENTRY_SIZE);
}

std::uint16_t icon_id(ByteSpan group, std::size_t k) { return get16(group, icon_group_entry_at(k) + ICON_GROUP_ENTRY_ID); }

// Writes in place; k must be below icon_group_count.
void set_icon_id(Bytes& group, std::size_t k, std::uint16_t id) { put16(group, icon_group_entry_at(k) + ICON_GROUP_ENTRY_ID, id); }

// Gives e.g. " 32x32/32-bit 256x256/32-bit", each entry led by a blank.
std::string icon_group_sizes(ByteSpan group) {
  std::string out;
  for (std::size_t k = 0; k < icon_group_count(group); ++k) {
    const std::size_t e = icon_group_entry_at(k);
    out += " " + std::to_string(side(group[e + ICON_ENTRY_WIDTH])) + "x" + std::to_string(side(group[e + ICON_ENTRY_HEIGHT])) +
           "/" + std::to_string(get16(group, e + ICON_ENTRY_BIT_COUNT)) + "-bit";
  }
  return out;
}

}  // namespace authoring
