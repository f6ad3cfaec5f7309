// The version information resource (VS_VERSION_INFO) the stub carries: written
// from an author's product name, version and copyright, and its strings read
// back for --list. Layout: nested blocks of length, value length, type, a
// UTF-16 key, padding to four bytes, the value, padding, the children.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/author_data.hpp"

namespace authoring {

// The language the stub's own version information is in: Russian, as the
// program's own texts.
inline constexpr std::uint16_t VERSION_LANGUAGE_RUSSIAN = 0x0419;

// The version information of a product "X.Y" (up to "X.Y.Z.W"; "1.0" when
// empty), its description the product name, its strings in Windows language
// `language` (Unicode). Throws ToolError when the product is empty or the
// version is no version.
Bytes version_resource(const std::string& product, const std::string& file_version, const std::string& copyright,
                       std::uint16_t language = VERSION_LANGUAGE_RUSSIAN);

// `version` with its strings' table and its translation in `language`,
// their code pages and everything else as they were. Throws ToolError when
// the version information does not read as such blocks.
Bytes version_in_language(ByteSpan version, std::uint16_t language);

// The language of the version information's first table of strings (its
// key, "040904B0" for US English in Unicode), and of its translation; none
// when it has none that reads.
struct VersionLanguages {
  std::optional<std::uint16_t> table, translation;
};
VersionLanguages version_languages(ByteSpan version);

// `ProductName "Fix", FileVersion "1.2"`: the strings of a version resource
// that --list shows, each that is there.
std::string version_fields(ByteSpan version);

}  // namespace authoring
