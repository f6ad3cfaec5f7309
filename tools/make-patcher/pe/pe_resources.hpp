// The resources of a Windows executable (PE32 or PE32+), read into a flat
// list and written back as a new resource section. The writer keeps every
// other section where it is: it needs the resource section to be the last
// one, or to be followed only by the base relocations (which nothing but
// their data directory points at, so they may move). Every header field that
// depends on the resources is set again: the section table, the image size,
// the size of initialised data, the data directories and the checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/author_data.hpp"

namespace authoring {

// Resource types the patcher uses.
inline constexpr std::uint16_t RT_ICON = 3;
inline constexpr std::uint16_t RT_BITMAP = 2;
inline constexpr std::uint16_t RT_STRING = 6;
inline constexpr std::uint16_t RT_RCDATA = 10;
inline constexpr std::uint16_t RT_GROUP_ICON = 14;
inline constexpr std::uint16_t RT_VERSION = 16;
inline constexpr std::uint16_t RT_MANIFEST = 24;

// A type, a name or a language: a numeric identifier or a name (kept as
// UTF-16 code units, compared without regard to ASCII case, as Windows does).
struct ResourceKey {
  std::uint16_t id = 0;
  std::u16string name;  // empty: the key is `id`

  static ResourceKey of(std::uint16_t id) { return ResourceKey{id, {}}; }
  static ResourceKey named(const std::string& ascii);
  bool is_name() const { return !name.empty(); }
  std::string text() const;  // "MAINICON" or "#3"
};
// The order of a resource directory: names (upper-cased) first, then ids.
bool operator<(const ResourceKey& a, const ResourceKey& b);
bool operator==(const ResourceKey& a, const ResourceKey& b);

struct ResourceEntry {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language = 0;
  std::uint32_t code_page = 0;
  Bytes data;
};

// Every resource of an image, in directory order (type, name, language).
struct ResourceTree {
  std::vector<ResourceEntry> entries;

  const ResourceEntry* find(const ResourceKey& type, const ResourceKey& name) const;
  // Replaces the data of every language of (type, name), or adds it with
  // `language` when it is not there.
  void put(const ResourceKey& type, const ResourceKey& name, std::uint16_t language, Bytes data);
  void remove(const ResourceKey& type, const ResourceKey& name);
  void sort();
};
bool operator==(const ResourceTree& a, const ResourceTree& b);

// Reads the resource tree of `image`. Throws ToolError naming the offset or
// field when the image or its tree is damaged (loops, offsets outside the
// section, more than three levels).
ResourceTree read_resources(ByteSpan image);

// `image` with its resource section replaced by one holding `tree`. Bytes
// after the image (such as the four zero bytes a stub ends in) are dropped;
// the caller pads again. Throws ToolError when the layout does not allow it.
Bytes write_resources(ByteSpan image, const ResourceTree& tree);

// The size of the image proper: the end of the last section's raw data (or
// of the headers), so the caller can tell what lies after it.
std::uint64_t image_end(ByteSpan image);

// The checksum field's value for `file` as it stands (the field itself is
// counted as zero).
std::uint32_t pe_checksum(ByteSpan file);
// Sets the checksum field of `file` (after bytes were added behind the image).
void update_checksum(Bytes& file);

}  // namespace authoring
