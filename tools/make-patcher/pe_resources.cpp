// Reading and rewriting the resource section of a PE image. Layouts: the
// Microsoft PE/COFF format (DOS header, "PE\0\0", COFF header, optional header
// with data directories, section table) and its resource directory (three
// levels: type, name, language; then data entries pointing at the data by
// RVA). Every read is checked against the file's size before it is made.
#include "pe_resources.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "little_endian.hpp"

namespace authoring {
namespace {

// Sizes of the fixed records the code reads and writes. A section header is 40 bytes. A resource
// directory header is 16 bytes, with its two entry counts at offsets 12 and 14. A directory entry
// is 8 bytes: a key field, then a target field. A data entry is 16 bytes: an RVA, a size, a code
// page and a reserved word.
constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::size_t DIRECTORY_HEADER_SIZE = 16;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 8;
constexpr std::size_t DATA_ENTRY_SIZE = 16;
// The high bit of an entry's target marks a subdirectory. The same bit in its key field marks a
// name, and the low 31 bits are then an offset from the start of the resource directory.
constexpr std::uint32_t SUBDIRECTORY_BIT = 0x80000000u;
constexpr std::uint32_t NAME_BIT = 0x80000000u;
constexpr std::uint32_t SECTION_INITIALIZED_DATA = 0x00000040u;
// Indices into the optional header's data directory array.
constexpr int DIR_RESOURCE = 2;
constexpr int DIR_SECURITY = 4;
constexpr int DIR_BASE_RELOCATION = 5;
// Bounds that no real patcher comes near; a tree past them is hostile.
constexpr std::size_t MAX_ENTRIES = 4096;
// 64u << 20 is 67,108,864 bytes, the 64 MiB the error message names. The running total of declared
// data sizes is checked against it.
constexpr std::uint64_t MAX_TREE_BYTES = 64u << 20;
constexpr std::uint16_t MAX_SECTIONS = 96;
// Fills the padding after each data block. build_section writes zeros only over the directories,
// data entries and names.
constexpr std::uint8_t FILLER = 0xCC;

// Rounds v up to a multiple of a. For example, v = 1000 and a = 512 give 1024. The result is cut
// to 32 bits, and a must not be zero.
std::uint32_t align_up(std::uint64_t v, std::uint32_t a) { return static_cast<std::uint32_t>((v + a - 1) / a * a); }
// Zero is rejected explicitly, since 0 & (0 - 1) is zero as well.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string at_text(std::uint64_t at) { return "offset " + std::to_string(at); }

// One row of the section table as read. header_at is kept so that writes can patch that row in
// place.
struct Section {
  std::size_t header_at;
  std::string name;
  std::uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
  // The bytes the section spans in memory: the larger of its virtual and raw sizes, since either
  // can be the bigger one.
  std::uint32_t extent() const { return std::max(virtual_size, raw_size); }
};

// Where the parts of the headers lie, and the values parse_layout has checked. The offset helpers
// give fields relative to the optional header's start; CheckSum, SizeOfImage and
// SizeOfInitializedData sit at the same offsets in PE32 and PE32+.
struct PeLayout {
  std::size_t optional_at = 0;
  bool plus = false;  // PE32+ (64-bit)
  std::uint32_t section_alignment = 0, file_alignment = 0, header_size = 0;
  std::size_t directories_at = 0;
  std::uint32_t directory_count = 0;
  std::vector<Section> sections;
  std::size_t headers_end = 0;  // the end of the section table

