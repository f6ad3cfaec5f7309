// Code signing (Authenticode, as signtool and osslsigncode write it) appends a
// certificate table to the end of the program file and names it in the PE
// header's security directory; the signed program is otherwise unchanged. What
// the patcher carries after its image (the patch and its check data) then
// ends where the table begins, less the zero bytes the signing tool adds so
// that the table starts on an eight-byte boundary.
//
// The signature's hash leaves the security directory out (and the checksum),
// so anyone can change the directory of a signed patcher without breaking its
// signature. A directory that names a range over the patch or its check data
// is therefore a damaged patcher, never a table to read around.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/files.hpp"

namespace patch {

struct CertificateTable {
  std::uint64_t offset = 0;  // file offset of the table
  std::uint64_t size = 0;    // bytes

  bool operator==(const CertificateTable&) const = default;
};

// Reads up to `count` bytes at `offset` into `to`; returns how many came.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* to, std::size_t count)>;

// The security directory of a PE file of `file_size` bytes as its header
// declares it, whatever the two fields say (zeros for an unsigned program,
// anything at all for a forged one); none when the file is no PE image or
// has fewer than five data directories. Reads nothing outside the file.
std::optional<CertificateTable> declared_security_directory(const ReadAt& read, std::uint64_t file_size);

// The certificate table of a PE file of `file_size` bytes, when its security
// directory names one that lies inside the file and ends exactly at its end
// (the only place signing tools put it); none for an unsigned file, a file
// that is not a PE image, or a directory that points anywhere else.
std::optional<CertificateTable> certificate_table(const ReadAt& read, std::uint64_t file_size);

// What a declared security directory does to a patcher whose payload (the
// bytes it reads as its patch) is [payload_start, payload_end).
enum class CertificateOverlap : std::uint8_t {
  none,               // no directory, or one clear of the patch and its check data
  patch,              // the directory's range (of nonzero size) meets the payload
  check_data,         // the range covers a valid check block after the payload, in whole or in part
  check_data_hidden,  // a valid check block after the payload that the check data reader, led by
                      // the directory, does not find: a directory moved past the block, emptied
                      // or cleared, with the signing tool's table left after the block
};

struct CertificateVerdict {
  CertificateOverlap overlap = CertificateOverlap::none;
  CertificateTable directory;        // as declared (for the message)
  std::uint64_t check_block_at = 0;  // the check block at stake, for the check data cases
};

// The verdict on the declared security directory of the file that `read`
// reads (`file_size` bytes) for the payload [payload_start, payload_end).
// Reads nothing outside the file; the bytes after the payload are searched
// for check blocks in bounded pieces.
CertificateVerdict certificate_verdict(const ReadAt& read, std::uint64_t file_size, std::uint64_t payload_start,
                                       std::uint64_t payload_end);

// For the patcher's commands, once the payload's place is known: true when
// the patch must be refused as damaged because the open program file's
// security directory names a range over its patch or over its check data,
// or leaves its check data where read_check_block does not find it (any
// verdict but none above). `payload_start` is the payload's first byte;
// `payload_end` is past the last byte the patcher reads as its patch: for IPS
// the position just past the end marker (where walk_records leaves the
// file), for BPS the header's place plus bps_payload_size, for a folder patch
// the header's place plus its payload size field. False for an unsigned
// patcher and for one signed as signing tools sign (the table after the
// check data and its alignment, ending at the file's end).
bool certificate_over_payload(platform::File& program, std::uint64_t payload_start, std::uint64_t payload_end);

}  // namespace patch
