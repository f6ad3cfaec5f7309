// Reading and rewriting the resource section of a PE image. Layouts: the
// Microsoft PE/COFF format (DOS header, "PE\0\0", COFF header, optional header
// with data directories, section table) and its resource directory (three
// levels: type, name, language; then data entries pointing at the data by
// RVA). Every read is checked against the file's size before it is made.
#include "pe/pe_resources.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "base/little_endian.hpp"
#include "pe/pe_layout.hpp"

namespace authoring {
namespace {

using namespace pe;

// Bounds that no real patcher comes near; a tree past them is hostile.
constexpr std::size_t MAX_ENTRIES = 4096;
// 64u << 20 is 67,108,864 bytes, the 64 MiB named in add_data's error; it caps the total that a
// tree can make the reader copy out of the image.
constexpr std::uint64_t MAX_TREE_BYTES = 64u << 20;
// Fills the gaps between and after data blocks in a written section. It is not zero, which the
// padding rule in plan() depends on; directories, data entries and names are zeroed over it.
constexpr std::uint8_t FILLER = 0xCC;

// Rounds up in 64 bits, then truncates to 32. For example v=17, a=8 gives (17+7)/8*8 = 24, while
// v=16 stays 16. `a` must not be zero.
std::uint32_t align_up(std::uint64_t v, std::uint32_t a) { return static_cast<std::uint32_t>((v + a - 1) / a * a); }

std::string at_text(std::uint64_t at) { return "offset " + std::to_string(at); }

// Returns the RVA and size of data directory k, or (0, 0) when the optional header lists fewer
// than k+1 directories, so an absent directory reads like an empty one.
std::pair<std::uint32_t, std::uint32_t> directory(ByteSpan image, const Layout& l, int k) {
  if (static_cast<std::uint32_t>(k) >= l.directory_count) return {0, 0};
  return {get32(image, l.directory_at(k)), get32(image, l.directory_at(k) + DIRECTORY_FIELD_SIZE)};
}

// The section that holds `rva`, and the file offset of `rva` when `count`
// bytes from it lie in that section's raw data.
const Section* section_of(const Layout& l, std::uint32_t rva) {
  // Returns the first section whose range [virtual_address, virtual_address + extent) holds rva,
  // where extent is the larger of the virtual and raw sizes. The >= test runs first, so the
  // subtraction cannot wrap.
  for (const Section& s : l.sections)
    if (rva >= s.virtual_address && rva - s.virtual_address < s.extent()) return &s;
  return nullptr;
}

// Gives a file offset only when all `count` bytes lie in raw data. For a section at VA 0x3000 with
// 0x400 raw bytes at file 0x1200, rva 0x3010 with count 0x20 gives 0x1210, but count 0x3F8 gives
// none because 0x3F8 > 0x400 - 0x10.
std::optional<std::uint64_t> file_offset_of(const Layout& l, std::uint32_t rva, std::uint32_t count) {
  const Section* s = section_of(l, rva);
  if (s == nullptr) return std::nullopt;
  std::uint64_t into = rva - s->virtual_address;
  // The second test is written as a subtraction so it cannot overflow; the first test keeps that
  // subtraction from going negative.
  if (into > s->raw_size || count > s->raw_size - into) return std::nullopt;
  return s->raw_pointer + into;
}

// Walks the three levels of a resource directory that starts at file offset
// `base` and may use the bytes up to `limit`.
class TreeReader {
 public:
  // `base` is the file offset of the root directory and `limit` is the end of the section's raw
  // data. Every offset inside the tree is relative to base. resource_section makes base lie below
  // limit.
  TreeReader(ByteSpan image, const Layout& layout, std::uint64_t base, std::uint64_t limit)
      : image_(image), layout_(layout), base_(base), limit_(limit) {}

  // `path` is a single entry reused through the recursion: each level overwrites its type, name or
  // language, and it is copied into the tree at each data entry. The final sort puts entries in
  // directory order whatever order the file holds them in.
  ResourceTree read() {
    ResourceTree tree;
    ResourceEntry path;
    walk(0, 0, path, tree);
    tree.sort();
    return tree;
  }

