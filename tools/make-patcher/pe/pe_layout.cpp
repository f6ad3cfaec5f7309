// Reading the headers of a PE image. Every read is checked against the
// file's size before it is made.
#include "pe/pe_layout.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/little_endian.hpp"

namespace authoring::pe {
namespace {

// Bounds that no real patcher comes near; a table past them is hostile.
constexpr std::uint16_t MAX_SECTIONS = 96;

bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string at_text(std::uint64_t at) { return "offset " + std::to_string(at); }

// Compares `count` with the room left after `at` instead of adding `at + count`, so a huge count
// cannot wrap the sum. `at` is tested first so that `size - at` cannot underflow. Example: with
// 100 bytes, at 90 and count 20, 20 is more than 10, so it throws.
void need(ByteSpan image, std::uint64_t at, std::uint64_t count, const char* what) {
  if (at > image.size() || count > image.size() - at) {
    throw NotWindowsProgram(std::string("the image is cut short: ") + what + " at " + at_text(at) + " needs " +
                    std::to_string(count) + " bytes, the file has " + std::to_string(image.size()));
  }
}

// Reads four bytes without a bounds check. Both callers first make sure the PE header lies inside
// the file.
bool has_pe_signature(ByteSpan image, std::uint64_t pe_at) {
  return std::memcmp(image.data() + pe_at, "PE\0\0", 4) == 0;
}

// The optional header's fields: magic, alignments, data directories.
void read_optional_header(ByteSpan image, std::uint16_t optional_size, Layout& l) {
  // The whole declared optional header is checked against the file once, so later reads that fall
  // inside `optional_size` need no check of their own.
  need(image, l.optional_at, optional_size, "the optional header");
  const auto too_small = [&] {
    return NotWindowsProgram("the optional header is too small (" + std::to_string(optional_size) + " bytes)");
  };
  // The two-byte magic is the first thing read from the optional header.
  if (optional_size < 2) throw too_small();
  const std::uint16_t magic = get16(image, l.optional_at + OPTIONAL_MAGIC);
  if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS) {
    throw NotWindowsProgram("unknown optional header magic " + std::to_string(magic) + " at " + at_text(l.optional_at));
  }
  l.plus = magic == MAGIC_PE32_PLUS;
  // The directory count sits at a different offset in PE32 and PE32+. The declared size must reach
  // past that four-byte field before it is read.
  const std::size_t count_at = l.plus ? OPTIONAL_DIRECTORY_COUNT_PE32_PLUS : OPTIONAL_DIRECTORY_COUNT_PE32;
  if (optional_size < count_at + 4) throw too_small();
  l.section_alignment = get32(image, l.optional_at + OPTIONAL_SECTION_ALIGNMENT);
  l.file_alignment = get32(image, l.optional_at + OPTIONAL_FILE_ALIGNMENT);
  l.header_size = get32(image, l.optional_at + OPTIONAL_HEADERS_SIZE);
  l.directory_count = get32(image, l.optional_at + count_at);
  l.directories_at = l.optional_at + count_at + 4;
  // The count is capped before it is multiplied, which keeps the product small. All directories
  // must end inside the declared optional header.
  if (l.directory_count > MAX_DIRECTORIES ||
      l.directories_at + DIRECTORY_SIZE * l.directory_count > l.optional_at + optional_size) {
    throw NotWindowsProgram("the data directory count " + std::to_string(l.directory_count) + " at " +
                    at_text(l.optional_at + count_at) + " does not fit the optional header");
  }
  // File alignment must be a power of two from 512 to 65536, and section alignment a power of two
  // not below it. For example, 4096 and 512 pass, but 512 and 4096 fail.
  if (!power_of_two(l.file_alignment) || l.file_alignment < 512 || l.file_alignment > 65536 ||
      !power_of_two(l.section_alignment) || l.section_alignment < l.file_alignment) {
    throw NotWindowsProgram("the section alignment " + std::to_string(l.section_alignment) + " or file alignment " +
                    std::to_string(l.file_alignment) + " is not one a loader takes");
  }
}

}  // namespace

// Reads a section header without bounds checks, so the caller must already have checked the table.
// A name with no NUL keeps all SECTION_NAME_SIZE bytes, because `find` gives npos and `substr`
// keeps the whole string.
Section section_at(ByteSpan image, std::size_t at) {
  Section s;
  s.header_at = at;
  s.name.assign(reinterpret_cast<const char*>(image.data() + at), SECTION_NAME_SIZE);
  s.name = s.name.substr(0, s.name.find('\0'));
  s.virtual_size = get32(image, at + SECTION_VIRTUAL_SIZE);
  s.virtual_address = get32(image, at + SECTION_VIRTUAL_ADDRESS);
  s.raw_size = get32(image, at + SECTION_RAW_SIZE);
  s.raw_pointer = get32(image, at + SECTION_RAW_POINTER);
  s.characteristics = get32(image, at + SECTION_CHARACTERISTICS);
  return s;
}

// Gives the furthest raw pointer plus raw size over sections that have raw data, and 0 for none.
// For example, pointer 0x400 with size 0x200 gives 0x600. The 64-bit sum cannot wrap.
std::uint64_t raw_data_end(const std::vector<Section>& sections) {
  std::uint64_t end = 0;
  for (const Section& s : sections)
    if (s.raw_size != 0) end = std::max(end, std::uint64_t{s.raw_pointer} + s.raw_size);
  return end;
}

