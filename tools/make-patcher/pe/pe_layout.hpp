// The layout of a Windows executable (PE32 or PE32+), named once for every
// reader and writer in make-patcher: the DOS header's pointer to "PE\0\0",
// the COFF file header, the optional header with its data directories, the
// section table and the resource directory's records. Offsets are in bytes
// from the start of the header they belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/author_data.hpp"

namespace authoring::pe {

// The DOS header.
inline constexpr std::size_t DOS_HEADER_SIZE = 64;
inline constexpr std::size_t DOS_PE_OFFSET = 0x3C;  // e_lfanew: where "PE\0\0" stands

// "PE\0\0" and the COFF file header after it (offsets from the "P").
inline constexpr std::size_t COFF_MACHINE = 4;
inline constexpr std::size_t COFF_SECTION_COUNT = 6;
inline constexpr std::size_t COFF_OPTIONAL_SIZE = 20;
inline constexpr std::size_t COFF_HEADERS_SIZE = 24;  // the signature and the file header; the optional header follows
inline constexpr std::uint32_t MACHINE_X86_64 = 0x8664;

// The optional header (offsets from its start; the same in PE32 and PE32+ up
// to the subsystem).
inline constexpr std::size_t OPTIONAL_MAGIC = 0;
inline constexpr std::size_t OPTIONAL_INITIALIZED_DATA = 8;
inline constexpr std::size_t OPTIONAL_SECTION_ALIGNMENT = 32;
inline constexpr std::size_t OPTIONAL_FILE_ALIGNMENT = 36;
inline constexpr std::size_t OPTIONAL_IMAGE_SIZE = 56;
inline constexpr std::size_t OPTIONAL_HEADERS_SIZE = 60;
inline constexpr std::size_t OPTIONAL_CHECKSUM = 64;
inline constexpr std::size_t OPTIONAL_SUBSYSTEM = 68;
inline constexpr std::size_t OPTIONAL_DIRECTORY_COUNT_PE32 = 92;
inline constexpr std::size_t OPTIONAL_DIRECTORY_COUNT_PE32_PLUS = 108;
inline constexpr std::uint16_t MAGIC_PE32 = 0x10B;
inline constexpr std::uint16_t MAGIC_PE32_PLUS = 0x20B;
inline constexpr std::uint32_t SUBSYSTEM_WINDOWS_GUI = 2;
inline constexpr std::uint32_t SUBSYSTEM_WINDOWS_CONSOLE = 3;

// A data directory: RVA, then size.
inline constexpr std::size_t DIRECTORY_SIZE = 8;
inline constexpr std::size_t DIRECTORY_FIELD_SIZE = 4;  // where the size follows the RVA
inline constexpr int DIRECTORY_RESOURCE = 2;
inline constexpr int DIRECTORY_SECURITY = 4;
inline constexpr int DIRECTORY_BASE_RELOCATION = 5;
inline constexpr std::uint32_t MAX_DIRECTORIES = 16;

// A section header.
inline constexpr std::size_t SECTION_HEADER_SIZE = 40;
inline constexpr std::size_t SECTION_NAME_SIZE = 8;
inline constexpr std::size_t SECTION_VIRTUAL_SIZE = 8;
inline constexpr std::size_t SECTION_VIRTUAL_ADDRESS = 12;
inline constexpr std::size_t SECTION_RAW_SIZE = 16;
inline constexpr std::size_t SECTION_RAW_POINTER = 20;
inline constexpr std::size_t SECTION_CHARACTERISTICS = 36;
inline constexpr std::uint32_t SECTION_INITIALIZED_DATA = 0x00000040u;

// The resource directory: a header, then its entries (a name or id, then
// the offset of a subdirectory or of a data entry), then data entries.
inline constexpr std::size_t RESOURCE_DIRECTORY_SIZE = 16;
inline constexpr std::size_t RESOURCE_NAMED_COUNT = 12;
inline constexpr std::size_t RESOURCE_ID_COUNT = 14;
inline constexpr std::size_t RESOURCE_ENTRY_SIZE = 8;
inline constexpr std::size_t RESOURCE_ENTRY_TARGET = 4;
inline constexpr std::size_t RESOURCE_DATA_ENTRY_SIZE = 16;
inline constexpr std::size_t RESOURCE_DATA_RVA = 0;
inline constexpr std::size_t RESOURCE_DATA_SIZE = 4;
inline constexpr std::size_t RESOURCE_DATA_CODE_PAGE = 8;
inline constexpr std::uint32_t RESOURCE_SUBDIRECTORY_BIT = 0x80000000u;
inline constexpr std::uint32_t RESOURCE_NAME_BIT = 0x80000000u;

// The image is no Windows program a loader takes (no "MZ", no "PE" header,
// headers cut short or out of range): what a look at an arbitrary file may
// pass over in silence. Damage past the headers (in the resources) is a
// plain ToolError.
class NotWindowsProgram : public ToolError {
 public:
  using ToolError::ToolError;
};

// A Windows program that has no resources at all.
class NoResources : public ToolError {
 public:
  using ToolError::ToolError;
};

struct Section {
  std::size_t header_at;
  std::string name;
  std::uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
  std::uint32_t extent() const { return virtual_size > raw_size ? virtual_size : raw_size; }
};

// The section header at `at` (the caller has checked that it lies in `image`).
Section section_at(ByteSpan image, std::size_t at);
// Where the sections' raw data ends: the end of the last of them that has
// any; 0 when none has.
std::uint64_t raw_data_end(const std::vector<Section>& sections);

// The headers as the resource reader and writer need them, every field
// checked to lie in the file and to be one a loader takes.
struct Layout {
  std::size_t pe_at = 0;
  std::size_t optional_at = 0;
  bool plus = false;  // PE32+ (64-bit)
  std::uint32_t section_alignment = 0, file_alignment = 0, header_size = 0;
  std::size_t directories_at = 0;
  std::uint32_t directory_count = 0;
  std::vector<Section> sections;
  std::size_t headers_end = 0;  // the end of the section table

  std::size_t checksum_at() const { return optional_at + OPTIONAL_CHECKSUM; }
  std::size_t image_size_at() const { return optional_at + OPTIONAL_IMAGE_SIZE; }
  std::size_t initialized_data_at() const { return optional_at + OPTIONAL_INITIALIZED_DATA; }
  std::size_t directory_at(int k) const { return directories_at + DIRECTORY_SIZE * static_cast<std::size_t>(k); }
};

// Throws NotWindowsProgram naming the offset or field.
Layout read_layout(ByteSpan image);

// Where the checksum field stands in an image whose headers read.
std::size_t checksum_field_at(ByteSpan image);

// What is wrong with `image` as the patcher's program: a Windows x86-64 GUI
// program (MZ and PE headers, machine, subsystem) whose file ends where its
// last section ends. Empty when it is fine.
std::optional<std::string> windows_program_defect(ByteSpan image);

}  // namespace authoring::pe
