// An author's icon (.ico, every size in it) as the stub's icon resources: the
// group that lists the images, and the images themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/author_data.hpp"

namespace authoring {

// The largest icon file make-patcher reads.
inline constexpr std::size_t MAX_ICON_BYTES = 4u << 20;

struct IconResources {
  Bytes group;                 // RT_GROUP_ICON data; identifiers filled in by the caller (set_icon_id)
  std::vector<Bytes> images;   // RT_ICON data
  std::vector<std::string> sizes;  // "32x32 32-bit" for each image
};

// The icon group and its images, in the file's order. Throws ToolError
// naming the file and what is wrong with it.
IconResources icon_resources(const BrandingFile& icon);

// The number of images an icon group lists (as far as its data holds them),
// the icon resource number of image k, and setting it.
std::size_t icon_group_count(ByteSpan group);
std::uint16_t icon_id(ByteSpan group, std::size_t k);
void set_icon_id(Bytes& group, std::size_t k, std::uint16_t id);

// " 16x16/32-bit 32x32/32-bit": the sizes an icon group lists, for --list.
std::string icon_group_sizes(ByteSpan group);

}  // namespace authoring
