// The version information resource: see version_resource.hpp.
#include "pe/version_resource.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/little_endian.hpp"
#include "platform/utf8.hpp"

namespace authoring {
namespace {

// The version block's code page: Unicode.
constexpr std::uint16_t VERSION_CODE_PAGE = 1200;  // 0x04B0
constexpr std::size_t TABLE_KEY_LENGTH = 8;         // "LLLLCCCC": language, then code page, in hex

// One block of the version information: length, value length, type, key,
// padding to four bytes, value, padding, children.
struct VersionNode {
  std::string key;
  Bytes value;
  std::uint16_t value_length;  // in words for text, in bytes for binary
  bool text;
  std::vector<VersionNode> children;
};

void pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

void add_utf16(Bytes& b, const std::string& utf8) {
  for (char16_t unit : platform::utf16_units(utf8)) add16(b, unit);
  add16(b, 0);
}

Bytes utf16_of(const std::string& utf8) {
  Bytes b;
  add_utf16(b, utf8);
  return b;
}

void write_node(Bytes& out, const VersionNode& n) {
  pad4(out);
  std::size_t start = out.size();
  add16(out, 0);
  add16(out, n.value_length);
  add16(out, n.text ? 1 : 0);
  add_utf16(out, n.key);
  pad4(out);
  out.insert(out.end(), n.value.begin(), n.value.end());
  for (const VersionNode& c : n.children) write_node(out, c);
  put16(out, start, static_cast<std::uint32_t>(out.size() - start));
}

VersionNode string_node(const std::string& key, const std::string& value) {
  Bytes v = utf16_of(value);
  return VersionNode{key, v, static_cast<std::uint16_t>(v.size() / 2), true, {}};
}

std::size_t align4(std::size_t at) { return (at + 3) / 4 * 4; }

// "041904B0": a table's key, from its language and code page.
std::string table_key(std::uint16_t language, std::uint16_t code_page) {
  char key[TABLE_KEY_LENGTH + 1];
  std::snprintf(key, sizeof key, "%04X%04X", language, code_page);
  return key;
}

// A block as it lies in the version information's bytes.
struct Block {
  std::size_t end = 0;  // past its last byte
  std::u16string key;
  std::size_t key_at = 0, value_at = 0, value_size = 0, children_at = 0;
};

// The block at `at`, inside its parent that ends at `limit`; none when it
// does not read (a length that leaves the parent, a key without its end).
std::optional<Block> block_at(ByteSpan d, std::size_t at, std::size_t limit) {
  if (limit > d.size() || at > limit || limit - at < 6) return std::nullopt;
  Block b;
  const std::size_t length = get16(d, at);
  if (length < 6 || length > limit - at) return std::nullopt;
  b.end = at + length;
  const std::size_t value_length = get16(d, at + 2);
  const bool text = get16(d, at + 4) == 1;
  b.key_at = at + 6;
  std::size_t k = b.key_at;
  for (; k + 1 < b.end && get16(d, k) != 0; k += 2) b.key.push_back(static_cast<char16_t>(get16(d, k)));
  if (k + 1 >= b.end) return std::nullopt;
  b.value_at = std::min(align4(k + 2), b.end);
  b.value_size = text ? value_length * 2 : value_length;
  if (b.value_size > b.end - b.value_at) return std::nullopt;
  b.children_at = std::min(align4(b.value_at + b.value_size), b.end);
  return b;
}

// Each child of `parent`, in order, until one does not read.
template <typename Visit>
void each_child(ByteSpan d, const Block& parent, Visit visit) {
  for (std::size_t at = parent.children_at; at < parent.end; ) {
    std::optional<Block> child = block_at(d, at, parent.end);
    if (!child) return;
    visit(*child);
    at = align4(child->end);
  }
}

// The tables of strings and the translation of the version information.
struct LanguageFields {
  std::vector<Block> tables;        // under "StringFileInfo"
  std::optional<Block> translation; // under "VarFileInfo"
};

LanguageFields language_fields(ByteSpan d) {
  LanguageFields f;
  std::optional<Block> root = block_at(d, 0, d.size());
  if (!root) return f;
  each_child(d, *root, [&](const Block& part) {
    if (part.key == u"StringFileInfo") {
      each_child(d, part, [&](const Block& table) {
        if (table.key.size() == TABLE_KEY_LENGTH) f.tables.push_back(table);
      });
    } else if (part.key == u"VarFileInfo") {
      each_child(d, part, [&](const Block& var) {
        if (var.key == u"Translation" && var.value_size >= 4 && !f.translation) f.translation = var;
      });
    }
  });
  return f;
}

// "X.Y" (up to "X.Y.Z.W") to four 16-bit numbers; none when it is not one.
std::optional<std::array<std::uint16_t, 4>> version_numbers(const std::string& text) {
  std::array<std::uint16_t, 4> parts{};
  std::size_t part = 0, digits = 0;
  std::uint32_t value = 0;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k == text.size() || text[k] == '.') {
      if (digits == 0 || part == 4) return std::nullopt;
      parts[part++] = static_cast<std::uint16_t>(value);
      value = 0;
      digits = 0;
      continue;
    }
    if (text[k] < '0' || text[k] > '9' || ++digits > 5) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(text[k] - '0');
    if (value > 65535) return std::nullopt;
  }
  if (part < 2) return std::nullopt;
  return parts;
}

}  // namespace

