// The patch the program carries: an IPS or a BPS file, or a folder payload,
// appended to the program's own image. The program reads it from its own
// file and finds it by its signature: the image's last four bytes, which are
// zero, followed by the IPS header "PATCH", the BPS magic "BPS1" or the
// folder payload's magic "PFD1".
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.hpp"

namespace patch {

// The signature as the program keeps it: the decimal texts of its nine byte
// values, concatenated. The raw bytes must never stand in the program's image.
inline constexpr char SIGNATURE_TEXT[] = "00008065846772";
inline constexpr int SIGNATURE_SIZE = 9;

// The program path: the full path of the running program's file. Tests put a
// file of their own in its place (an empty path gives the module's again).
std::string program_path();
void override_program_path(std::string path);

// The program's own file, opened on the first call (start-up makes it early)
// and held for the life of the process, shared for reading alone: nobody can
// write, rename or delete it meanwhile, so what it reads is the program that
// was started. Not open when the file cannot be opened.
platform::File& program_file();

// The last component of a path (what follows the last ':', '\\' or '/').
std::string file_name_of(const std::string& path);
// The running program's file name, extension included ("fix.exe").
std::string program_file_name();

// A handle of its own on the program's file, for reading the patch it
// carries: the program makes no copy of itself and writes nothing beside
// itself, so it patches from a read-only folder (a disc, a share, Program
// Files) as from any other. Opened like program_file(), shared for reading
// alone: what is checked through it is what is applied through it. Not open
// when the file cannot be opened.
platform::File open_program_file();

// True when the nine bytes at `p` are the signature (compared by value).
bool is_signature_at(const unsigned char* p);
// True when the eight bytes at `p` are the BPS signature: four zero bytes and
// "BPS1" (compared by value; the image never holds it either).
inline constexpr int BPS_SIGNATURE_SIZE = 8;
bool is_bps_signature_at(const unsigned char* p);
// The same for the folder payload's signature: four zero bytes and "PFD1".
bool is_folder_signature_at(const unsigned char* p);

enum class PayloadKind : std::uint8_t { ips, bps, folder };

struct Payload {
  PayloadKind kind = PayloadKind::ips;
  std::uint64_t header_at = 0;  // file offset of "PATCH", "BPS1" or "PFD1"
};

// Scans the open self copy from offset 0 for the first signature of either
// kind and says which it is. An IPS patch leaves the file positioned at its
// first record. No signature: IoError(100), as the nine-byte read at the file
// size minus 8 comes up short.
Payload find_payload(platform::File& self_copy);
// find_payload for the IPS patcher's commands and tools: the file left at the
// first record. A first signature of another kind is IoError(100), as none.
void find_patch(platform::File& self_copy);

}  // namespace patch
