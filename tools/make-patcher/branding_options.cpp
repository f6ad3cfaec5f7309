#include "branding_options.hpp"

namespace authoring {

std::string* branding_option(BrandingOptions& o, const std::string& name) {
  if (name == "--icon") return &o.icon;
  if (name == "--picture") return &o.picture;
  if (name == "--text") return &o.text;
  if (name == "--music") return &o.music;
  if (name == "--product") return &o.product;
  if (name == "--file-version") return &o.file_version;
  if (name == "--copyright") return &o.copyright;
  return nullptr;
}

const char BRANDING_HELP[] = R"(
Branding (with any way of building a patcher; each is put into the patcher
itself, which stays one file; a companion file FIX.txt or FIX.xm beside a
patcher FIX.exe still wins over what is embedded):
  --icon FILE.ico     the patcher's icon, every size in the file
  --picture FILE      the window's picture: a 320 x 224 BMP; any other
                      uncompressed BMP or a PNG is converted to 24 bits, and
                      one smaller than 320 x 224 is centred on black
                      (letterboxed); a larger one is refused
  --text FILE.txt     the information text, read like FIX.txt (Windows-1251,
                      or UTF-8 with a BOM or multi-byte letters); it takes
                      the place of the generated lines
  --music FILE.xm     background music; refused when the player's loader
                      rejects it
  --product NAME      version information: product name and description
  --file-version X.Y  version information: the file and product version
                      (two to four numbers), 1.0 by default
  --copyright TEXT    version information: the copyright line
  Example: make-patcher patcher.exe fix.ips -o fix.exe --icon fix.ico
           --picture title.png --text readme.txt --music tune.xm
           --product "Game fix" --file-version 1.2
)";

Branding load_branding(const BrandingOptions& o,
                       const std::function<Bytes(const std::string& name, const char* role)>& read) {
  Branding b;
  auto file = [&](const std::string& name, const char* role) -> std::optional<BrandingFile> {
    if (name.empty()) return std::nullopt;
    return BrandingFile{name, read(name, role)};
  };
  b.icon = file(o.icon, "icon");
  b.picture = file(o.picture, "picture");
  b.text = file(o.text, "text");
  b.music = file(o.music, "music");
  b.product = o.product;
  b.file_version = o.file_version;
  b.copyright = o.copyright;
  if ((!b.file_version.empty() || !b.copyright.empty()) && b.product.empty()) {
    throw ToolError("--file-version and --copyright go with --product (the version information needs a product name)");
  }
  return b;
}

}  // namespace authoring
