// The check data a patcher may carry after its patch: the size and CRC-32 of
// the file the patch was made for (the original) and of the file it makes
// (the modified file), so that the patcher can tell the original from a file
// already patched or from a wrong file before it writes anything.
//
// The block is one line of ASCII text, appended after everything that
// follows the patch's end marker "EOF", at the very end of the patcher:
//
//   "\n#ips-check/1 original SSSSSSSSSSSSSSSSSSSS CCCCCCCC modified SSSSSSSSSSSSSSSSSSSS CCCCCCCC crc CCCCCCCC\n"
//
// sizes in 20 decimal digits, CRC-32s in 8 upper-case hex digits; the last
// CRC-32 covers every byte of the line before " crc ". Text holds no zero
// byte, so the block can never hold the patch signature (which begins with
// four). IPS readers stop at "EOF" and never see it; a block that does not
// parse, or whose own CRC-32 does not match, counts as absent. Another
// version number after '/' counts as absent too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "patch/signed_image.hpp"
#include "platform/files.hpp"

namespace patch {

// A file's identity as far as the patcher checks it.
struct FileCheck {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;  // CRC-32 (IEEE) of the whole file

  bool operator==(const FileCheck&) const = default;
};

struct CheckData {
  FileCheck original;  // the file the patch is made for
  FileCheck modified;  // the file the patch makes of it

  bool operator==(const CheckData&) const = default;
};

inline constexpr std::size_t CHECK_BLOCK_SIZE = 105;

std::array<char, CHECK_BLOCK_SIZE> encode_check_block(const CheckData& data);
// `block` must be exactly CHECK_BLOCK_SIZE bytes: none when it is not a valid block.
std::optional<CheckData> parse_check_block(std::span<const std::uint8_t> block);
// The block at the end of `after_end_marker` (the bytes that follow "EOF"),
// if there is a valid one.
std::optional<CheckData> trailing_check_block(std::span<const std::uint8_t> after_end_marker);

// The block at the end of the open self copy, which stands just past the
// patch's end marker (where walk_records leaves it); none when the file ends
// too soon after the marker or holds no valid block there.
std::optional<CheckData> read_check_block(platform::File& self_copy);
// The same for the file that `read` reads (`file_size` bytes), with the end
// marker's end at `after_marker`.
std::optional<CheckData> check_block_after(const ReadAt& read, std::uint64_t file_size, std::uint64_t after_marker);

// Told the bytes measured so far after each piece; false stops the measuring.
using MeasureProgress = std::function<bool(std::uint64_t done)>;

// The size and CRC-32 of an open file, read from its start in bounded pieces
// (of the part read until `progress` said stop).
FileCheck measure_file(platform::File& file, const MeasureProgress& progress = {});

// "1A2B3C4D": a CRC-32 as the block and the messages show it.
std::string crc_text(std::uint32_t crc);

}  // namespace patch