 private:
  // Throws unless [offset, offset+count), relative to base, ends at or before limit. It is written
  // as subtractions so that large offsets taken from the file cannot wrap.
  void check_span(std::uint64_t offset, std::uint64_t count, const char* what) {
    if (offset > limit_ - base_ || count > limit_ - base_ - offset) {
      throw ToolError(std::string("the resource tree's ") + what + " at " + at_text(base_ + offset) +
                      " lies outside the resource section");
    }
  }

  // With the name bit clear, the field is a numeric id limited to 16 bits. With it set, the low 31
  // bits are an offset from base to a 16-bit count of UTF-16 units followed by the units. For
  // example 0x80000120 reads its length at base+0x120 and its units from base+0x122.
  ResourceKey key_at(std::uint32_t field, std::uint64_t entry_at) {
    if ((field & RESOURCE_NAME_BIT) == 0) {
      if (field > 0xFFFF) throw ToolError("resource identifier " + std::to_string(field) + " at " + at_text(entry_at) + " is out of range");
      return ResourceKey::of(static_cast<std::uint16_t>(field));
    }
    std::uint64_t at = field & ~RESOURCE_NAME_BIT;
    check_span(at, 2, "name");
    std::uint16_t length = get16(image_, base_ + at);
    // The whole string, at most 2*65535 bytes, is checked before any of it is read.
    check_span(at + 2, 2ull * length, "name");
    if (length == 0) throw ToolError("empty resource name at " + at_text(base_ + at));
    ResourceKey key;
    for (std::uint16_t k = 0; k < length; ++k) key.name.push_back(static_cast<char16_t>(get16(image_, base_ + at + 2 + 2 * k)));
    return key;
  }

  // A directory is a 16-byte header whose named and id counts add up to the number of 8-byte
  // entries after it. Keys are types at level 0, names at level 1 and languages at level 2.
  void walk(std::uint64_t offset, int level, ResourceEntry& path, ResourceTree& tree) {
    // Refusing a second visit stops cycles and shared subdirectories from being read more than
    // once.
    if (!visited_.insert(offset).second) {
      throw ToolError("the resource tree points at its directory at " + at_text(base_ + offset) + " twice");
    }
    check_span(offset, RESOURCE_DIRECTORY_SIZE, "directory");
    // The sum is taken in 32 bits and is at most 131070, so the entry span below cannot overflow.
    std::uint32_t count = std::uint32_t{get16(image_, base_ + offset + RESOURCE_NAMED_COUNT)} + get16(image_, base_ + offset + RESOURCE_ID_COUNT);
    check_span(offset + RESOURCE_DIRECTORY_SIZE, RESOURCE_ENTRY_SIZE * count, "directory");
    for (std::uint32_t k = 0; k < count; ++k) {
      std::uint64_t entry_at = base_ + offset + RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * k;
      ResourceKey key = key_at(get32(image_, entry_at), entry_at);
      std::uint32_t target = get32(image_, entry_at + RESOURCE_ENTRY_TARGET);
      bool subdirectory = (target & RESOURCE_SUBDIRECTORY_BIT) != 0;
      // Only levels 0 and 1 may point at subdirectories and only level 2 at data entries. This
      // fixes the tree at exactly three levels and bounds the recursion depth.
      if (subdirectory != (level < 2)) {
        throw ToolError("the resource tree at " + at_text(entry_at) + " is not three levels deep (type, name, language)");
      }
      if (level == 0) {
        path.type = key;
      } else if (level == 1) {
        path.name = key;
      } else {
        if (key.is_name()) throw ToolError("a resource language at " + at_text(entry_at) + " is a name, not a number");
        path.language = key.id;
      }
      if (subdirectory) {
        walk(target & ~RESOURCE_SUBDIRECTORY_BIT, level + 1, path, tree);
      } else {
        add_data(target, path, tree);
      }
    }
  }

