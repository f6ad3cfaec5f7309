// Branding the stub: each input checked and turned into the resource the
// stub reads (icon group and icons, the picture's bitmap, raw-data text and
// music, version information), then the stub's resource section rewritten.
#include "branding.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "patch/stub_contract.hpp"
#include "music/module_check.hpp"
#include "music/module_load.hpp"
#include "music/player.hpp"
#include "languages.hpp"
#include "little_endian.hpp"
#include "pe_resources.hpp"
#include "picture.hpp"
#include "song_pass.hpp"

namespace authoring {
namespace {

// The version block's language: Russian, Unicode, as the program's own texts.
const char VERSION_TABLE[] = "041904B0";
// VERSION_TABLE with its two halves swapped: add32 writes the low word first, so the Translation
// value holds the language id before the code page.
constexpr std::uint32_t VERSION_TRANSLATION = 0x04B00419;

std::string quoted(const BrandingFile& f) { return "\"" + f.name + "\""; }

void check_size(const BrandingFile& f, const char* role, std::size_t limit) {
  check_input_size(role, f.name, f.bytes.size(), limit);
}

}  // namespace

// Turns an .ico file into a group resource and one resource per image. The group keeps each
// entry's 12 descriptive bytes plus a 2-byte id left 0 for brand_stub to fill, so group entries
// are 14 bytes where the file's are 16.
IconResources icon_resources(const BrandingFile& f) {
  check_size(f, "icon", MAX_ICON_BYTES);
  ByteSpan b = f.bytes;
  auto bad = [&](const std::string& why) { return ToolError("the icon " + quoted(f) + ": " + why); };
  // The header is a reserved 0, then type 1 (icon), then the image count.
  if (b.size() < 6 || get16(b, 0) != 0 || get16(b, 2) != 1) throw bad("not an .ico file (no icon header)");
  std::uint16_t count = get16(b, 4);
  if (count == 0 || count > 64) throw bad("it says it holds " + std::to_string(count) + " images; 1 to 64 are taken");
  // The directory takes 6 + 16 × count bytes, e.g. 38 for two images.
  if (6 + 16ull * count > b.size()) throw bad("its directory of " + std::to_string(count) + " images runs past the end of the file");
  IconResources r;
  add16(r.group, 0);
  add16(r.group, 1);
  add16(r.group, count);
  for (std::uint16_t k = 0; k < count; ++k) {
    std::size_t e = 6 + 16 * k;
    std::uint32_t size = get32(b, e + 8), at = get32(b, e + 12);
    // at is checked first so that b.size() - at cannot wrap, which makes this the overflow-free
    // form of at + size > b.size(). The minimum of 8 lets the image's first four bytes be read
    // below.
    if (size < 8 || at > b.size() || size > b.size() - at) {
      throw bad("image " + std::to_string(k + 1) + " (" + std::to_string(size) + " bytes at offset " + std::to_string(at) +
                ") is not inside the file");
    }
    ByteSpan image = b.subspan(at, size);
    bool png = is_png(image);
    // A bitmap image starts with a 40-byte header whose first field is its own size, 40.
    if (!png && get32(image, 0) != 40) throw bad("image " + std::to_string(k + 1) + " is neither a bitmap nor a PNG");
    // A width or height byte of 0 means 256.
    int width = b[e] ? b[e] : 256, height = b[e + 1] ? b[e + 1] : 256;
    std::uint16_t bits = get16(b, e + 6);
    // For a bitmap, the bit count at offset 14 of its own header replaces the directory's, but
    // only when 16 bytes are there; a PNG keeps the directory's value.
    if (!png && size >= 16) bits = get16(image, 14);
    r.sizes.push_back(std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bits) + "-bit" +
                      (png ? " PNG" : ""));
    // The group entry: the directory entry's first 12 bytes, then the
    // identifier of the icon resource (filled in by the caller).
    r.group.insert(r.group.end(), b.begin() + static_cast<std::ptrdiff_t>(e), b.begin() + static_cast<std::ptrdiff_t>(e + 12));
    add16(r.group, 0);
    r.images.emplace_back(image.begin(), image.end());
  }
  return r;
}