  std::size_t checksum_at() const { return optional_at + 64; }
  std::size_t image_size_at() const { return optional_at + 56; }
  std::size_t initialized_data_at() const { return optional_at + 8; }
  // Each data directory is an RVA followed by a size, 8 bytes in all.
  std::size_t directory_at(int k) const { return directories_at + 8 * static_cast<std::size_t>(k); }
};

// After at <= size is known, the test is written as count > size - at, so that at + count is never
// formed and cannot overflow.
void need(ByteSpan image, std::uint64_t at, std::uint64_t count, const char* what) {
  if (at > image.size() || count > image.size() - at) {
    throw ToolError(std::string("the image is cut short: ") + what + " at " + at_text(at) + " needs " +
                    std::to_string(count) + " bytes, the file has " + std::to_string(image.size()));
  }
}

// Reads the headers in file order, checking each range with need before its fields are read. Only
// offsets and values are kept, not the bytes.
PeLayout parse_layout(ByteSpan image) {
  need(image, 0, 64, "the DOS header");
  if (image[0] != 'M' || image[1] != 'Z') throw ToolError("not a Windows executable: no \"MZ\" at offset 0");
  // e_lfanew, the DOS header field at 0x3C (60), gives the offset of the PE signature.
  std::uint32_t pe_at = get32(image, 0x3C);
  need(image, pe_at, 24, "the PE header");
  if (std::memcmp(image.data() + pe_at, "PE\0\0", 4) != 0) {
    throw ToolError("not a Windows executable: no \"PE\" header at " + at_text(pe_at) + " (field at offset 60)");
  }
  PeLayout l;
  // The COFF header follows the 4-byte signature. Its section count (+6) and optional header size
  // (+20) are relative to the signature, and the optional header starts 24 bytes in (4 + 20).
  std::uint16_t section_count = get16(image, pe_at + 6);
  std::uint16_t optional_size = get16(image, pe_at + 20);
  l.optional_at = pe_at + 24;
  need(image, l.optional_at, optional_size, "the optional header");
  if (optional_size < 2) throw ToolError("the optional header is too small (" + std::to_string(optional_size) + " bytes)");
  std::uint16_t magic = get16(image, l.optional_at);
  if (magic != 0x10B && magic != 0x20B) {
    throw ToolError("unknown optional header magic " + std::to_string(magic) + " at " + at_text(l.optional_at));
  }
  l.plus = magic == 0x20B;
  // The data directory count sits at 92 in PE32 and at 108 in PE32+. The directories follow it
  // directly.
  std::size_t count_at = l.plus ? 108 : 92;
  if (optional_size < count_at + 4) throw ToolError("the optional header is too small (" + std::to_string(optional_size) + " bytes)");
  l.section_alignment = get32(image, l.optional_at + 32);
  l.file_alignment = get32(image, l.optional_at + 36);
  l.header_size = get32(image, l.optional_at + 60);
  l.directory_count = get32(image, l.optional_at + count_at);
  l.directories_at = l.optional_at + count_at + 4;
  // At most 16 directories are allowed, all within the declared optional header size. An image
  // with fewer than three has no resource entry, which directory() then reports as zeros.
  if (l.directory_count > 16 || l.directories_at + 8ull * l.directory_count > l.optional_at + optional_size) {
    throw ToolError("the data directory count " + std::to_string(l.directory_count) + " at " +
                    at_text(l.optional_at + count_at) + " does not fit the optional header");
  }
  // File alignment must be a power of two from 512 to 65536, and section alignment a power of two
  // no smaller. align_up relies on both being nonzero.
  if (!power_of_two(l.file_alignment) || l.file_alignment < 512 || l.file_alignment > 65536 ||
      !power_of_two(l.section_alignment) || l.section_alignment < l.file_alignment) {
    throw ToolError("the section alignment " + std::to_string(l.section_alignment) + " or file alignment " +
                    std::to_string(l.file_alignment) + " is not one a loader takes");
  }
  if (section_count == 0 || section_count > MAX_SECTIONS) {
    throw ToolError("the section count " + std::to_string(section_count) + " at " + at_text(pe_at + 6) + " is out of range");
  }
  // The section table starts right after the optional header, at its declared size rather than at
  // a fixed one.
  std::size_t table_at = l.optional_at + optional_size;
  need(image, table_at, SECTION_HEADER_SIZE * section_count, "the section table");
  l.headers_end = table_at + SECTION_HEADER_SIZE * section_count;
  for (std::uint16_t k = 0; k < section_count; ++k) {
    std::size_t h = table_at + SECTION_HEADER_SIZE * k;
    Section s;
    s.header_at = h;
    // Names are 8 bytes, padded with NULs, with no terminator when all 8 are used. find then
    // returns npos and substr keeps the whole name.
    s.name.assign(reinterpret_cast<const char*>(image.data() + h), 8);
    s.name = s.name.substr(0, s.name.find('\0'));
    s.virtual_size = get32(image, h + 8);
    s.virtual_address = get32(image, h + 12);
    s.raw_size = get32(image, h + 16);
    s.raw_pointer = get32(image, h + 20);
    s.characteristics = get32(image, h + 36);
    // Sections with no raw data are exempt. For every other section, each later copy of
    // raw_pointer..raw_pointer + raw_size stays inside the image.
    if (s.raw_size != 0) need(image, s.raw_pointer, s.raw_size, ("the raw data of section " + s.name).c_str());
    l.sections.push_back(s);
  }
  return l;
}

// Returns the RVA and size of data directory k, or zeros when the image declares fewer than k + 1
// directories.
std::pair<std::uint32_t, std::uint32_t> directory(ByteSpan image, const PeLayout& l, int k) {
  if (static_cast<std::uint32_t>(k) >= l.directory_count) return {0, 0};
  return {get32(image, l.directory_at(k)), get32(image, l.directory_at(k) + 4)};
}

// The section that holds `rva`, and the file offset of `rva` when `count`
// bytes from it lie in that section's raw data.
const Section* section_of(const PeLayout& l, std::uint32_t rva) {
  // Returns the first section, in table order, whose span from virtual_address covers rva. The
  // subtraction comes after the >= test, so it cannot wrap.
  for (const Section& s : l.sections)
    if (rva >= s.virtual_address && rva - s.virtual_address < s.extent()) return &s;
  return nullptr;
}

// Maps rva to a file offset only when all count bytes lie in raw data; a virtual tail past
// raw_size counts as not in the file. Example: raw_size 0x200, rva 0x1F0 into the section, count
// 0x20. Since 0x20 > 0x200 - 0x1F0 = 0x10, the result is nullopt.
std::optional<std::uint64_t> file_offset_of(const PeLayout& l, std::uint32_t rva, std::uint32_t count) {
  const Section* s = section_of(l, rva);
  if (s == nullptr) return std::nullopt;
  std::uint64_t into = rva - s->virtual_address;
  if (into > s->raw_size || count > s->raw_size - into) return std::nullopt;
  return s->raw_pointer + into;
}

// Walks the three levels of a resource directory that starts at file offset
// `base` and may use the bytes up to `limit`.
class TreeReader {
 public:
  // Offsets in the tree are relative to base. limit is the end of the section's raw data, so the
  // tree may not point past its own section. layout is held by reference and must outlive the
  // reader.
  TreeReader(ByteSpan image, const PeLayout& layout, std::uint64_t base, std::uint64_t limit)
      : image_(image), layout_(layout), base_(base), limit_(limit) {}