Bytes version_resource(const std::string& product, const std::string& file_version, const std::string& copyright,
                       std::uint16_t language) {
  if (product.empty()) throw ToolError("version information needs the product name (--product)");
  std::string version = file_version.empty() ? "1.0" : file_version;
  std::optional<std::array<std::uint16_t, 4>> numbers = version_numbers(version);
  if (!numbers) throw ToolError("the file version \"" + version + "\" is not two to four numbers 0..65535 with dots, e.g. 1.2");
  const std::array<std::uint16_t, 4>& v = *numbers;
  Bytes fixed;
  add32(fixed, 0xFEEF04BD);
  add32(fixed, 0x00010000);
  for (int twice = 0; twice < 2; ++twice) {  // file version, then product version
    add32(fixed, std::uint32_t{v[0]} << 16 | v[1]);
    add32(fixed, std::uint32_t{v[2]} << 16 | v[3]);
  }
  add32(fixed, 0x3F);        // flags mask
  add32(fixed, 0);           // flags
  add32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
  add32(fixed, 1);           // VFT_APP
  add32(fixed, 0);
  add32(fixed, 0);
  add32(fixed, 0);
  VersionNode table{table_key(language, VERSION_CODE_PAGE), {}, 0, true, {}};
  table.children.push_back(string_node("FileDescription", product));
  table.children.push_back(string_node("FileVersion", version));
  if (!copyright.empty()) table.children.push_back(string_node("LegalCopyright", copyright));
  table.children.push_back(string_node("ProductName", product));
  table.children.push_back(string_node("ProductVersion", version));
  Bytes translation;
  add16(translation, language);
  add16(translation, VERSION_CODE_PAGE);
  VersionNode root{"VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), false, {}};
  root.children.push_back(VersionNode{"StringFileInfo", {}, 0, true, {table}});
  root.children.push_back(
      VersionNode{"VarFileInfo", {}, 0, true, {VersionNode{"Translation", translation, 4, false, {}}}});
  Bytes out;
  write_node(out, root);
  return out;
}

Bytes version_in_language(ByteSpan version, std::uint16_t language) {
  const LanguageFields f = language_fields(version);
  if (f.tables.empty() || !f.translation) {
    throw ToolError("the stub's version information has no table of strings and translation to put in language " +
                    table_key(language, 0).substr(0, 4) + " (is the stub's version resource damaged?)");
  }
  Bytes out(version.begin(), version.end());
  // A table's key names the language in its first four digits, the code
  // page in the last four; a translation is pairs of language and code page.
  for (const Block& table : f.tables) {
    const std::string digits = table_key(language, 0);
    for (std::size_t k = 0; k < 4; ++k) put16(out, table.key_at + 2 * k, static_cast<std::uint8_t>(digits[k]));
  }
  for (std::size_t pair = 0; pair + 4 <= f.translation->value_size; pair += 4) {
    put16(out, f.translation->value_at + pair, language);
  }
  return out;
}

VersionLanguages version_languages(ByteSpan version) {
  const LanguageFields f = language_fields(version);
  VersionLanguages l;
  if (!f.tables.empty()) l.table = four_hex_digits(f.tables[0].key.substr(0, 4));
  if (f.translation) l.translation = get16(version, f.translation->value_at);
  return l;
}

std::string version_fields(ByteSpan d) {
  // The strings of the first table, read as UTF-16 key/value pairs.
  std::string fields;
  for (const char* key : {"ProductName", "FileVersion", "LegalCopyright"}) {
    Bytes k = utf16_of(key);
    auto it = std::search(d.begin(), d.end(), k.begin(), k.end());
    if (it == d.end()) continue;
    std::size_t at = static_cast<std::size_t>(it - d.begin()) + k.size();
    at = (at + 3) / 4 * 4;
    std::u16string value;
    for (; at + 1 < d.size() && get16(d, at) != 0; at += 2) value.push_back(static_cast<char16_t>(get16(d, at)));
    fields += std::string(fields.empty() ? "" : ", ") + key + " \"" + platform::utf8_of_units(value) + "\"";
  }
  return fields;
}

}  // namespace authoring
