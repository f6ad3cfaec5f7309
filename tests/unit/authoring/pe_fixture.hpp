// A tiny PE32+ image for the resource writer's tests: headers, a code
// section, an empty resource section and the base relocations after it, laid
// out as the MinGW linker lays out the patcher stub.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/little_endian.hpp"

namespace pe_fixture {

using Bytes = std::vector<std::uint8_t>;

using authoring::add16;
using authoring::add32;
using authoring::get32;
using authoring::put16;
using authoring::put32;

// Field offsets in the fixture.
inline constexpr std::size_t PE_AT = 0x80;
inline constexpr std::size_t OPTIONAL_AT = PE_AT + 24;
inline constexpr std::size_t DIRECTORIES_AT = OPTIONAL_AT + 112;
inline constexpr std::size_t SECTIONS_AT = OPTIONAL_AT + 240;
inline constexpr std::size_t RSRC_HEADER_AT = SECTIONS_AT + 40;
inline constexpr std::size_t RELOC_HEADER_AT = SECTIONS_AT + 80;

// .text at 0x1000 (file 0x400), .rsrc at 0x2000 (file 0x600, a root
// directory with no entries), .reloc at 0x3000 (file 0x800).
inline Bytes tiny_pe() {
  Bytes b(0xA00, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, PE_AT);
  std::memcpy(&b[PE_AT], "PE\0\0", 4);
  put16(b, PE_AT + 4, 0x8664);
  put16(b, PE_AT + 6, 3);
  put16(b, PE_AT + 20, 240);
  put16(b, PE_AT + 22, 0x22);
  put16(b, OPTIONAL_AT, 0x20B);
  put32(b, OPTIONAL_AT + 8, 0x400);   // initialised data: .rsrc + .reloc
  put32(b, OPTIONAL_AT + 16, 0x1000);  // entry point
  put32(b, OPTIONAL_AT + 32, 0x1000);  // section alignment
  put32(b, OPTIONAL_AT + 36, 0x200);   // file alignment
  put32(b, OPTIONAL_AT + 56, 0x4000);  // image size
  put32(b, OPTIONAL_AT + 60, 0x400);   // header size
  put16(b, OPTIONAL_AT + 68, 2);       // GUI
  put32(b, OPTIONAL_AT + 108, 16);
  put32(b, DIRECTORIES_AT + 2 * 8, 0x2000);
  put32(b, DIRECTORIES_AT + 2 * 8 + 4, 16);
  put32(b, DIRECTORIES_AT + 5 * 8, 0x3000);
  put32(b, DIRECTORIES_AT + 5 * 8 + 4, 12);
  struct S {
    const char* name;
    std::uint32_t va, raw_at, characteristics;
  } sections[] = {{".text", 0x1000, 0x400, 0x60000020},
                  {".rsrc", 0x2000, 0x600, 0x40000040},
                  {".reloc", 0x3000, 0x800, 0x42000040}};
  for (int k = 0; k < 3; ++k) {
    std::size_t h = SECTIONS_AT + 40 * k;
    std::memcpy(&b[h], sections[k].name, std::strlen(sections[k].name));
    put32(b, h + 8, k == 1 ? 16 : 12);
    put32(b, h + 12, sections[k].va);
    put32(b, h + 16, 0x200);
    put32(b, h + 20, sections[k].raw_at);
    put32(b, h + 36, sections[k].characteristics);
  }
  for (std::size_t k = 0; k < 0x200; ++k) b[0x400 + k] = static_cast<std::uint8_t>(0x90 + k % 7);
  // One relocation block: page 0x1000, block size 12, two entries.
  put32(b, 0x800, 0x1000);
  put32(b, 0x804, 12);
  put16(b, 0x808, 0xA010);
  return b;
}

// The patcher stub of the win64 build beside this one; empty when there is
// none (the tests that need it skip then).
inline Bytes built_stub() {
  std::ifstream in(std::filesystem::path(PATCHER_BINARY_DIR) / ".." / "win64" / "src" / "app" / "patcher.exe",
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pe_fixture