  // One depth-first walk from the root collects one entry per leaf; path carries the type, name
  // and language chosen so far. The entries are then sorted into the order that build_section and
  // operator== expect.
  ResourceTree read() {
    ResourceTree tree;
    ResourceEntry path;
    walk(0, 0, path, tree);
    tree.sort();
    return tree;
  }

 private:
  // Both offset and count are relative to base_. resource_section ensures that base lies before
  // limit, so limit_ - base_ does not wrap, and the subtractions keep offset + count from
  // overflowing.
  void check_span(std::uint64_t offset, std::uint64_t count, const char* what) {
    if (offset > limit_ - base_ || count > limit_ - base_ - offset) {
      throw ToolError(std::string("the resource tree's ") + what + " at " + at_text(base_ + offset) +
                      " lies outside the resource section");
    }
  }

  // An ID entry keeps its number in the low 16 bits. A named entry points, relative to base, at a
  // 16-bit count of UTF-16 code units followed by the units, with no terminator. Names are kept as
  // stored, not upper-cased.
  ResourceKey key_at(std::uint32_t field, std::uint64_t entry_at) {
    if ((field & NAME_BIT) == 0) {
      if (field > 0xFFFF) throw ToolError("resource identifier " + std::to_string(field) + " at " + at_text(entry_at) + " is out of range");
      return ResourceKey::of(static_cast<std::uint16_t>(field));
    }
    std::uint64_t at = field & ~NAME_BIT;
    check_span(at, 2, "name");
    std::uint16_t length = get16(image_, base_ + at);
    check_span(at + 2, 2ull * length, "name");
    if (length == 0) throw ToolError("empty resource name at " + at_text(base_ + at));
    ResourceKey key;
    for (std::uint16_t k = 0; k < length; ++k) key.name.push_back(static_cast<char16_t>(get16(image_, base_ + at + 2 + 2 * k)));
    return key;
  }