  // A data entry holds an RVA, a size and a code page. The RVA is resolved through the section
  // table, unlike the base-relative directory offsets, so the data may lie in any section's raw
  // data.
  void add_data(std::uint64_t offset, ResourceEntry& path, ResourceTree& tree) {
    check_span(offset, RESOURCE_DATA_ENTRY_SIZE, "data entry");
    std::uint32_t rva = get32(image_, base_ + offset + RESOURCE_DATA_RVA);
    std::uint32_t size = get32(image_, base_ + offset + RESOURCE_DATA_SIZE);
    // Checked before the push, so a tree holds at most 4096 entries.
    if (tree.entries.size() >= MAX_ENTRIES) throw ToolError("the resource tree has more than " + std::to_string(MAX_ENTRIES) + " entries");
    // This is a 64-bit sum of at most 4096 32-bit sizes, so it cannot overflow, and it is checked
    // before any data is copied.
    total_ += size;
    if (total_ > MAX_TREE_BYTES) throw ToolError("the resources add up to more than 64 MiB");
    std::optional<std::uint64_t> at = file_offset_of(layout_, rva, size);
    if (!at) {
      throw ToolError("resource " + path.type.text() + "/" + path.name.text() + " points at RVA " + std::to_string(rva) +
                      " (" + std::to_string(size) + " bytes), which is not in the file");
    }
    path.code_page = get32(image_, base_ + offset + RESOURCE_DATA_CODE_PAGE);
    // The data is copied, so the tree does not refer back into `image`.
    path.data.assign(image_.begin() + static_cast<std::ptrdiff_t>(*at), image_.begin() + static_cast<std::ptrdiff_t>(*at + size));
    tree.entries.push_back(path);
  }

  ByteSpan image_;
  const Layout& layout_;
  std::uint64_t base_, limit_;
  // Holds directory offsets relative to base.
  std::set<std::uint64_t> visited_;
  std::uint64_t total_ = 0;
};

// The directory RVA must fall inside the raw data and not only the virtual extent, because the
// tree is read from the file. RVA 0 is reported as NoResources, not as damage.
const Section& resource_section(ByteSpan image, const Layout& l) {
  auto [rva, size] = directory(image, l, DIRECTORY_RESOURCE);
  if (rva == 0) throw NoResources("the image has no resources (its resource directory is empty)");
  const Section* s = section_of(l, rva);
  if (s == nullptr || rva - s->virtual_address >= s->raw_size) {
    throw ToolError("the resource directory at RVA " + std::to_string(rva) + " is in no section's data");
  }
  (void)size;
  return *s;
}

// The tree grouped as its directories hold it: types, then their names,
// then the entries (one per language) by their index, in order.
using NameGroup = std::pair<ResourceKey, std::vector<std::size_t>>;
using TypeGroup = std::pair<ResourceKey, std::vector<NameGroup>>;

// Expects a sorted tree so that equal types and names are adjacent; each run becomes a group. For
// example (3,#1,0x409), (3,#1,0x419), (3,#2,0x409), (14,#1,0x409) gives type 3 with #1:[0,1] and
// #2:[2], then type 14 with #1:[3].
std::vector<TypeGroup> grouped(const ResourceTree& tree) {
  std::vector<TypeGroup> types;
  for (std::size_t k = 0; k < tree.entries.size(); ++k) {
    const ResourceEntry& e = tree.entries[k];
    if (types.empty() || !(types.back().first == e.type)) types.push_back({e.type, {}});
    auto& names = types.back().second;
    if (names.empty() || !(names.back().first == e.name)) names.push_back({e.name, {}});
    names.back().second.push_back(k);
  }
  return types;
}

// For example, 3 entries take 16 + 8*3 = 40 bytes.
std::size_t directory_size(std::size_t entries) { return RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * entries; }
// A named key takes a 16-bit length plus 2 bytes per unit; a numeric key takes no name space.
std::size_t name_size(const ResourceKey& key) { return key.is_name() ? 2 + 2 * key.name.size() : 0; }

template <typename Items>
std::uint16_t count_names(const Items& items) {
  std::uint16_t named = 0;
  for (const auto& item : items) named += item.first.is_name() ? 1 : 0;
  return named;
}

// Writes a resource section at `section_rva`: the directories first
// (breadth first: the root, every type's, every name's), then the data
// entries, the names and the data.
class SectionWriter {
 public:
  // The grouping is made once from `tree`, which must already be in sorted order. `tree` is held
  // by reference and must outlive the writer.
  SectionWriter(const ResourceTree& tree, std::uint32_t section_rva)
      : tree_(tree), types_(grouped(tree)), section_rva_(section_rva) {}