// Each step checks bounds before reading what the next step relies on: DOS header, PE header,
// optional header, section table, then each section's raw data. Any failure throws
// NotWindowsProgram.
Layout read_layout(ByteSpan image) {
  need(image, 0, DOS_HEADER_SIZE, "the DOS header");
  if (image[0] != 'M' || image[1] != 'Z') throw NotWindowsProgram("not a Windows executable: no \"MZ\" at offset 0");
  Layout l;
  l.pe_at = get32(image, DOS_PE_OFFSET);
  need(image, l.pe_at, COFF_HEADERS_SIZE, "the PE header");
  if (!has_pe_signature(image, l.pe_at)) {
    throw NotWindowsProgram("not a Windows executable: no \"PE\" header at " + at_text(l.pe_at) + " (field at offset " +
                            std::to_string(DOS_PE_OFFSET) + ")");
  }
  const std::uint16_t section_count = get16(image, l.pe_at + COFF_SECTION_COUNT);
  const std::uint16_t optional_size = get16(image, l.pe_at + COFF_OPTIONAL_SIZE);
  l.optional_at = l.pe_at + COFF_HEADERS_SIZE;
  read_optional_header(image, optional_size, l);
  // A count of zero or above MAX_SECTIONS is refused before the table's size is computed from it.
  if (section_count == 0 || section_count > MAX_SECTIONS) {
    throw NotWindowsProgram("the section count " + std::to_string(section_count) + " at " +
                    at_text(l.pe_at + COFF_SECTION_COUNT) + " is out of range");
  }
  // The table follows the declared optional header size, not the size the magic implies.
  const std::size_t table_at = l.optional_at + optional_size;
  need(image, table_at, SECTION_HEADER_SIZE * section_count, "the section table");
  l.headers_end = table_at + SECTION_HEADER_SIZE * section_count;
  for (std::uint16_t k = 0; k < section_count; ++k) {
    const Section s = section_at(image, table_at + SECTION_HEADER_SIZE * k);
    if (s.raw_size != 0) need(image, s.raw_pointer, s.raw_size, ("the raw data of section " + s.name).c_str());
    l.sections.push_back(s);
  }
  return l;
}

// Parses the whole image again, so it throws in the same cases as read_layout.
std::size_t checksum_field_at(ByteSpan image) { return read_layout(image).checksum_at(); }

// Returns the first problem as text instead of throwing. Beyond the headers, it requires an x86-64
// GUI program whose file ends exactly where its last section's raw data ends.
std::optional<std::string> windows_program_defect(ByteSpan image) {
  const std::uint64_t size = image.size();
  // At least DOS_PE_OFFSET + 4 bytes are needed before the four-byte e_lfanew field can be read.
  if (size < DOS_PE_OFFSET + 4 || image[0] != 'M' || image[1] != 'Z') {
    return std::string("not a Windows program: it does not begin with an MZ header");
  }
  const std::uint64_t pe = get32(image, DOS_PE_OFFSET);
  // `pe` is widened to 64 bits, so adding the header size cannot wrap.
  if (pe + COFF_HEADERS_SIZE > size || !has_pe_signature(image, pe)) {
    return "not a Windows program: no PE header at offset " + std::to_string(pe) + " (the MZ header's e_lfanew)";
  }
  const std::uint32_t machine = get16(image, pe + COFF_MACHINE);
  if (machine != MACHINE_X86_64) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", machine);
    return std::string("the program is built for machine 0x") + buf + ", not x86-64 (0x8664)";
  }
  const std::uint32_t section_count = get16(image, pe + COFF_SECTION_COUNT);
  const std::uint64_t optional = pe + COFF_HEADERS_SIZE;
  const std::uint64_t optional_size = get16(image, pe + COFF_OPTIONAL_SIZE);
  // The subsystem field is read below, so the header must reach two bytes past OPTIONAL_SUBSYSTEM.
  if (optional_size < OPTIONAL_SUBSYSTEM + 2 || optional + optional_size > size) {
    return "the PE optional header at offset " + std::to_string(optional) + " is missing or cut short";
  }
  const std::uint32_t subsystem = get16(image, optional + OPTIONAL_SUBSYSTEM);
  if (subsystem != SUBSYSTEM_WINDOWS_GUI) {
    return "the program's subsystem is " + std::to_string(subsystem) +
           (subsystem == SUBSYSTEM_WINDOWS_CONSOLE ? " (console)" : "") +
           ", not 2 (Windows GUI): the patcher stub is a window program";
  }
  const std::uint64_t table = optional + optional_size;
  // The count is widened before the multiply, so a large table size is compared exactly with the
  // file size.
  if (section_count == 0 || table + std::uint64_t(section_count) * SECTION_HEADER_SIZE > size) {
    return "the PE section table at offset " + std::to_string(table) + " is missing or cut short (" +
           std::to_string(section_count) + " sections)";
  }
  std::vector<Section> sections;
  for (std::uint32_t k = 0; k < section_count; ++k) sections.push_back(section_at(image, table + k * SECTION_HEADER_SIZE));
  const std::uint64_t image_end = raw_data_end(sections);
  // Section bounds are not checked here, so this one comparison covers both cases. For example,
  // data ending at 0x600 in a 0x800-byte file means bytes are appended; ending past the file's
  // size means the file is cut short.
  if (image_end != size) {
    return "the program's last section ends at offset " + std::to_string(image_end) + " but the file has " +
           std::to_string(size) + " bytes" +
           (image_end < size ? ": something is appended to it already (is it a patcher? --extract gets a patch out)"
                             : ": the file is cut short");
  }
  return std::nullopt;
}

}  // namespace authoring::pe