  // The level check below bounds recursion at three levels. visited_ rejects any directory reached
  // twice, so cycles and shared subdirectories end in an error rather than looping or duplicating
  // entries.
  void walk(std::uint64_t offset, int level, ResourceEntry& path, ResourceTree& tree) {
    if (!visited_.insert(offset).second) {
      throw ToolError("the resource tree points at its directory at " + at_text(base_ + offset) + " twice");
    }
    check_span(offset, DIRECTORY_HEADER_SIZE, "directory");
    // Named entries are counted at +12 and ID entries at +14. Their sum is read alike, giving at
    // most 131,070 entries.
    std::uint32_t count = std::uint32_t{get16(image_, base_ + offset + 12)} + get16(image_, base_ + offset + 14);
    check_span(offset + DIRECTORY_HEADER_SIZE, DIRECTORY_ENTRY_SIZE * count, "directory");
    for (std::uint32_t k = 0; k < count; ++k) {
      std::uint64_t entry_at = base_ + offset + DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * k;
      ResourceKey key = key_at(get32(image_, entry_at), entry_at);
      std::uint32_t target = get32(image_, entry_at + 4);
      bool subdirectory = (target & SUBDIRECTORY_BIT) != 0;
      // Levels 0 and 1 (type, name) must point at subdirectories, and level 2 (language) at data
      // entries. Anything else does not have the three-level shape.
      if (subdirectory != (level < 2)) {
        throw ToolError("the resource tree at " + at_text(entry_at) + " is not three levels deep (type, name, language)");
      }
      // path is shared and overwritten level by level, so each leaf sees the type and name of the
      // directories above it.
      if (level == 0) {
        path.type = key;
      } else if (level == 1) {
        path.name = key;
      } else {
        if (key.is_name()) throw ToolError("a resource language at " + at_text(entry_at) + " is a name, not a number");
        path.language = key.id;
      }
      if (subdirectory) {
        walk(target & ~SUBDIRECTORY_BIT, level + 1, path, tree);
      } else {
        add_data(target, path, tree);
      }
    }
  }

  // A data entry holds the data's RVA, its size and a code page at +8. The data bytes are copied
  // out of the image into the entry.
  void add_data(std::uint64_t offset, ResourceEntry& path, ResourceTree& tree) {
    check_span(offset, DATA_ENTRY_SIZE, "data entry");
    std::uint32_t rva = get32(image_, base_ + offset);
    std::uint32_t size = get32(image_, base_ + offset + 4);
    // The entry cap and the size total are checked before the RVA is resolved. A huge declared
    // size therefore fails on the 64 MiB limit before any range test.
    if (tree.entries.size() >= MAX_ENTRIES) throw ToolError("the resource tree has more than " + std::to_string(MAX_ENTRIES) + " entries");
    total_ += size;
    if (total_ > MAX_TREE_BYTES) throw ToolError("the resources add up to more than 64 MiB");
    // The RVA is resolved through the whole section table, so data may lie in the raw bytes of any
    // section, not only the resource section.
    std::optional<std::uint64_t> at = file_offset_of(layout_, rva, size);
    if (!at) {
      throw ToolError("resource " + path.type.text() + "/" + path.name.text() + " points at RVA " + std::to_string(rva) +
                      " (" + std::to_string(size) + " bytes), which is not in the file");
    }
    path.code_page = get32(image_, base_ + offset + 8);
    path.data.assign(image_.begin() + static_cast<std::ptrdiff_t>(*at), image_.begin() + static_cast<std::ptrdiff_t>(*at + size));
    tree.entries.push_back(path);
  }

