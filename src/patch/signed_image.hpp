// Code signing (Authenticode, as signtool and osslsigncode write it) appends a
// certificate table to the end of the program file and names it in the PE
// header's security directory; the signed program is otherwise unchanged. What
// the patcher carries after its image (the patch and its check data) then
// ends where the table begins, less the zero bytes the signing tool adds so
// that the table starts on an eight-byte boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace patch {

struct CertificateTable {
  std::uint64_t offset = 0;  // file offset of the table
  std::uint64_t size = 0;    // bytes
};

// Reads up to `count` bytes at `offset` into `to`; returns how many came.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* to, std::size_t count)>;

// The certificate table of a PE file of `file_size` bytes, when its security
// directory names one that lies inside the file and ends exactly at its end
// (the only place signing tools put it); none for an unsigned file, a file
// that is not a PE image, or a directory that points anywhere else.
std::optional<CertificateTable> certificate_table(const ReadAt& read, std::uint64_t file_size);

}  // namespace patch