  // Type directory offsets are computed before any entry is written, since the root's entries must
  // point at them. next_directory then runs on past them to place the name directories. With two
  // types holding 1 and 2 names, the root is 32 bytes, the type directories sit at 32 and 56, and
  // the name directories start at 88.
  Bytes write() {
    plan();
    std::size_t next_directory = directory_size(types_.size());
    std::vector<std::size_t> type_dirs;
    for (const TypeGroup& t : types_) {
      type_dirs.push_back(next_directory);
      next_directory += directory_size(t.second.size());
    }
    // plan() has sized out_ and set the starting offsets that the writers below advance.
    directory_header(0, types_);
    for (std::size_t ti = 0; ti < types_.size(); ++ti) {
      const TypeGroup& t = types_[ti];
      subdirectory_entry(0, ti, t.first, type_dirs[ti]);
      directory_header(type_dirs[ti], t.second);
      for (std::size_t ni = 0; ni < t.second.size(); ++ni) {
        subdirectory_entry(type_dirs[ti], ni, t.second[ni].first, next_directory);
        languages(next_directory, t.second[ni].second);
        next_directory += directory_size(t.second[ni].second.size());
      }
    }
    return std::move(out_);
  }

 private:
  // Where each part begins, and the section's size.
  void plan() {
    // The layout is directories, then one 16-byte data entry per entry, then names, then data.
    // With one type, one name and one language: directories take 72 bytes, data entries start at
    // 72, names at 88, and data at align_up(89, 8) = 96.
    std::size_t directories = directory_size(types_.size()), names = 0;
    for (const TypeGroup& t : types_) {
      directories += directory_size(t.second.size());
      names += name_size(t.first);
      for (const NameGroup& n : t.second) {
        directories += directory_size(n.second.size());
        names += name_size(n.first);
      }
    }
    next_data_entry_ = directories;
    next_name_ = directories + RESOURCE_DATA_ENTRY_SIZE * tree_.entries.size();
    // Each data block starts on 8 bytes after at least one byte of filler
    // that is not zero: data that begins with "PATCH" then never follows
    // four zero bytes, so it cannot become a patch signature in the image.
    next_data_ = align_up(next_name_ + names + 1, 8);
    std::size_t total = next_data_;
    // This steps exactly as languages() does. For example 5 bytes at 96 end at align_up(102, 8) =
    // 104.
    for (const ResourceEntry& e : tree_.entries) total = align_up(total + e.data.size() + 1, 8);
    out_.assign(total, FILLER);
    // Directories, data entries and names start at zero, so the header fields no writer sets
    // (characteristics, time stamp, version) read as zero.
    std::fill(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(next_name_ + names), 0);
  }

  template <typename Items>
  void directory_header(std::size_t at, const Items& items) {
    // Only the two counts are set; the rest of the header stays zero from plan().
    put16(out_, at + RESOURCE_NAMED_COUNT, count_names(items));
    put16(out_, at + RESOURCE_ID_COUNT, static_cast<std::uint16_t>(items.size() - count_names(items)));
  }

  void key(std::size_t entry_at, const ResourceKey& key) {
    if (!key.is_name()) {
      put32(out_, entry_at, key.id);
      return;
    }
    // The name goes at next_name_ and the entry stores its section-relative offset with the name
    // bit set, so names are laid out in the order the entries are written.
    put32(out_, entry_at, RESOURCE_NAME_BIT | static_cast<std::uint32_t>(next_name_));
    put16(out_, next_name_, static_cast<std::uint16_t>(key.name.size()));
    for (std::size_t c = 0; c < key.name.size(); ++c) put16(out_, next_name_ + 2 + 2 * c, key.name[c]);
    next_name_ += name_size(key);
  }

  // Entry `index` of the directory at `directory`, pointing at `target`.
  void subdirectory_entry(std::size_t directory, std::size_t index, const ResourceKey& k, std::size_t target) {
    // Offsets are relative to the section's start. That is valid because write_resources requires
    // the resource directory to begin the section.
    const std::size_t entry_at = directory + RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * index;
    key(entry_at, k);
    put32(out_, entry_at + RESOURCE_ENTRY_TARGET, RESOURCE_SUBDIRECTORY_BIT | static_cast<std::uint32_t>(target));
  }

