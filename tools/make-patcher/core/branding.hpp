// An author's branding of the patcher stub: their icon, picture, information
// text, music and version information, put into the stub's resources so that
// the finished patcher is one file. The stub shows what it embeds whenever
// the companion file is absent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/author_data.hpp"
#include "patch/texts.hpp"
#include "image/picture.hpp"

namespace authoring {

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
  // The version information's Windows language: the texts' language when it
  // is known (a built-in table, a strings file that names it); 0 leaves it
  // as the stub's own, Russian.
  std::uint16_t version_language = 0;
  std::vector<std::string> warnings;    // found on reading the inputs; the work goes on

  bool empty() const {
    return !icon && !picture && !text && !music && product.empty() && file_version.empty() && copyright.empty() &&
           !texts;
  }
};

// The largest input of each kind that make-patcher takes.
inline constexpr std::size_t MAX_TEXT_BYTES = 1u << 20;

// `stub` (the image, ending in four zero bytes) with the branding in its
// resources, ending in four zero bytes again and holding no patch signature.
// Throws ToolError naming the input and what is wrong with it. What it did
// to an input that the author should hear of (a picture scaled down to fit)
// goes to `notes`, one sentence each.
Bytes brand_stub(ByteSpan stub, const Branding& branding, std::vector<std::string>* notes = nullptr);

// What the image embeds, for --list: icon sizes, picture, text, music title,
// version fields. One line each, "  " before each.
std::string describe_branding(ByteSpan image);

}  // namespace authoring
