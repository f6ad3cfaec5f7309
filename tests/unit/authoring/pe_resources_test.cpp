// The resource writer on its own: trees written and read back, the headers
// that depend on the resource section, the patcher stub itself when a win64
// build is there, and damaged images refused with a message.
#include "pe/pe_resources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/make_patcher.hpp"
#include "patch/packed_picture.hpp"
#include "pe_fixture.hpp"

using namespace authoring;
using namespace pe_fixture;

namespace {

// Builds a tree with numeric and named types and names, several languages, one empty data block
// and a second language for one name. That entry is pushed straight onto `entries` rather than
// through `put`, so `sort()` must run last to put it in the order `read_resources` gives back and
// make the trees compare equal.
ResourceTree sample_tree() {
  ResourceTree t;
  t.put(ResourceKey::of(RT_ICON), ResourceKey::of(1), 1033, Bytes(40, 0x11));
  t.put(ResourceKey::of(RT_ICON), ResourceKey::of(2), 1033, Bytes(77, 0x22));
  t.put(ResourceKey::of(RT_GROUP_ICON), ResourceKey::named("MAINICON"), 1033, Bytes(34, 0x33));
  t.put(ResourceKey::of(RT_RCDATA), ResourceKey::named("music"), 1033, Bytes(1001, 0x44));
  t.put(ResourceKey::of(RT_RCDATA), ResourceKey::named("INFO_TEXT"), 1033, Bytes(3, 0x55));
  t.put(ResourceKey::named("CUSTOM"), ResourceKey::of(7), 1049, Bytes(5, 0x66));
  // A second language of one name.
  t.entries.push_back(ResourceEntry{ResourceKey::named("CUSTOM"), ResourceKey::of(7), 1033, 1251, Bytes(9, 0x77)});
  t.put(ResourceKey::of(RT_MANIFEST), ResourceKey::of(1), 1033, Bytes(0));
  t.sort();
  return t;
}

// Returns the `ToolError` message of a read-then-write round trip, or an empty string when both
// steps succeed.
std::string refusal(const Bytes& image) {
  try {
    write_resources(image, read_resources(image));
  } catch (const ToolError& e) {
    return e.what();
  }
  return "";
}

TEST(PeResources, TreeWrittenIsTheTreeRead) {
  Bytes image = write_resources(tiny_pe(), sample_tree());
  EXPECT_EQ(read_resources(image), sample_tree());
  // Names sort before numbers, names without regard to case.
  ResourceTree back = read_resources(image);
  // Only the "CUSTOM" type is a name, so it must come first.
  EXPECT_TRUE(back.entries.front().type.is_name());
  // The tree stores "music" but the lookup uses "MUSIC", so `find` must ignore case too.
  EXPECT_EQ(back.find(ResourceKey::of(RT_RCDATA), ResourceKey::named("MUSIC"))->data.size(), 1001u);
  // The same tree again gives the same bytes.
  EXPECT_EQ(write_resources(image, sample_tree()), image);
}

// A 70000-byte entry outgrows the one 0x200 raw block and the 0x1000 page that .rsrc had, so the
// writer has to move .reloc and fix every size that depends on it.
TEST(PeResources, HeadersFollowTheNewSection) {
  const Bytes before = tiny_pe();
  ResourceTree tree = sample_tree();
  tree.put(ResourceKey::of(RT_RCDATA), ResourceKey::named("BIG"), 1033, Bytes(70000, 0x5A));
  Bytes image = write_resources(before, tree);
  // Virtual size of .rsrc; the data directory must agree with it.
  std::uint32_t rsrc_size = get32(image, RSRC_HEADER_AT + 8);
  EXPECT_EQ(get32(image, DIRECTORIES_AT + 2 * 8 + 4), rsrc_size);
  // Raw size of .rsrc must be a multiple of the fixture's 0x200 file alignment and hold the whole
  // section.
  EXPECT_EQ(get32(image, RSRC_HEADER_AT + 16) % 0x200, 0u);
  EXPECT_GE(get32(image, RSRC_HEADER_AT + 16), rsrc_size);
  // The relocations moved past the grown resources, contents unchanged.
  std::uint32_t reloc_va = get32(image, RELOC_HEADER_AT + 12), reloc_raw = get32(image, RELOC_HEADER_AT + 20);
  // .reloc starts on the 0x1000 section alignment, after the last byte of the grown resources.
  EXPECT_EQ(reloc_va % 0x1000, 0u);
  EXPECT_GE(reloc_va, 0x2000 + rsrc_size);
  EXPECT_EQ(get32(image, DIRECTORIES_AT + 5 * 8), reloc_va);
  // Raw data is packed with no gap: .reloc's file offset is .rsrc's offset 0x600 plus its raw
  // size.
  EXPECT_EQ(reloc_raw, 0x600 + get32(image, RSRC_HEADER_AT + 16));
  // The relocation block is compared from the old file offset 0x800 to the old end of the file.
  EXPECT_TRUE(std::equal(before.begin() + 0x800, before.end(), image.begin() + reloc_raw));
  EXPECT_EQ(image.size(), reloc_raw + 0x200u);
  // Image size is the last section's address plus one 0x1000 page.
  EXPECT_EQ(get32(image, OPTIONAL_AT + 56), reloc_va + 0x1000);
  // Initialised data counts .rsrc and .reloc raw sizes; in the fixture 0x200 + 0x200 = 0x400.
  EXPECT_EQ(get32(image, OPTIONAL_AT + 8), get32(image, RSRC_HEADER_AT + 16) + 0x200);
  EXPECT_EQ(get32(image, OPTIONAL_AT + 64), pe_checksum(image));
  EXPECT_NE(pe_checksum(image), 0u);
  // Code and headers before the resources are untouched, but for the fields.
  EXPECT_TRUE(std::equal(before.begin() + 0x400, before.begin() + 0x600, image.begin() + 0x400));
  // Shrinking again gives the first layout back.
  Bytes small = write_resources(image, ResourceTree{});
  // An empty tree fits back in one page, so .reloc returns to 0x3000.
  EXPECT_EQ(get32(small, RELOC_HEADER_AT + 12), 0x3000u);
  EXPECT_TRUE(read_resources(small).entries.empty());
}

TEST(PeResources, ChecksumIsTheLoadersSum) {
  // Words added with end-around carry, the checksum field left out, plus the length.
  Bytes image = tiny_pe();
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < image.size(); at += 2) {
    // Both halves of the 32-bit checksum field are skipped, so the field's own value never changes
    // the sum.
    if (at == OPTIONAL_AT + 64 || at == OPTIONAL_AT + 66) continue;
    // Each pair of bytes is read as a little-endian word. The fixture's 0xA00 bytes are even in
    // number, so `at + 1` stays in range.
    sum += image[at] | image[at + 1] << 8;
    // Folds the carry back in: 0xFFFF + 0x0002 = 0x10001 becomes 0x0001 + 1 = 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  EXPECT_EQ(pe_checksum(image), sum + image.size());
  // Writing any value into the checksum field leaves the result the same.
  put32(image, OPTIONAL_AT + 64, 0xDEADBEEF);
  EXPECT_EQ(pe_checksum(image), sum + image.size());
}

TEST(PeResources, PatcherStubRoundTrip) {
  Bytes stub = pe_fixture::built_stub();
  // The stub is read from the win64 build tree, so the test runs only where that build exists.
  if (stub.empty()) GTEST_SKIP() << "no win64 build beside this one (build/win64/src/app/patcher.exe)";
  ResourceTree tree = read_resources(stub);
  ASSERT_NE(tree.find(ResourceKey::of(RT_MANIFEST), ResourceKey::of(1)), nullptr);
  // The picture, packed by the build, unpacks as the program unpacks it.
  const ResourceEntry* picture = tree.find(ResourceKey::of(RT_RCDATA), ResourceKey::named("FORM1_IMAGESHOW1_BRUSH_BMP"));
  ASSERT_NE(picture, nullptr);
  const auto bits = patch::unpack_picture(picture->data);
  ASSERT_TRUE(bits.has_value());
  EXPECT_EQ(bits->width, 320u);
  EXPECT_EQ(bits->height, 224u);
  // ... to the pixels of the picture the build drew.
  std::ifstream drawn(std::filesystem::path(PATCHER_BINARY_DIR) / ".." / "win64" / "assets" / "picture.bmp",
                      std::ios::binary);
  const Bytes bmp((std::istreambuf_iterator<char>(drawn)), {});
  // A BMP has 54 bytes of headers (14 for the file and 40 for the info header) before its pixels,
  // so the unpacked pixels must fill the rest exactly.
  ASSERT_EQ(bmp.size(), 54 + bits->bits.size());
  EXPECT_TRUE(std::equal(bits->bits.begin(), bits->bits.end(), bmp.begin() + 54));
  ASSERT_NE(tree.find(ResourceKey::of(RT_GROUP_ICON), ResourceKey::named("MAINICON")), nullptr);
  Bytes again = write_resources(stub, tree);
  EXPECT_EQ(read_resources(again), tree);
  // A second write of the same tree must give the same bytes, and `image_end` must report the
  // whole file.
  EXPECT_EQ(write_resources(again, tree), again);
  EXPECT_EQ(image_end(again), again.size());
}

// Holds a test name, a function that damages a fresh `tiny_pe`, and text the refusal message must
// contain.
struct Damage {
  const char* name;
  void (*damage)(Bytes&);
  const char* message;
};

const Damage DAMAGES[] = {
    {"not MZ", [](Bytes& b) { b[0] = 'Z'; }, "no \"MZ\""},
    {"PE header past the end", [](Bytes& b) { put32(b, 0x3C, 0x7FFFFFF0); }, "cut short"},
    {"no PE signature", [](Bytes& b) { b[PE_AT] = 'X'; }, "no \"PE\" header"},
    {"section data past the end", [](Bytes& b) { put32(b, RELOC_HEADER_AT + 16, 0x10000); }, "raw data of section .reloc"},
    {"huge section count", [](Bytes& b) { put16(b, PE_AT + 6, 60000); }, "section count"},
    {"odd file alignment", [](Bytes& b) { put32(b, OPTIONAL_AT + 36, 0x300); }, "alignment"},
    {"no resources", [](Bytes& b) { put32(b, DIRECTORIES_AT + 16, 0); }, "no resources"},
    {"directory pointing at itself",
     [](Bytes& b) {
       // The root directory is at file 0x600. Offset 14 holds its count of id entries, which start
       // at 0x610. An offset with the high bit set, 0x80000000, is a subdirectory at offset 0,
       // which is the root itself.
       put16(b, 0x600 + 14, 1);
       put32(b, 0x610, 3);
       put32(b, 0x614, 0x80000000u);
     },
     "twice"},
    {"entry count past the section",
     [](Bytes& b) { put16(b, 0x600 + 14, 0xFFFF); }, "outside the resource section"},
    {"data entry outside the file",
     [](Bytes& b) {
       // root -> type 3 -> name 1 -> language 0 -> data at RVA 0x9000.
       put16(b, 0x60E, 1), put32(b, 0x610, 3), put32(b, 0x614, 0x80000018u);
       // Directories are 0x18 apart: root at 0x600, type at 0x618, name at 0x630. The language
       // entry points without the high bit to a data entry at 0x648, whose RVA 0x9000 lies past
       // the 0x4000 image.
       put16(b, 0x626, 1), put32(b, 0x628, 1), put32(b, 0x62C, 0x80000030u);
       put16(b, 0x63E, 1), put32(b, 0x640, 0), put32(b, 0x644, 0x48);
       put32(b, 0x648, 0x9000), put32(b, 0x64C, 16);
     },
     "not in the file"},
    {"four levels deep",
     [](Bytes& b) {
       put16(b, 0x60E, 1), put32(b, 0x610, 3), put32(b, 0x614, 0x80000018u);
       put16(b, 0x626, 1), put32(b, 0x628, 1), put32(b, 0x62C, 0x80000030u);
       // This time the language entry sets the high bit, so it points to a fourth directory.
       put16(b, 0x63E, 1), put32(b, 0x640, 0), put32(b, 0x644, 0x80000048u);
     },
     "three levels"},
    {"name outside the section",
     [](Bytes& b) {
       // Offset 12 counts named entries, and a high-bit id is a name offset, here 0xFFF0.
       put16(b, 0x60C, 1), put32(b, 0x610, 0x8000FFF0u), put32(b, 0x614, 0x80000018u);
     },
     "name"},
    {"signed image", [](Bytes& b) { put32(b, DIRECTORIES_AT + 4 * 8, 0x800); }, "signed"},
    {"code after the resources",
     [](Bytes& b) { put32(b, DIRECTORIES_AT + 5 * 8, 0); }, "follows the resources"},
};

class DamagedImage : public testing::TestWithParam<Damage> {};

TEST_P(DamagedImage, IsRefusedWithAMessage) {
  Bytes image = tiny_pe();
  GetParam().damage(image);
  // `refusal` runs again only to show the message when the check fails.
  EXPECT_NE(refusal(image).find(GetParam().message), std::string::npos) << "got: " << refusal(image);
}

// Test names may hold only letters, digits and underscores, so "not MZ" becomes "not_MZ".
INSTANTIATE_TEST_SUITE_P(PeResources, DamagedImage, testing::ValuesIn(DAMAGES), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace

namespace {

TEST(PeResources, DataStartingWithPatchNeverFollowsFourZeroBytes) {
  // Empty data, then data that begins with "PATCH": the bytes before each
  // block are filler, not zeros.
  ResourceTree tree;
  // A's eight zero bytes could sit just before B's "PATCH" if the blocks were packed with no
  // filler between them.
  tree.put(ResourceKey::of(RT_RCDATA), ResourceKey::named("A"), 0, Bytes(8, 0));
  tree.put(ResourceKey::of(RT_RCDATA), ResourceKey::named("B"), 0, Bytes{'P', 'A', 'T', 'C', 'H', 1});
  tree.put(ResourceKey::of(RT_RCDATA), ResourceKey::of(9), 0, Bytes{'P', 'A', 'T', 'C', 'H'});
  Bytes image = write_resources(tiny_pe(), tree);
  // No signature may be found anywhere in the written image, and the tree must still read back
  // unchanged.
  EXPECT_EQ(find_signature(image), std::nullopt);
  EXPECT_EQ(read_resources(image), tree);
}

}  // namespace