  ByteSpan image_;
  const PeLayout& layout_;
  std::uint64_t base_, limit_;
  std::set<std::uint64_t> visited_;
  std::uint64_t total_ = 0;
};

// Finds the section holding the resource directory's RVA, and requires that RVA to fall within its
// raw data, not just its virtual extent. read_resources relies on this to compute a base inside
// the file.
const Section& resource_section(ByteSpan image, const PeLayout& l) {
  auto [rva, size] = directory(image, l, DIR_RESOURCE);
  if (rva == 0) throw ToolError("the image has no resources (its resource directory is empty)");
  const Section* s = section_of(l, rva);
  if (s == nullptr || rva - s->virtual_address >= s->raw_size) {
    throw ToolError("the resource directory at RVA " + std::to_string(rva) + " is in no section's data");
  }
  (void)size;
  return *s;
}

// The bytes of a resource section at `section_rva` that hold `tree`:
// the directories first, then the data entries, the names and the data.
Bytes build_section(const ResourceTree& tree, std::uint32_t section_rva) {
  // types -> names -> indices of entries (one per language), in order.
  std::vector<std::pair<ResourceKey, std::vector<std::pair<ResourceKey, std::vector<std::size_t>>>>> types;
  // Entries are expected sorted by type, then name, then language, so equal keys are adjacent. A
  // new group starts whenever the key changes from the previous entry's.
  for (std::size_t k = 0; k < tree.entries.size(); ++k) {
    const ResourceEntry& e = tree.entries[k];
    if (types.empty() || !(types.back().first == e.type)) types.push_back({e.type, {}});
    auto& names = types.back().second;
    if (names.empty() || !(names.back().first == e.name)) names.push_back({e.name, {}});
    names.back().second.push_back(k);
  }
  // A directory is its 16-byte header plus 8 bytes per entry: one root, one per type and one per
  // type and name. For one type with two names of one language each: 24 + 32 + 24 + 24 = 104
  // bytes.
  auto directory_size = [](std::size_t n) { return DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * n; };
  std::size_t directories = directory_size(types.size());
  for (auto& t : types) {
    directories += directory_size(t.second.size());
    for (auto& n : t.second) directories += directory_size(n.second.size());
  }
  std::size_t data_entries_at = directories;
  // Data entries follow all directories, one per tree entry. The name strings come next, one per
  // distinct named type or name, each 2 bytes of length plus 2 bytes per code unit.
  std::size_t names_at = data_entries_at + DATA_ENTRY_SIZE * tree.entries.size();
  std::size_t names_size = 0;
  for (auto& t : types) {
    if (t.first.is_name()) names_size += 2 + 2 * t.first.name.size();
    for (auto& n : t.second)
      if (n.first.is_name()) names_size += 2 + 2 * n.first.name.size();
  }
  // Each data block starts on 8 bytes after at least one byte of filler that
  // is not zero: data that begins with "PATCH" then never follows four zero
  // bytes, so it cannot become a patch signature in the image.
  std::size_t data_at = align_up(names_at + names_size + 1, 8);
  std::size_t total = data_at;
  // Mirrors the advance in the write loop, so that out is exactly large enough for every block and
  // its filler.
  for (const ResourceEntry& e : tree.entries) total = align_up(total + e.data.size() + 1, 8);

  // The whole buffer starts as filler. The zero fill then covers the directories, data entries and
  // names, so their unwritten fields (characteristics, time stamp, versions, reserved word) are
  // zero.
  Bytes out(total, FILLER);
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(names_at + names_size), 0);
  // Cursors into the regions, each advancing as the loops below write. They end where the size
  // pass predicted, because both passes walk the groups in the same order.
  std::size_t next_directory = 0, next_name = names_at, next_data = data_at;
  std::size_t next_data_entry = data_entries_at;
  // Writes an ID directly, or appends the name at next_name and stores its offset with the name
  // bit set. Names are laid out in the order keys are written, with types and names interleaved.
  auto write_key = [&](std::size_t entry_at, const ResourceKey& key) {
    if (!key.is_name()) {
      put32(out, entry_at, key.id);
      return;
    }
    put32(out, entry_at, NAME_BIT | static_cast<std::uint32_t>(next_name));
    put16(out, next_name, static_cast<std::uint16_t>(key.name.size()));
    for (std::size_t c = 0; c < key.name.size(); ++c) put16(out, next_name + 2 + 2 * c, key.name[c]);
    next_name += 2 + 2 * key.name.size();
  };
  // Breadth first: the root, then every type's directory, then every name's.
  std::size_t root = next_directory;
  // Every directory offset is fixed up front, so each entry can point at its child before that
  // child is filled in.
  next_directory += directory_size(types.size());
  std::vector<std::size_t> type_dirs, name_dirs;
  for (auto& t : types) {
    type_dirs.push_back(next_directory);
    next_directory += directory_size(t.second.size());
  }
  for (auto& t : types)
    for (auto& n : t.second) {
      name_dirs.push_back(next_directory);
      next_directory += directory_size(n.second.size());
    }
  // Counts the named keys in a group. Since operator< orders every name before every ID, the named
  // entries come first, matching the header's split into two counts.
  auto count_names = [](const auto& items) {
    std::uint16_t named = 0;
    for (auto& item : items) named += item.first.is_name() ? 1 : 0;
    return named;
  };
  // Root header: named types are counted at +12, ID types at +14.
  put16(out, root + 12, count_names(types));
  put16(out, root + 14, static_cast<std::uint16_t>(types.size() - count_names(types)));
  std::size_t name_dir_index = 0;
  for (std::size_t ti = 0; ti < types.size(); ++ti) {
    auto& t = types[ti];
    std::size_t entry_at = root + DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * ti;
    write_key(entry_at, t.first);
    put32(out, entry_at + 4, SUBDIRECTORY_BIT | static_cast<std::uint32_t>(type_dirs[ti]));
    put16(out, type_dirs[ti] + 12, count_names(t.second));
    put16(out, type_dirs[ti] + 14, static_cast<std::uint16_t>(t.second.size() - count_names(t.second)));
    for (std::size_t ni = 0; ni < t.second.size(); ++ni) {
      auto& n = t.second[ni];
      // name_dirs was filled in this same type-then-name order, so a running index matches each
      // name to its directory.
      std::size_t name_dir = name_dirs[name_dir_index++];
      std::size_t name_entry_at = type_dirs[ti] + DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * ni;
      write_key(name_entry_at, n.first);
      put32(out, name_entry_at + 4, SUBDIRECTORY_BIT | static_cast<std::uint32_t>(name_dir));
      // Language keys are written as IDs, so the whole count goes in the ID field and +12 stays
      // zero.
      put16(out, name_dir + 14, static_cast<std::uint16_t>(n.second.size()));
      for (std::size_t li = 0; li < n.second.size(); ++li) {
        const ResourceEntry& e = tree.entries[n.second[li]];
        std::size_t lang_entry_at = name_dir + DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * li;
        put32(out, lang_entry_at, e.language);
        // A language entry's target has no subdirectory bit; it is the offset of its data entry.
        put32(out, lang_entry_at + 4, static_cast<std::uint32_t>(next_data_entry));
        // Data entries hold RVAs, not section offsets, so section_rva is added to the data's
        // offset within the section.
        put32(out, next_data_entry, section_rva + static_cast<std::uint32_t>(next_data));
        put32(out, next_data_entry + 4, static_cast<std::uint32_t>(e.data.size()));
        put32(out, next_data_entry + 8, e.code_page);
        next_data_entry += DATA_ENTRY_SIZE;
        if (!e.data.empty()) std::memcpy(out.data() + next_data, e.data.data(), e.data.size());
        // Skips the data and at least one filler byte, then rounds up to a multiple of 8. Data of
        // 13 bytes at 104 gives align_up(118, 8) = 120. Empty data still takes 8 bytes, from 104
        // to 112.
        next_data = align_up(next_data + e.data.size() + 1, 8);
      }
    }
  }
  return out;
}

// Upper-cases ASCII letters only; any other code unit passes unchanged.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

// Each byte becomes the code unit of the same value, not decoded as UTF-8, and ASCII letters are
// upper-cased.
ResourceKey ResourceKey::named(const std::string& ascii) {
  ResourceKey key;
  for (char c : ascii) key.name.push_back(upper(static_cast<char16_t>(static_cast<unsigned char>(c))));
  return key;
}

// IDs print as '#' followed by the number. Name code units outside ASCII print as '?'.
std::string ResourceKey::text() const {
  if (!is_name()) return "#" + std::to_string(id);
  std::string out;
  for (char16_t c : name) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Names order before IDs, and IDs order by number. Names compare ASCII case-insensitively, so
// "Icon" and "ICON" are equal under operator==.
bool operator<(const ResourceKey& a, const ResourceKey& b) {
  if (a.is_name() != b.is_name()) return a.is_name();
  if (!a.is_name()) return a.id < b.id;
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

// Equality is derived from the ordering, so it shares its case-insensitivity.
bool operator==(const ResourceKey& a, const ResourceKey& b) { return !(a < b) && !(b < a); }

// Returns the first entry of that type and name, whatever its language.
const ResourceEntry* ResourceTree::find(const ResourceKey& type, const ResourceKey& name) const {
  for (const ResourceEntry& e : entries)
    if (e.type == type && e.name == name) return &e;
  return nullptr;
}

// Replaces the data of every entry with that type and name, in each language, keeping their
// language and code page. Only when none exists is a new entry added, with code page 0. The sort
// keeps the order that build_section groups by.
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

// Removes every language of that type and name. The remaining order is unchanged, so no sort is
// needed.
void ResourceTree::remove(const ResourceKey& type, const ResourceKey& name) {
  std::erase_if(entries, [&](const ResourceEntry& e) { return e.type == type && e.name == name; });
}

// The sort is stable, so entries equal in type, name and language keep their relative order.
void ResourceTree::sort() {
  std::stable_sort(entries.begin(), entries.end(), [](const ResourceEntry& a, const ResourceEntry& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
}

// Compares entry by entry in order, so both trees must be sorted; read() and put() leave them
// sorted.
bool operator==(const ResourceTree& a, const ResourceTree& b) {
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

// The directory's file offset is its distance into the section added to the section's raw pointer.
// For a section at RVA 0x3000 with raw pointer 0x1400 and the directory at 0x3000, base is 0x1400.
ResourceTree read_resources(ByteSpan image) {
  PeLayout l = parse_layout(image);
  const Section& s = resource_section(image, l);
  std::uint32_t rva = directory(image, l, DIR_RESOURCE).first;
  std::uint64_t base = s.raw_pointer + (rva - s.virtual_address);
  return TreeReader(image, l, base, std::uint64_t{s.raw_pointer} + s.raw_size).read();
}

// The end of the furthest section's raw data, or the header size if larger, clamped to the file's
// length. Bytes after it lie outside the sections.
std::uint64_t image_end(ByteSpan image) {
  PeLayout l = parse_layout(image);
  std::uint64_t end = l.header_size;
  for (const Section& s : l.sections)
    if (s.raw_size != 0) end = std::max<std::uint64_t>(end, std::uint64_t{s.raw_pointer} + s.raw_size);
  return std::min<std::uint64_t>(end, image.size());
}

void update_checksum(Bytes& file) {
  PeLayout l = parse_layout(file);
  put32(file, l.checksum_at(), pe_checksum(file));
}

// Sums 16-bit little-endian words, folding the carry back in at each step and skipping the
// checksum field's two words. An odd trailing byte counts as a low byte. The file length is added
// at the end.
std::uint32_t pe_checksum(ByteSpan file) {
  PeLayout l = parse_layout(file);
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < file.size(); at += 2) {
    if (at == l.checksum_at() || at == l.checksum_at() + 2) continue;
    std::uint32_t word = file[at] | (at + 1 < file.size() ? file[at + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

// Builds a new image with a rebuilt resource section at the old section's RVA and file offset.
// Only a base relocation section may follow it, and that section is moved behind the new data. All
// header changes go into the copy out, not into image.
Bytes write_resources(ByteSpan image, const ResourceTree& tree) {
  PeLayout l = parse_layout(image);
  const Section& rsrc = resource_section(image, l);
  std::uint32_t rsrc_rva = directory(image, l, DIR_RESOURCE).first;
  // The new section is laid out from its own start, so the directory must begin at the section's
  // RVA.
  if (rsrc_rva != rsrc.virtual_address) {
    throw ToolError("the resources do not start their section " + rsrc.name + "; they cannot be rewritten");
  }
  if (rsrc.raw_pointer < l.headers_end) {
    throw ToolError("the raw data of the resources at " + at_text(rsrc.raw_pointer) + " overlaps the headers");
  }
  if (directory(image, l, DIR_SECURITY).first != 0) {
    throw ToolError("the image is signed; a new resource section would break the signature (use an unsigned stub)");
  }
  std::uint32_t relocation_rva = directory(image, l, DIR_BASE_RELOCATION).first;
  // Only the base relocations may follow the resources: nothing but their
  // data directory points at them, so they may move.
  std::vector<const Section*> followers;
  // Sorts each other section into before or after the resources, by RVA or by raw position. A
  // section before must end its raw data by the resources' raw start. A section after must be the
  // relocations, later in both memory and file.
  for (const Section& s : l.sections) {
    if (&s == &rsrc) continue;
    bool after = s.virtual_address > rsrc.virtual_address || (s.raw_size != 0 && s.raw_pointer > rsrc.raw_pointer);
    if (!after) {
      if (s.raw_size != 0 && std::uint64_t{s.raw_pointer} + s.raw_size > rsrc.raw_pointer) {
        throw ToolError("section " + s.name + " overlaps the raw data of the resources");
      }
      continue;
    }
    bool raw_before = s.raw_size != 0 && s.raw_pointer < rsrc.raw_pointer;
    if (s.virtual_address != relocation_rva || raw_before || s.virtual_address < rsrc.virtual_address) {
      throw ToolError("section " + s.name + " follows the resources; only the base relocations may");
    }
    if (!followers.empty()) throw ToolError("two sections claim the base relocations after the resources");
    followers.push_back(&s);
  }
  // Any other directory pointing at or past the resources' RVA would be left pointing at the old
  // place once they grow or move, so it is refused. The relocation directory is rewritten below.
  for (std::uint32_t k = 0; k < l.directory_count; ++k) {
    if (k == DIR_RESOURCE || k == DIR_BASE_RELOCATION || k == DIR_SECURITY) continue;
    std::uint32_t rva = get32(image, l.directory_at(static_cast<int>(k)));
    if (rva != 0 && rva >= rsrc.virtual_address) {
      throw ToolError("data directory " + std::to_string(k) + " points into or past the resources; they cannot move");
    }
  }

  // The section is padded with zeros to the file alignment. For example, 1,300 bytes with an
  // alignment of 512 becomes 1,536.
  Bytes section = build_section(tree, rsrc.virtual_address);
  const auto section_size = static_cast<std::uint32_t>(section.size());
  std::uint32_t raw_size = align_up(section_size, l.file_alignment);
  section.resize(raw_size, 0);
  // Everything before the resources' raw data, headers included, is copied unchanged. After the
  // new section, only a follower's raw data is appended.
  Bytes out(image.begin(), image.begin() + rsrc.raw_pointer);
  out.insert(out.end(), section.begin(), section.end());
  // The virtual size is the unpadded size; the raw size is the padded one.
  put32(out, rsrc.header_at + 8, section_size);
  put32(out, rsrc.header_at + 16, raw_size);
  std::uint32_t virtual_end = rsrc.virtual_address + section_size;
  for (const Section* s : followers) {
    // The follower moves to the next section-aligned RVA after the new resources, and its raw data
    // is appended at the current end of out.
    std::uint32_t va = align_up(virtual_end, l.section_alignment);
    std::uint32_t raw_at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), image.begin() + s->raw_pointer, image.begin() + s->raw_pointer + s->raw_size);
    put32(out, s->header_at + 12, va);
    put32(out, s->header_at + 20, s->raw_size != 0 ? raw_at : 0);
    // The relocation directory's RVA follows its section; its size is left as it was.
    put32(out, l.directory_at(DIR_BASE_RELOCATION), va);
    virtual_end = va + s->extent();
  }
  put32(out, l.directory_at(DIR_RESOURCE) + 4, section_size);
  // SizeOfImage is the furthest end in memory over all sections, read back from out so that moved
  // and resized headers count. It is then rounded to the section alignment.
  std::uint32_t image_size = 0;
  for (const Section& s : l.sections) {
    image_size = std::max(image_size, get32(out, s.header_at + 12) + std::max(get32(out, s.header_at + 8), get32(out, s.header_at + 16)));
  }
  put32(out, l.image_size_at(), align_up(image_size, l.section_alignment));
  // When the resource section counts as initialized data, SizeOfInitializedData trades the old raw
  // size for the new one.
  if (rsrc.characteristics & SECTION_INITIALIZED_DATA) {
    put32(out, l.initialized_data_at(), get32(out, l.initialized_data_at()) - rsrc.raw_size + raw_size);
  }
  // The checksum is computed last, after every other header field is final.
  put32(out, l.checksum_at(), pe_checksum(out));
  return out;
}

}  // namespace authoring
