// Patchers held in strings for the tests of signing: a PE32+ header that
// names a security directory, the payloads a patcher carries, and a BPS patch
// small enough to build by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/bps_format.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"

namespace signed_fixture {

inline const patch::CheckData SAMPLE{{1024, 0x1A2B3C4Du}, {4718592, 0xDEADBEEFu}};

inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}

// Where the image's security directory (data directory 4) stands.
inline constexpr std::size_t SECURITY_ENTRY_AT = 0x40 + 4 + 20 + 112 + 4 * 8;

// A PE32+ header (e_lfanew 0x40, 16 data directories) padded to 0x200 bytes
// and ending in four zero bytes, as the stub's image does.
inline std::string pe_image() {
  std::string image(0x200, '\x90');
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3C, 0x40);
  put32(image, 0x40, 0x00004550);
  const std::size_t optional_at = 0x40 + 4 + 20;
  image[optional_at] = '\x0B';
  image[optional_at + 1] = '\x02';
  put32(image, optional_at + 108, 16);
  for (std::size_t at = optional_at + 112; at < optional_at + 112 + 16 * 8; ++at) image[at] = 0;
  put32(image, image.size() - 4, 0);
  return image;
}

// Names [offset, offset + size) in the file's security directory.
inline void declare_directory(std::string& file, std::uint32_t offset, std::uint32_t size) {
  put32(file, SECURITY_ENTRY_AT, offset);
  put32(file, SECURITY_ENTRY_AT + 4, size);
}

// One record writing "X" at 2, then the end marker.
inline const std::string IPS_PATCH = "PATCH" + std::string("\x00\x00\x02\x00\x01X", 6) + "EOF";

inline std::string check_block(const patch::CheckData& data = SAMPLE) {
  auto b = patch::encode_check_block(data);
  return std::string(b.begin(), b.end());
}

// A BPS patch that writes "X" from nothing, with `metadata`.
inline std::string bps_patch(const std::string& metadata) {
  std::vector<std::uint8_t> p = {'B', 'P', 'S', '1'};
  patch::append_bps_number(p, 0);
  patch::append_bps_number(p, 1);
  patch::append_bps_number(p, metadata.size());
  p.insert(p.end(), metadata.begin(), metadata.end());
  patch::append_bps_number(p, patch::bps_action_number(patch::BpsAction::target_read, 1));
  p.push_back('X');
  auto put_crc = [&](std::uint32_t crc) {
    for (int k = 0; k < 4; ++k) p.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
  };
  put_crc(0);
  put_crc(patch::crc32(0, "X", 1));
  put_crc(patch::crc32(0, p.data(), p.size()));
  return std::string(p.begin(), p.end());
}

}  // namespace signed_fixture