  // A name's directory of languages, each with its data entry and data.
  void languages(std::size_t directory, const std::vector<std::size_t>& entries) {
    // Languages are always ids, since the reader rejects named ones, so the named count stays
    // zero.
    put16(out_, directory + RESOURCE_ID_COUNT, static_cast<std::uint16_t>(entries.size()));
    for (std::size_t li = 0; li < entries.size(); ++li) {
      const ResourceEntry& e = tree_.entries[entries[li]];
      const std::size_t entry_at = directory + RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * li;
      put32(out_, entry_at, e.language);
      put32(out_, entry_at + RESOURCE_ENTRY_TARGET, static_cast<std::uint32_t>(next_data_entry_));
      // The data entry holds a full RVA, the section's RVA plus the data's offset, unlike the
      // section-relative directory offsets.
      put32(out_, next_data_entry_ + RESOURCE_DATA_RVA, section_rva_ + static_cast<std::uint32_t>(next_data_));
      put32(out_, next_data_entry_ + RESOURCE_DATA_SIZE, static_cast<std::uint32_t>(e.data.size()));
      put32(out_, next_data_entry_ + RESOURCE_DATA_CODE_PAGE, e.code_page);
      next_data_entry_ += RESOURCE_DATA_ENTRY_SIZE;
      if (!e.data.empty()) std::memcpy(out_.data() + next_data_, e.data.data(), e.data.size());
      next_data_ = align_up(next_data_ + e.data.size() + 1, 8);
    }
  }