namespace {

// One block of the version information: length, value length, type, key,
// padding to four bytes, value, padding, children.
struct VersionNode {
  std::string key;
  Bytes value;
  std::uint16_t value_length;  // in words for text, in bytes for binary
  bool text;
  std::vector<VersionNode> children;
};

// Zero bytes up to the next multiple of four, counted from the start of out.
void pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// Appends the text as UTF-16 units, then a terminating zero unit.
void add_utf16(Bytes& b, const std::string& utf8) {
  for (char16_t unit : utf16_units(utf8)) add16(b, unit);
  add16(b, 0);
}

Bytes utf16_of(const std::string& utf8) {
  Bytes b;
  add_utf16(b, utf8);
  return b;
}

// Writes a node, then its children recursively. The length field is written as 0 and patched at
// the end, so it counts from the node's own start to the end of its last child: it takes in the
// padding before each child, but none after the last.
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
  // value_length counts UTF-16 units with the terminator: "1.0" gives 8 bytes and a length of 4.
  return VersionNode{key, v, static_cast<std::uint16_t>(v.size() / 2), true, {}};
}

// "X.Y" (up to "X.Y.Z.W") to four 16-bit numbers; none when it is not one.
std::optional<std::array<std::uint16_t, 4>> version_numbers(const std::string& text) {
  std::array<std::uint16_t, 4> parts{};
  std::size_t part = 0, digits = 0;
  std::uint32_t value = 0;
  // k runs one past the end, so the last number is closed just like one followed by a dot.
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k == text.size() || text[k] == '.') {
      // An empty number (a leading, doubled or trailing dot) or a fifth number is refused.
      if (digits == 0 || part == 4) return std::nullopt;
      parts[part++] = static_cast<std::uint16_t>(value);
      value = 0;
      digits = 0;
      continue;
    }
    // Six or more digits are refused outright; value > 65535 below catches five-digit numbers such
    // as 70000.
    if (text[k] < '0' || text[k] > '9' || ++digits > 5) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(text[k] - '0');
    if (value > 65535) return std::nullopt;
  }
  // "1.2" gives {1, 2, 0, 0}; "7" alone is refused.
  if (part < 2) return std::nullopt;
  return parts;
}

}  // namespace

