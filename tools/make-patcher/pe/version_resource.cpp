// The version information resource: see version_resource.hpp.
#include "pe/version_resource.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/little_endian.hpp"
#include "platform/utf8.hpp"

namespace authoring {
namespace {

// The version block's language: Russian, Unicode, as the program's own texts.
const char VERSION_TABLE[] = "041904B0";
constexpr std::uint32_t VERSION_TRANSLATION = 0x04B00419;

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

Bytes version_resource(const std::string& product, const std::string& file_version, const std::string& copyright) {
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
  VersionNode table{VERSION_TABLE, {}, 0, true, {}};
  table.children.push_back(string_node("FileDescription", product));
  table.children.push_back(string_node("FileVersion", version));
  if (!copyright.empty()) table.children.push_back(string_node("LegalCopyright", copyright));
  table.children.push_back(string_node("ProductName", product));
  table.children.push_back(string_node("ProductVersion", version));
  Bytes translation;
  add32(translation, VERSION_TRANSLATION);
  VersionNode root{"VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), false, {}};
  root.children.push_back(VersionNode{"StringFileInfo", {}, 0, true, {table}});
  root.children.push_back(
      VersionNode{"VarFileInfo", {}, 0, true, {VersionNode{"Translation", translation, 4, false, {}}}});
  Bytes out;
  write_node(out, root);
  return out;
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
