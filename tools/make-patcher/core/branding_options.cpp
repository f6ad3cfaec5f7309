#include "core/branding_options.hpp"

#include "texts/languages.hpp"
#include "texts/text_width.hpp"

namespace authoring {

std::optional<std::string> branding_usage_error(const BrandingOptions& o) {
  if (!o.language.empty() && !o.strings.empty()) {
    return "--language and --strings both give the texts: take one (a strings file may start from a built-in "
           "language, see --strings-template)";
  }
  if (!o.language.empty() && !builtin_texts(o.language)) {
    return "--language " + o.language + ": no such built-in language (there are " + BUILTIN_LANGUAGES + ")";
  }
  return std::nullopt;
}

namespace {

// The information panel draws its text in the window's font. A text the
// panel reads as UTF-8 (it has a byte-order mark, or is valid UTF-8 with
// letters beyond ASCII) may hold characters the font lacks; one read as
// Windows-1251 has only characters the font has.
std::optional<std::string> panel_text_warning(const BrandingFile& text) {
  std::string_view bytes(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size());
  bytes = bytes.substr(0, bytes.find('\0'));  // the panel shows the text up to its first NUL byte
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::optional<char32_t> missing = first_character_not_in_font(bytes);
  if (!missing) return std::nullopt;
  return "the text \"" + text.name + "\" has " + not_in_font(*missing) + " (the information panel)";
}

}  // namespace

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
  if (b.text) {
    if (auto w = panel_text_warning(*b.text)) b.warnings.push_back(*w);
  }
  b.music = file(o.music, "music");
  b.product = o.product;
  b.file_version = o.file_version;
  b.copyright = o.copyright;
  if (!o.language.empty()) {
    b.texts = builtin_texts(o.language);
    b.texts_language = b.version_language = language_id(o.language);
    for (const std::string& p : layout_problems(*b.texts)) b.warnings.push_back("--language " + o.language + ": " + p);
  } else if (!o.strings.empty()) {
    StringsFile file = parse_strings(read(o.strings, "strings file"), o.strings);
    b.texts = std::move(file.texts);
    // Neutral, unless the file names its language.
    b.texts_language = b.version_language = file.language.value_or(0);
  }
  if ((!b.file_version.empty() || !b.copyright.empty()) && b.product.empty()) {
    throw ToolError("--file-version and --copyright go with --product (the version information needs a product name)");
  }
  return b;
}

}  // namespace authoring
