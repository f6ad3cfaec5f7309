// Branding the stub: each input checked and turned into the resource the
// stub reads (icon group and icons, the picture's bitmap, raw-data text and
// music, the string table, version information), then the stub's resource
// section rewritten.
#include "core/branding.hpp"

#include <cstdio>

#include "authoring/picture_pack.hpp"
#include "core/make_patcher.hpp"
#include "core/music_check.hpp"
#include "image/icon.hpp"
#include "image/image_layouts.hpp"
#include "image/picture.hpp"
#include "pe/pe_resources.hpp"
#include "pe/version_resource.hpp"
#include "base/little_endian.hpp"
#include "patch/packed_picture.hpp"
#include "patch/stub_contract.hpp"
#include "texts/languages.hpp"

namespace authoring {
namespace {

std::string quoted(const BrandingFile& f) { return "\"" + f.name + "\""; }

ResourceKey named(const char* name) { return ResourceKey::named(name); }
ResourceKey id(std::uint16_t number) { return ResourceKey::of(number); }

// The icon group and its images in place of the stub's own (whose images go
// with it), each image under the first free icon number.
void put_icon(ResourceTree& tree, const BrandingFile& file, std::uint16_t language) {
  IconResources icon = icon_resources(file);
  if (const ResourceEntry* old = tree.find(id(RT_GROUP_ICON), named(patch::ICON_RESOURCE))) {
    const Bytes group = old->data;
    for (std::size_t k = 0; k < icon_group_count(group); ++k) tree.remove(id(RT_ICON), id(icon_id(group, k)));
  }
  std::uint16_t number = 1;
  for (std::size_t k = 0; k < icon.images.size(); ++k, ++number) {
    while (tree.find(id(RT_ICON), id(number))) ++number;
    set_icon_id(icon.group, k, number);
    tree.put(id(RT_ICON), id(number), language, icon.images[k]);
  }
  tree.put(id(RT_GROUP_ICON), named(patch::ICON_RESOURCE), language, icon.group);
}

// The window's bitmap (a header and 24-bit pixels) packed as the patcher
// carries it, and checked to unpack to the same pixels.
Bytes packed_picture(ByteSpan dib) {
  using namespace image;
  patch::PictureBits bits{get32(dib, DIB_WIDTH), get32(dib, DIB_HEIGHT), {}};
  bits.bits.assign(dib.begin() + DIB_INFO_HEADER_BYTES, dib.end());
  Bytes packed = pack_picture(bits);
  const auto back = patch::unpack_picture(packed);
  if (!back || back->bits != bits.bits) throw ToolError("internal error: the packed picture does not unpack to itself");
  return packed;
}

// The stub's picture: packed, or a bitmap as older stubs carry it.
const ResourceEntry* stub_picture(const ResourceTree& tree) {
  if (const ResourceEntry* e = tree.find(id(RT_RCDATA), named(patch::PICTURE_RESOURCE))) return e;
  return tree.find(id(RT_BITMAP), named(patch::PICTURE_RESOURCE));
}

// The picture as the window's bitmap; what fitting it did goes to `notes`.
void put_picture(ResourceTree& tree, const BrandingFile& file, std::uint16_t language, std::vector<std::string>* notes) {
  PictureBitmap picture = picture_bitmap(file.name, file.bytes);
  if (picture.scaled() && notes) {
    const bool fills = picture.shown == PictureSize{PICTURE_WIDTH, PICTURE_HEIGHT};
    notes->push_back("the picture " + quoted(file) + " (" + std::to_string(picture.source.width) + " x " +
                     std::to_string(picture.source.height) + ") is scaled down to " + (fills ? "the window's " : "") +
                     std::to_string(picture.shown.width) + " x " + std::to_string(picture.shown.height) +
                     " by area averaging" + (fills ? "" : " and centred on black in the window's 320 x 224"));
  }
  tree.remove(id(RT_BITMAP), named(patch::PICTURE_RESOURCE));
  tree.put(id(RT_RCDATA), named(patch::PICTURE_RESOURCE), language, packed_picture(picture.dib));
}

// The whole table goes in, in its own language: the stub's table (of any
// language) goes first, so the program finds no other.
void put_texts(ResourceTree& tree, const patch::Texts& texts, std::uint16_t language) {
  const auto blocks = string_table_blocks(texts);
  for (const auto& [block, data] : blocks) tree.remove(id(RT_STRING), id(block));
  for (const auto& [block, data] : blocks) tree.put(id(RT_STRING), id(block), language, data);
}

// The version information: the author's, or the stub's own; in the texts'
// language when it is known, else Russian under the language of the stub's
// other resources, as the stub has it.
void put_version(ResourceTree& tree, const Branding& branding, std::uint16_t stub_language) {
  const std::uint16_t language = branding.version_language;
  Bytes version;
  if (!branding.product.empty() || !branding.file_version.empty() || !branding.copyright.empty()) {
    version = version_resource(branding.product, branding.file_version, branding.copyright,
                               language != 0 ? language : VERSION_LANGUAGE_RUSSIAN);
  } else if (const ResourceEntry* own = tree.find(id(RT_VERSION), id(patch::VERSION_RESOURCE)); own && language != 0) {
    version = version_in_language(own->data, language);
  } else {
    return;
  }
  tree.remove(id(RT_VERSION), id(patch::VERSION_RESOURCE));
  tree.put(id(RT_VERSION), id(patch::VERSION_RESOURCE), language != 0 ? language : stub_language, version);
}

// Every resource the branding gives, in the stub's tree.
void put_branding(ResourceTree& tree, const Branding& branding, std::vector<std::string>* notes) {
  // New resources take the language of the stub's picture (all of its own
  // resources share one).
  std::uint16_t language = 0;
  if (const ResourceEntry* e = stub_picture(tree)) language = e->language;
  if (branding.icon) put_icon(tree, *branding.icon, language);
  if (branding.picture) put_picture(tree, *branding.picture, language, notes);
  if (branding.text) {
    check_input_size("text", branding.text->name, branding.text->bytes.size(), MAX_TEXT_BYTES);
    tree.put(id(RT_RCDATA), named(patch::EMBEDDED_TEXT_RESOURCE), language, branding.text->bytes);
  }
  if (branding.music) {
    check_music(*branding.music);
    tree.put(id(RT_RCDATA), named(patch::EMBEDDED_MUSIC_RESOURCE), language, branding.music->bytes);
  }
  if (branding.texts) put_texts(tree, *branding.texts, branding.texts_language);
  put_version(tree, branding, language);
}

bool ends_in_four_zeros(const Bytes& image) {
  return image.size() >= 4 && !image[image.size() - 4] && !image[image.size() - 3] && !image[image.size() - 2] &&
         !image[image.size() - 1];
}

}  // namespace

Bytes brand_stub(ByteSpan stub, const Branding& branding, std::vector<std::string>* notes) {
  if (auto defect = stub_defect(stub)) throw ToolError("the stub: " + *defect);
  ResourceTree tree = read_resources(stub);
  put_branding(tree, branding, notes);
  Bytes out = write_resources(stub, tree);
  if (!ends_in_four_zeros(out)) {
    out.insert(out.end(), 4, 0);
    update_checksum(out);
  }
  if (auto at = find_signature(out)) {
    std::string holder;
    for (const BrandingFile* f : {branding.icon ? &*branding.icon : nullptr, branding.picture ? &*branding.picture : nullptr,
                                  branding.text ? &*branding.text : nullptr, branding.music ? &*branding.music : nullptr}) {
      if (f && find_signature(f->bytes)) holder = " (" + quoted(*f) + " holds them)";
    }
    throw ToolError("the branded stub would hold four zero bytes followed by \"PATCH\" at offset " + std::to_string(*at) +
                    holder + ", which the patcher would take for its patch");
  }
  if (auto defect = stub_defect(out)) throw ToolError("the branded stub: " + *defect);
  return out;
}

namespace {

// Which table of texts the string table holds: a built-in one, or an
// author's own (shown by its first button), with its Windows language.
std::string describe_texts(const ResourceTree& tree) {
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
  if (texts == *builtin_texts("ru")) return "Russian (built in)" + in_language;
  if (texts == *builtin_texts("en")) return "English (built in)" + in_language;
  return "an author's own (button.choose \"" + texts[patch::Text::choose_button] + "\")" + in_language;
}

}  // namespace

std::string describe_branding(ByteSpan image) {
  using namespace image;
  const ResourceTree tree = read_resources(image);
  std::string out;
  if (const ResourceEntry* g = tree.find(id(RT_GROUP_ICON), named(patch::ICON_RESOURCE))) {
    out += "  icon:" + icon_group_sizes(g->data) + "\n";
  }
  if (const ResourceEntry* p = tree.find(id(RT_RCDATA), named(patch::PICTURE_RESOURCE))) {
    const auto bits = patch::unpack_picture(p->data);
    out += "  picture: " +
           (bits ? std::to_string(bits->width) + " x " + std::to_string(bits->height) + ", 24-bit, packed into "
                 : std::string("damaged, ")) +
           std::to_string(p->data.size()) + " bytes\n";
  } else if (const ResourceEntry* p = tree.find(id(RT_BITMAP), named(patch::PICTURE_RESOURCE))) {
    ByteSpan d = p->data;
    if (d.size() >= DIB_BIT_COUNT + 2) {
      out += "  picture: " + std::to_string(static_cast<std::int32_t>(get32(d, DIB_WIDTH))) + " x " +
             std::to_string(static_cast<std::int32_t>(get32(d, DIB_HEIGHT))) + ", " +
             std::to_string(get16(d, DIB_BIT_COUNT)) + "-bit, " + std::to_string(d.size()) + " bytes\n";
    }
  }
  if (const ResourceEntry* t = tree.find(id(RT_RCDATA), named(patch::EMBEDDED_TEXT_RESOURCE))) {
    out += "  information text: " + std::to_string(t->data.size()) + " bytes\n";
  } else {
    out += "  information text: none embedded (the generated lines)\n";
  }
  if (const ResourceEntry* m = tree.find(id(RT_RCDATA), named(patch::EMBEDDED_MUSIC_RESOURCE))) {
    out += "  music: " + describe_music(m->data) + "\n";
  } else {
    out += "  music: none embedded\n";
  }
  out += "  texts: " + describe_texts(tree) + "\n";
  if (const ResourceEntry* v = tree.find(id(RT_VERSION), id(patch::VERSION_RESOURCE))) {
    out += "  version: " + version_fields(v->data);
    if (const auto table = version_languages(v->data).table) {
      char text[8];
      std::snprintf(text, sizeof text, "%04X", *table);
      out += std::string(out.back() == ' ' ? "" : ", ") + "language 0x" + text;
    }
    out += "\n";
  }
  return out;
}

}  // namespace authoring