// Builds the version resource: a fixed binary block of numbers, a string table keyed by
// VERSION_TABLE, and a translation. An empty file version becomes "1.0", and an empty product is
// refused.
Bytes version_resource(const std::string& product, const std::string& file_version, const std::string& copyright) {
  if (product.empty()) throw ToolError("version information needs the product name (--product)");
  std::string version = file_version.empty() ? "1.0" : file_version;
  std::optional<std::array<std::uint16_t, 4>> numbers = version_numbers(version);
  if (!numbers) throw ToolError("the file version \"" + version + "\" is not two to four numbers 0..65535 with dots, e.g. 1.2");
  const std::array<std::uint16_t, 4>& v = *numbers;
  Bytes fixed;
  // The fixed block's signature and structure version, as Windows defines them for
  // VS_FIXEDFILEINFO.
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
  // The file subtype and the two date words, all zero.
  add32(fixed, 0);
  add32(fixed, 0);
  add32(fixed, 0);
  VersionNode table{VERSION_TABLE, {}, 0, true, {}};
  table.children.push_back(string_node("FileDescription", product));
  table.children.push_back(string_node("FileVersion", version));
  // LegalCopyright is left out when empty; the other four strings are always written, with the
  // product serving as both description and name.
  if (!copyright.empty()) table.children.push_back(string_node("LegalCopyright", copyright));
  table.children.push_back(string_node("ProductName", product));
  table.children.push_back(string_node("ProductVersion", version));
  Bytes translation;
  add32(translation, VERSION_TRANSLATION);
  // The fixed block is binary, so its value length is in bytes: 13 words, 52 bytes.
  VersionNode root{"VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), false, {}};
  root.children.push_back(VersionNode{"StringFileInfo", {}, 0, true, {table}});
  root.children.push_back(
      VersionNode{"VarFileInfo", {}, 0, true, {VersionNode{"Translation", translation, 4, false, {}}}});
  Bytes out;
  write_node(out, root);
  return out;
}

namespace {

// Why the player would not play the module (empty when it would), its title,
// and the length of one pass through it in seconds (0 when it never goes
// round in an hour).
struct MusicVerdict {
  std::string why;
  music::TitleBuffer title{};
  double seconds = 0;
};

// Loads the module as the player would. On success it measures one pass, capped at an hour of
// output frames; on failure it asks check_module for a reason.
MusicVerdict music_verdict(ByteSpan b) {
  MusicVerdict v;
  music::ModuleHeap heap;
  music::SongState song{};
  if (music::load_for_playing(b.data(), b.size(), heap, song, v.title)) {
    // An hour in frames: 3600 times the output rate.
    constexpr std::uint64_t HOUR = 3600ull * music::OUTPUT_RATE;
    if (auto frames = tools::one_pass_frames(song, HOUR)) v.seconds = double(*frames) / music::OUTPUT_RATE;
  } else {
    // The loader says only no; the tools' look at the module says why.
    music::ModuleCheck check = music::check_module(b.data(), b.size());
    v.why = check.problem.empty() ? "it does not fit the player's memory" : check.problem;
  }
  // The heap is destroyed on both outcomes, after the title and length have been copied into v.
  heap.destroy();
  return v;
}

// A module's title in quotes, blanks at its end left out; "no title" for a
// title of blanks only (trackers fill an unnamed module's 20 bytes with
// blanks or zeros).
std::string title_shown(const music::TitleBuffer& title) {
  // The title runs up to its first zero byte, or to the end of the buffer when it holds none.
  std::string text(title.text, std::find(title.text, title.text + sizeof title.text, '\0'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text.empty() ? std::string("no title") : "\"" + text + "\"";
}

// "3:54.7", a pass's length as a listing shows it.
std::string minutes_and_seconds(double seconds) {
  char text[32];
  const int minutes = static_cast<int>(seconds / 60);
  // %04.1f pads the seconds to two integer digits: 64.2 seconds gives minute 1 and "1:04.2".
  std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
  return text;
}

}  // namespace

// Refuses (ToolError) music that is empty, too large, not XM or not playable; otherwise returns
// its title.
std::string check_music(const BrandingFile& f) {
  check_size(f, "music", MAX_MUSIC_BYTES);
  static const char XM_ID[] = "Extended Module: ";
  // 17 is the length of XM_ID without its terminating zero.
  if (f.bytes.size() < 17 || std::memcmp(f.bytes.data(), XM_ID, 17) != 0) {
    throw ToolError("the music " + quoted(f) + " is not an XM module (it does not start with \"Extended Module: \")");
  }
  MusicVerdict verdict = music_verdict(f.bytes);
  if (!verdict.why.empty()) throw ToolError("the player would not play the music " + quoted(f) + ": " + verdict.why);
  return verdict.title.text;
}

// Checks the stub, then applies each given input to its resource tree in a fixed order: icon,
// picture, text, music, texts, version. It then writes the tree back and checks the result. notes,
// when not null, collects remarks such as a scaled picture.
Bytes brand_stub(ByteSpan stub, const Branding& branding, std::vector<std::string>* notes) {
  if (auto defect = stub_defect(stub)) throw ToolError("the stub: " + *defect);
  ResourceTree tree = read_resources(stub);
  // New resources take the language of the stub's picture (all of its own
  // resources share one).
  std::uint16_t language = 0;
  // Without a picture resource, the language stays 0.
  if (const ResourceEntry* e = tree.find(ResourceKey::of(RT_BITMAP), ResourceKey::named(patch::PICTURE_RESOURCE))) language = e->language;

  if (branding.icon) {
    IconResources icon = icon_resources(*branding.icon);
    // The old group's images go with it.
    if (const ResourceEntry* old = tree.find(ResourceKey::of(RT_GROUP_ICON), ResourceKey::named(patch::ICON_RESOURCE))) {
      ByteSpan g = old->data;
      // The count is clamped to the 14-byte entries the old group really holds, and is 0 when the
      // group lacks even a header; each entry's icon id sits at byte 12.
      std::size_t count = g.size() >= 6 ? std::min<std::size_t>(get16(g, 4), (g.size() - 6) / 14) : 0;
      for (std::size_t k = 0; k < count; ++k) tree.remove(ResourceKey::of(RT_ICON), ResourceKey::of(get16(g, 6 + 14 * k + 12)));
    }
    // Ids start at 1, skip any id still in use, and ++id moves past each one given; the old
    // group's ids are free again because those images were removed above. With ids 1 and 2 taken
    // elsewhere, two images get 3 and 4.
    std::uint16_t id = 1;
    for (std::size_t k = 0; k < icon.images.size(); ++k, ++id) {
      while (tree.find(ResourceKey::of(RT_ICON), ResourceKey::of(id))) ++id;
      put16(icon.group, 6 + 14 * k + 12, id);
      tree.put(ResourceKey::of(RT_ICON), ResourceKey::of(id), language, icon.images[k]);
    }
    tree.put(ResourceKey::of(RT_GROUP_ICON), ResourceKey::named(patch::ICON_RESOURCE), language, icon.group);
  }
  if (branding.picture) {
    PictureBitmap picture = picture_bitmap(branding.picture->name, branding.picture->bytes);
    // A note is made only when the picture was scaled and a notes list was given; fills tells
    // whether the scaled size covers the whole window.
    if (picture.scaled() && notes) {
      const bool fills = picture.shown == PictureSize{PICTURE_WIDTH, PICTURE_HEIGHT};
      notes->push_back("the picture " + quoted(*branding.picture) + " (" + std::to_string(picture.source.width) +
                       " x " + std::to_string(picture.source.height) + ") is scaled down to " +
                       (fills ? "the window's " : "") + std::to_string(picture.shown.width) + " x " +
                       std::to_string(picture.shown.height) + " by area averaging" +
                       (fills ? "" : " and centred on black in the window's 320 x 224"));
    }
    tree.put(ResourceKey::of(RT_BITMAP), ResourceKey::named(patch::PICTURE_RESOURCE), language, std::move(picture.dib));
  }
  if (branding.text) {
    // The text goes in unchanged once its size passes.
    check_size(*branding.text, "text", MAX_TEXT_BYTES);
    tree.put(ResourceKey::of(RT_RCDATA), ResourceKey::named(patch::EMBEDDED_TEXT_RESOURCE), language, branding.text->bytes);
  }
  if (branding.music) {
    // The music goes in unchanged once check_music has found the player would play it.
    check_music(*branding.music);
    tree.put(ResourceKey::of(RT_RCDATA), ResourceKey::named(patch::EMBEDDED_MUSIC_RESOURCE), language, branding.music->bytes);
  }
  if (branding.texts) {
    // The whole table goes in, in its own language: the stub's table (of any
    // language) goes first, so the program finds no other.
    const auto blocks = string_table_blocks(*branding.texts);
    // All blocks are removed before any is put, so each block id loses the stub's copy in whatever
    // language it had.
    for (const auto& [block, data] : blocks) tree.remove(ResourceKey::of(RT_STRING), ResourceKey::of(block));
    for (const auto& [block, data] : blocks) {
      tree.put(ResourceKey::of(RT_STRING), ResourceKey::of(block), branding.texts_language, data);
    }
  }
  if (!branding.product.empty() || !branding.file_version.empty() || !branding.copyright.empty()) {
    Bytes version = version_resource(branding.product, branding.file_version, branding.copyright);
    tree.remove(ResourceKey::of(RT_VERSION), ResourceKey::of(patch::VERSION_RESOURCE));
    tree.put(ResourceKey::of(RT_VERSION), ResourceKey::of(patch::VERSION_RESOURCE), language, version);
  }

  Bytes out = write_resources(stub, tree);
  // When the image does not end in four zero bytes, four are appended and update_checksum is run
  // on the changed image.
  if (out.size() < 4 || out[out.size() - 4] || out[out.size() - 3] || out[out.size() - 2] || out[out.size() - 1]) {
    out.insert(out.end(), 4, 0);
    update_checksum(out);
  }
  // The signature search covers the whole branded image. For the message, the inputs are searched
  // too, and the last one holding the bytes is named.
  if (auto at = find_signature(out)) {
    std::string holder;
    for (const BrandingFile* f : {branding.icon ? &*branding.icon : nullptr, branding.picture ? &*branding.picture : nullptr,
                                  branding.text ? &*branding.text : nullptr, branding.music ? &*branding.music : nullptr}) {
      if (f && find_signature(f->bytes)) holder = " (" + quoted(*f) + " holds them)";
    }
    throw ToolError("the branded stub would hold four zero bytes followed by \"PATCH\" at offset " + std::to_string(*at) +
                    holder + ", which the patcher would take for its patch");
  }
  // The branded image is checked again as a whole.
  if (auto defect = stub_defect(out)) throw ToolError("the branded stub: " + *defect);
  return out;
}

namespace {

// Which table of texts the string table holds: a built-in one, or an
// author's own (shown by its first button), with its Windows language.
std::string describe_texts(const ResourceTree& tree) {
  // Collects every string block stored under a numeric id; language ends as that of the last block
  // seen.
  std::vector<std::pair<std::uint16_t, Bytes>> blocks;
  std::uint16_t language = 0;
  for (const ResourceEntry& e : tree.entries) {
    if (e.type == ResourceKey::of(RT_STRING) && !e.name.is_name()) {
      blocks.emplace_back(e.name.id, e.data);
      language = e.language;
    }
  }
  if (blocks.empty()) return "none (the program's own Russian texts)";
  const patch::Texts texts = texts_of_blocks(blocks);
  char id[8];
  std::snprintf(id, sizeof id, "%04X", language);
  const std::string in_language = std::string(", language 0x") + id;
  // The built-in tables are compared whole, so a table that differs in any one text counts as an
  // author's own.
  if (texts == *builtin_texts("ru")) return "Russian (built in)" + in_language;
  if (texts == *builtin_texts("en")) return "English (built in)" + in_language;
  return "an author's own (button.choose \"" + texts[patch::Text::choose_button] + "\")" + in_language;
}

}  // namespace

// Lists the branding found in an image, one indented line per kind. The icon, picture and version
// lines appear only when their resources exist; the text, music and texts lines always appear.
std::string describe_branding(ByteSpan image) {
  ResourceTree tree = read_resources(image);
  std::string out;
  if (const ResourceEntry* g = tree.find(ResourceKey::of(RT_GROUP_ICON), ResourceKey::named(patch::ICON_RESOURCE))) {
    ByteSpan d = g->data;
    // The same clamp as in brand_stub: only entries the group really holds are read.
    std::size_t count = d.size() >= 6 ? std::min<std::size_t>(get16(d, 4), (d.size() - 6) / 14) : 0;
    out += "  icon:";
    for (std::size_t k = 0; k < count; ++k) {
      std::size_t e = 6 + 14 * k;
      // Width and height bytes of 0 mean 256; the bit count is the group entry's, at byte 6.
      out += " " + std::to_string(d[e] ? d[e] : 256) + "x" + std::to_string(d[e + 1] ? d[e + 1] : 256) + "/" +
             std::to_string(get16(d, e + 6)) + "-bit";
    }
    out += "\n";
  }
  if (const ResourceEntry* p = tree.find(ResourceKey::of(RT_BITMAP), ResourceKey::named(patch::PICTURE_RESOURCE))) {
    ByteSpan d = p->data;
    if (d.size() >= 16) {
      // The bitmap header's width and height are read as signed, so a top-down picture shows a
      // negative height.
      out += "  picture: " + std::to_string(static_cast<std::int32_t>(get32(d, 4))) + " x " +
             std::to_string(static_cast<std::int32_t>(get32(d, 8))) + ", " + std::to_string(get16(d, 14)) + "-bit, " +
             std::to_string(d.size()) + " bytes\n";
    }
  }
  if (const ResourceEntry* t = tree.find(ResourceKey::of(RT_RCDATA), ResourceKey::named(patch::EMBEDDED_TEXT_RESOURCE))) {
    out += "  information text: " + std::to_string(t->data.size()) + " bytes\n";
  } else {
    out += "  information text: none embedded (the generated lines)\n";
  }
  if (const ResourceEntry* m = tree.find(ResourceKey::of(RT_RCDATA), ResourceKey::named(patch::EMBEDDED_MUSIC_RESOURCE))) {
    MusicVerdict verdict = music_verdict(m->data);
    // Offset 64 of an XM header holds the song length in orders; a module too short to hold it
    // shows 0.
    std::uint16_t orders = m->data.size() >= 66 ? get16(m->data, 64) : 0;
    std::string length = verdict.seconds > 0 ? ", one pass " + minutes_and_seconds(verdict.seconds) : "";
    out += "  music: " + title_shown(verdict.title) + ", " + counted(orders, "order", "orders") + length +
           ", " + std::to_string(m->data.size()) + " bytes" +
           (verdict.why.empty() ? "" : " (the player rejects it: " + verdict.why + ")") + "\n";
  } else {
    out += "  music: none embedded\n";
  }
  out += "  texts: " + describe_texts(tree) + "\n";
  if (const ResourceEntry* v = tree.find(ResourceKey::of(RT_VERSION), ResourceKey::of(patch::VERSION_RESOURCE))) {
    // The strings of the first table, read as UTF-16 key/value pairs.
    ByteSpan d = v->data;
    std::string fields;
    for (const char* key : {"ProductName", "FileVersion", "LegalCopyright"}) {
      // The key is searched with its terminating zero unit, so a key that merely begins a longer
      // one is not matched.
      Bytes k = utf16_of(key);
      auto it = std::search(d.begin(), d.end(), k.begin(), k.end());
      // A key that is missing is left out of the line.
      if (it == d.end()) continue;
      std::size_t at = static_cast<std::size_t>(it - d.begin()) + k.size();
      // The value starts at the next four-byte boundary after the key, counted from the resource's
      // start: a key ending at 37 gives 40.
      at = (at + 3) / 4 * 4;
      std::string value;
      // Units are read up to a zero unit or the end of the data, and each is written as UTF-8 of
      // one to three bytes.
      while (at + 1 < d.size() && get16(d, at) != 0) {
        std::uint16_t c = get16(d, at);
        if (c < 0x80) {
          value += static_cast<char>(c);
        } else if (c < 0x800) {
          value += static_cast<char>(0xC0 | c >> 6);
          value += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          value += static_cast<char>(0xE0 | c >> 12);
          value += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          value += static_cast<char>(0x80 | (c & 0x3F));
        }
        at += 2;
      }
      fields += std::string(fields.empty() ? "" : ", ") + key + " \"" + value + "\"";
    }
    out += "  version: " + fields + "\n";
  }
  return out;
}

}  // namespace authoring
