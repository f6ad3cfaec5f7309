// An author's branding of the patcher stub: their icon, picture, information
// text, music and version information, put into the stub's resources so that
// the finished patcher is one file. The stub shows what it embeds whenever
// the companion file is absent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "make_patcher.hpp"
#include "patch/texts.hpp"
#include "picture.hpp"

namespace authoring {

// An input file: its name (for messages) and its bytes.
struct BrandingFile {
  std::string name;
  Bytes bytes;
};

struct Branding {
  std::optional<BrandingFile> icon;     // .ico, every size in it
  std::optional<BrandingFile> picture;  // BMP or PNG, fitted to 320 x 224
  std::optional<BrandingFile> text;     // the information text, as the .txt file
  std::optional<BrandingFile> music;    // an XM module
  std::string product;                  // version information: product name and file description
  std::string file_version;             // "X.Y" (up to four numbers)
  std::string copyright;                // the copyright line, optional
  std::optional<patch::Texts> texts;    // every text the patcher shows, checked
  std::uint16_t texts_language = 0;     // the string table's Windows language
  std::vector<std::string> warnings;    // found on reading the inputs; the work goes on

  bool empty() const {
    return !icon && !picture && !text && !music && product.empty() && file_version.empty() && copyright.empty() &&
           !texts;
  }
};

// The largest input of each kind that make-patcher takes.
inline constexpr std::size_t MAX_ICON_BYTES = 4u << 20;
inline constexpr std::size_t MAX_TEXT_BYTES = 1u << 20;
inline constexpr std::size_t MAX_MUSIC_BYTES = 16u << 20;

// `stub` (the image, ending in four zero bytes) with the branding in its
// resources, ending in four zero bytes again and holding no patch signature.
// Throws ToolError naming the input and what is wrong with it. What it did
// to an input that the author should hear of (a picture scaled down to fit)
// goes to `notes`, one sentence each.
Bytes brand_stub(ByteSpan stub, const Branding& branding, std::vector<std::string>* notes = nullptr);

// The pieces, each checked (throwing ToolError naming the file): the picture
// (picture.hpp); the icon group and its images, in the file's order;
struct IconResources {
  Bytes group;                 // RT_GROUP_ICON data; identifiers filled in by the caller
  std::vector<Bytes> images;   // RT_ICON data
  std::vector<std::string> sizes;  // "32x32 32-bit" for each image
};
IconResources icon_resources(const BrandingFile& icon);
// the version information;
Bytes version_resource(const std::string& product, const std::string& file_version, const std::string& copyright);
// the music, loaded with the player's own loader (its title when it loads).
std::string check_music(const BrandingFile& music);

// What the image embeds, for --list: icon sizes, picture, text, music title,
// version fields. One line each, "  " before each.
std::string describe_branding(ByteSpan image);

}  // namespace authoring
