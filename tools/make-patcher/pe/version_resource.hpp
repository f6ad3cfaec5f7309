// The version information resource (VS_VERSION_INFO) the stub carries: written
// from an author's product name, version and copyright, and its strings read
// back for --list. Layout: nested blocks of length, value length, type, a
// UTF-16 key, padding to four bytes, the value, padding, the children.
#pragma once

#include <string>

#include "base/author_data.hpp"

namespace authoring {

// The version information of a product "X.Y" (up to "X.Y.Z.W"; "1.0" when
// empty), its description the product name. Throws ToolError when the
// product is empty or the version is no version.
Bytes version_resource(const std::string& product, const std::string& file_version, const std::string& copyright);

// `ProductName "Fix", FileVersion "1.2"`: the strings of a version resource
// that --list shows, each that is there.
std::string version_fields(ByteSpan version);

}  // namespace authoring