  const ResourceTree& tree_;
  const std::vector<TypeGroup> types_;
  const std::uint32_t section_rva_;
  Bytes out_;
  std::size_t next_data_entry_ = 0, next_name_ = 0, next_data_ = 0;
};

// Folds ASCII only; every other code unit is returned unchanged.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

ResourceKey ResourceKey::named(const std::string& ascii) {
  ResourceKey key;
  // Each byte is widened on its own, so bytes 0x80..0xFF become units U+0080..U+00FF. An empty
  // string gives a key that is_name() treats as id 0.
  for (char c : ascii) key.name.push_back(upper(static_cast<char16_t>(static_cast<unsigned char>(c))));
  return key;
}

std::string ResourceKey::text() const {
  if (!is_name()) return "#" + std::to_string(id);
  std::string out;
  for (char16_t c : name) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Every name sorts before every id. Names compare unit by unit after upper(), so "icon" and "ICON"
// are neither less than the other, and a prefix sorts first.
bool operator<(const ResourceKey& a, const ResourceKey& b) {
  if (a.is_name() != b.is_name()) return a.is_name();
  if (!a.is_name()) return a.id < b.id;
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

bool operator==(const ResourceKey& a, const ResourceKey& b) { return !(a < b) && !(b < a); }

// Returns the first matching entry, which after sorting is the one with the lowest language.
const ResourceEntry* ResourceTree::find(const ResourceKey& type, const ResourceKey& name) const {
  for (const ResourceEntry& e : entries)
    if (e.type == type && e.name == name) return &e;
  return nullptr;
}

// Every language of (type, name) gets a copy of the data and keeps its code page; a new entry gets
// code page 0. The re-sort keeps the order that grouped() needs.
void ResourceTree::put(const ResourceKey& type, const ResourceKey& name, std::uint16_t language, Bytes data) {
  bool found = false;
  for (ResourceEntry& e : entries) {
    if (e.type == type && e.name == name) {
      e.data = data;
      found = true;
    }
  }
  if (!found) entries.push_back(ResourceEntry{type, name, language, 0, std::move(data)});
  sort();
}

void ResourceTree::remove(const ResourceKey& type, const ResourceKey& name) {
  // Drops every language of (type, name) and keeps the others in order, so a sorted tree stays
  // sorted.
  std::erase_if(entries, [&](const ResourceEntry& e) { return e.type == type && e.name == name; });
}

void ResourceTree::sort() {
  // The stable sort keeps entries with the same type, name and language in their existing order.
  std::stable_sort(entries.begin(), entries.end(), [](const ResourceEntry& a, const ResourceEntry& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
}

bool operator==(const ResourceTree& a, const ResourceTree& b) {
  // The comparison is order-sensitive, so it matches trees only when both are sorted.
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t k = 0; k < a.entries.size(); ++k) {
    const ResourceEntry &x = a.entries[k], &y = b.entries[k];
    if (!(x.type == y.type) || !(x.name == y.name) || x.language != y.language || x.code_page != y.code_page ||
        x.data != y.data) {
      return false;
    }
  }
  return true;
}

ResourceTree read_resources(ByteSpan image) {
  Layout l = read_layout(image);
  const Section& s = resource_section(image, l);
  std::uint32_t rva = directory(image, l, DIRECTORY_RESOURCE).first;
  // For a section at VA 0x5000 whose raw data is at 0x2400, a directory at RVA 0x5000 gives base
  // 0x2400 and limit 0x2400 + raw_size.
  std::uint64_t base = s.raw_pointer + (rva - s.virtual_address);
  return TreeReader(image, l, base, std::uint64_t{s.raw_pointer} + s.raw_size).read();
}

std::uint64_t image_end(ByteSpan image) {
  Layout l = read_layout(image);
  // For headers of 0x400, a last section ending at 0x3A00 and a file of 0x3A04 bytes, the result
  // is 0x3A00. The result is clipped to the file size.
  const std::uint64_t end = std::max<std::uint64_t>(l.header_size, raw_data_end(l.sections));
  return std::min<std::uint64_t>(end, image.size());
}

void update_checksum(Bytes& file) {
  Layout l = read_layout(file);
  // The sum counts the field as zero, so writing it does not change the value just computed.
  put32(file, l.checksum_at(), pe_checksum(file));
}

std::uint32_t pe_checksum(ByteSpan file) {
  Layout l = read_layout(file);
  std::uint64_t sum = 0;
  // The checksum field counts as zero bytes. A header at an odd offset puts
  // the field across the 16-bit words, so its bytes are zeroed, not its words
  // skipped (the same sum when the field is aligned).
  const std::size_t field = l.checksum_at();
  const auto byte = [&](std::size_t at) -> std::uint32_t {
    return at >= file.size() || (at >= field && at < field + 4) ? 0 : file[at];
  };
  // Adds little-endian 16-bit words and folds the carry after each add. An odd final byte is
  // paired with zero. For example a sum of 0x1FFFE folds to 0xFFFE + 1 = 0xFFFF.
  for (std::size_t at = 0; at < file.size(); at += 2) {
    sum += byte(at) | byte(at + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // After the last fold the sum is below 0x10000; the file length is added to it.
  return static_cast<std::uint32_t>(sum + file.size());
}

Bytes write_resources(ByteSpan image, const ResourceTree& tree) {
  Layout l = read_layout(image);
  const Section& rsrc = resource_section(image, l);
  std::uint32_t rsrc_rva = directory(image, l, DIRECTORY_RESOURCE).first;
  // Requires the directory to begin the section, so SectionWriter's section-relative offsets stay
  // valid.
  if (rsrc_rva != rsrc.virtual_address) {
    throw ToolError("the resources do not start their section " + rsrc.name + "; they cannot be rewritten");
  }
  if (rsrc.raw_pointer < l.headers_end) {
    throw ToolError("the raw data of the resources at " + at_text(rsrc.raw_pointer) + " overlaps the headers");
  }
  // A nonzero certificate directory means the image is signed, and a signed image is refused.
  if (directory(image, l, DIRECTORY_SECURITY).first != 0) {
    throw ToolError("the image is signed; a new resource section would break the signature (use an unsigned stub)");
  }
  std::uint32_t relocation_rva = directory(image, l, DIRECTORY_BASE_RELOCATION).first;
  // Only the base relocations may follow the resources: nothing but their
  // data directory points at them, so they may move.
  std::vector<const Section*> followers;
  for (const Section& s : l.sections) {
    if (&s == &rsrc) continue;
    // A section counts as after the resources if it is later in either virtual or file order.
    bool after = s.virtual_address > rsrc.virtual_address || (s.raw_size != 0 && s.raw_pointer > rsrc.raw_pointer);
    if (!after) {
      // Everything from the resources' raw pointer onward is replaced, so an earlier section must
      // end in the file before that point.
      if (s.raw_size != 0 && std::uint64_t{s.raw_pointer} + s.raw_size > rsrc.raw_pointer) {
        throw ToolError("section " + s.name + " overlaps the raw data of the resources");
      }
      continue;
    }
    bool raw_before = s.raw_size != 0 && s.raw_pointer < rsrc.raw_pointer;
    // A follower must be the base relocation section, whose VA equals the relocation directory's
    // RVA, and it must be later in both orders.
    if (s.virtual_address != relocation_rva || raw_before || s.virtual_address < rsrc.virtual_address) {
      throw ToolError("section " + s.name + " follows the resources; only the base relocations may");
    }
    if (!followers.empty()) throw ToolError("two sections claim the base relocations after the resources");
    followers.push_back(&s);
  }
  for (std::uint32_t k = 0; k < l.directory_count; ++k) {
    if (k == DIRECTORY_RESOURCE || k == DIRECTORY_BASE_RELOCATION || k == DIRECTORY_SECURITY) continue;
    std::uint32_t rva = get32(image, l.directory_at(static_cast<int>(k)));
    // Any other directory at or past the resources would point at moved bytes once the resources
    // change size.
    if (rva != 0 && rva >= rsrc.virtual_address) {
      throw ToolError("data directory " + std::to_string(k) + " points into or past the resources; they cannot move");
    }
  }

  Bytes section = SectionWriter(tree, rsrc.virtual_address).write();
  const auto section_size = static_cast<std::uint32_t>(section.size());
  // The unpadded size goes into the virtual size and the directory size. The raw size is
  // zero-padded to the file alignment, for example 0x1234 at 0x200 becomes 0x1400.
  std::uint32_t raw_size = align_up(section_size, l.file_alignment);
  section.resize(raw_size, 0);
  // Keeps the bytes before the old resource data. The old resources and everything after them are
  // dropped; followers are copied back below.
  Bytes out(image.begin(), image.begin() + rsrc.raw_pointer);
  out.insert(out.end(), section.begin(), section.end());
  put32(out, rsrc.header_at + SECTION_VIRTUAL_SIZE, section_size);
  put32(out, rsrc.header_at + SECTION_RAW_SIZE, raw_size);
  std::uint32_t virtual_end = rsrc.virtual_address + section_size;
  for (const Section* s : followers) {
    // Relocations move to the next section-aligned VA. For example resources at 0x5000 with size
    // 0x1234 at alignment 0x1000 put them at 0x7000, and their raw data follows the new section in
    // the file.
    std::uint32_t va = align_up(virtual_end, l.section_alignment);
    std::uint32_t raw_at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), image.begin() + s->raw_pointer, image.begin() + s->raw_pointer + s->raw_size);
    put32(out, s->header_at + SECTION_VIRTUAL_ADDRESS, va);
    put32(out, s->header_at + SECTION_RAW_POINTER, s->raw_size != 0 ? raw_at : 0);
    put32(out, l.directory_at(DIRECTORY_BASE_RELOCATION), va);
    virtual_end = va + s->extent();
  }
  // Only the size of the resource directory changes; its RVA is still the section's VA.
  put32(out, l.directory_at(DIRECTORY_RESOURCE) + DIRECTORY_FIELD_SIZE, section_size);
  std::uint32_t image_size = 0;
  for (const Section& s : l.sections) {
    // The image size comes from the rewritten section headers: the largest VA plus the larger of
    // virtual and raw size, rounded to the section alignment.
    image_size = std::max(image_size, get32(out, s.header_at + SECTION_VIRTUAL_ADDRESS) +
                                        std::max(get32(out, s.header_at + SECTION_VIRTUAL_SIZE), get32(out, s.header_at + SECTION_RAW_SIZE)));
  }
  put32(out, l.image_size_at(), align_up(image_size, l.section_alignment));
  if (rsrc.characteristics & SECTION_INITIALIZED_DATA) {
    // The raw-size change moves the initialised-data total. For example an old 0x600 raw size
    // becoming 0x1400 adds 0xE00.
    put32(out, l.initialized_data_at(), get32(out, l.initialized_data_at()) - rsrc.raw_size + raw_size);
  }
  // The checksum is written last, after every other header field has its final value.
  put32(out, l.checksum_at(), pe_checksum(out));
  return out;
}

}  // namespace authoring
