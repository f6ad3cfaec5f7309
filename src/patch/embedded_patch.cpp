#include "patch/embedded_patch.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "patch/folder_payload.hpp"

namespace patch {

std::string file_name_of(const std::string& path) {
  std::size_t cut = path.find_last_of(":\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {
std::string& overridden_program_path() {
  static std::string path;
  return path;
}
}  // namespace

std::string program_path() {
  const std::string& path = overridden_program_path();
  return path.empty() ? platform::module_path() : path;
}

namespace {
platform::File& held_program_file() {
  static platform::File file;
  return file;
}
}  // namespace

void override_program_path(std::string path) {
  overridden_program_path() = std::move(path);
  held_program_file() = platform::File();
}

platform::File& program_file() {
  platform::File& file = held_program_file();
  if (!file.is_open()) {
    try {
      file = platform::File::open_existing(program_path(), platform::File::Access::read_held);
    } catch (const platform::IoError&) {
      // Left closed: making the self copy fails, as copying a missing file does.
    }
  }
  return file;
}

std::string program_file_name() { return file_name_of(program_path()); }

platform::File open_program_file() {
  if (!program_file().is_open()) return {};
  try {
    return platform::File::open_existing(program_path(), platform::File::Access::read_held);
  } catch (const platform::IoError&) {
    return {};
  }
}

namespace {

// The IPS header "PATCH" as the number its five bytes make, so that no copy
// of the text stands in the image right after zero padding.
bool is_header_at(const unsigned char* p) {
  std::uint32_t head = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                       std::uint32_t(p[2]) << 8 | p[3];
  return head == 0x50415443u && p[4] == 0x48u;
}

}  // namespace

bool is_signature_at(const unsigned char* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && is_header_at(p + 4);
}

bool is_bps_signature_at(const unsigned char* p) {
  // "BPS1" as the number its bytes make, for the same reason as "PATCH".
  std::uint32_t magic = std::uint32_t(p[4]) << 24 | std::uint32_t(p[5]) << 16 | std::uint32_t(p[6]) << 8 | p[7];
  return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && magic == 0x42505331u;
}

bool is_folder_signature_at(const unsigned char* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && is_folder_magic_at(p + 4);
}

Payload find_payload(platform::File& self_copy) {
  // The scan tries every offset from 0 up, as a nine-byte window moved byte by
  // byte would, but reads the file in bounded chunks. Chunks overlap by eight
  // bytes so a signature across a chunk border is seen.
  constexpr std::size_t CHUNK = 64 * 1024;
  std::vector<unsigned char> buf(CHUNK);
  std::uint64_t base = 0;  // file offset of buf[0]
  std::size_t have = 0;
  for (;;) {
    self_copy.seek(base + have);
    std::size_t got = self_copy.read_some(buf.data() + have, CHUNK - have);
    have += got;
    if (have >= SIGNATURE_SIZE) {
      // Candidates: a 'P' or a 'B' with four bytes before it.
      const unsigned char* last = buf.data() + have - 5;
      for (const unsigned char* p = buf.data() + 4; p <= last; ++p) {
        if (*p != 0x50 && *p != 0x42) continue;
        const std::uint64_t match = base + static_cast<std::uint64_t>(p - 4 - buf.data());
        if (is_bps_signature_at(p - 4)) return {PayloadKind::bps, match + 4};
        if (is_folder_signature_at(p - 4)) return {PayloadKind::folder, match + 4};
        if (is_signature_at(p - 4)) {
          // Reread the header where the patch starts; this leaves the file at
          // the first record. The check always holds after a match.
          unsigned char header[5];
          self_copy.seek(match + 4);
          std::size_t n = self_copy.read_some(header, sizeof header);
          (void)(n == sizeof header && is_header_at(header));
          return {PayloadKind::ips, match + 4};
        }
      }
    }
    if (got == 0) {
      // The window at the file size minus 8 cannot be read whole.
      throw platform::IoError(platform::IO_END_OF_FILE);
    }
    if (have >= SIGNATURE_SIZE) {
      std::size_t keep = SIGNATURE_SIZE - 1;
      std::memmove(buf.data(), buf.data() + have - keep, keep);
      base += have - keep;
      have = keep;
    }
  }
}

void find_patch(platform::File& self_copy) {
  // The record walk reads an IPS patch only: a file whose first signature is
  // another kind's holds none for it, as a file without a signature holds none.
  if (find_payload(self_copy).kind != PayloadKind::ips) throw platform::IoError(platform::IO_END_OF_FILE);
}

}  // namespace patch
