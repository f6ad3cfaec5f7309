// The folder payload: one patch for a whole folder, several files changed,
// added and removed, applied all or nothing. This is its layout, the check of
// a relative path that both make-patcher and the patcher run, and the reader
// that validates a payload whole before anything is written.
//
// Layout (every number little-endian; docs/folder-patch.md tells it all):
//
//   header       FOLDER_HEADER_SIZE bytes
//     0  magic          4   "PFD1"
//     4  version        2   FOLDER_VERSION
//     6  flags          2   0 (any other value is refused)
//     8  payload size   8   bytes of the whole payload, its CRC-32 included
//    16  entry count    4
//    20  anchor size    4   bytes of the anchor's path (1 to FOLDER_PATH_MAX)
//   anchor       the path of the file the user picks to name the folder,
//                relative to it, UTF-8, '/' between the components; the
//                path rules hold for it; it may be a file the patch changes
//                or one it does not carry, never one it adds or removes
//   entries      one after the other, in the order of their paths' bytes
//     0  action         1   FolderAction
//     1  reserved       1   0
//     2  path size      2   bytes of the path (1 to FOLDER_PATH_MAX)
//     4  before size    8   the file's size before (0 for an added file)
//    12  before CRC-32  4   (0 for an added file)
//    16  after size     8   the file's size after (0 for a removed file)
//    24  after CRC-32   4   (0 for a removed file)
//    28  data offset    8   where the entry's data begins in the payload
//    36  data size      8   a BPS patch (changed), the whole file (added), 0 (removed)
//    44  path           path-size bytes of UTF-8, '/' between the components
//   data         each entry's data in the entries' order, back to back
//   payload CRC  4   CRC-32 of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "patch/check_block.hpp"

namespace patch {

inline constexpr std::uint8_t FOLDER_MAGIC[4] = {0x50, 0x46, 0x44, 0x31};  // "PFD1"
inline constexpr std::uint16_t FOLDER_VERSION = 1;
inline constexpr std::size_t FOLDER_HEADER_SIZE = 24;
inline constexpr std::size_t FOLDER_ENTRY_FIXED_SIZE = 44;  // an entry without its path
inline constexpr std::size_t FOLDER_CRC_SIZE = 4;
inline constexpr std::size_t FOLDER_PATH_MAX = 4096;        // bytes of one path

// Offsets of the header's fields and of an entry's.
namespace folder_field {
inline constexpr std::size_t MAGIC = 0, VERSION = 4, FLAGS = 6, PAYLOAD_SIZE = 8, ENTRY_COUNT = 16, ANCHOR_SIZE = 20,
                             ANCHOR = 24;
inline constexpr std::size_t ACTION = 0, ENTRY_RESERVED = 1, PATH_SIZE = 2, BEFORE_SIZE = 4, BEFORE_CRC = 12,
                             AFTER_SIZE = 16, AFTER_CRC = 24, DATA_OFFSET = 28, DATA_SIZE = 36, PATH = 44;
}  // namespace folder_field

enum class FolderAction : std::uint8_t {
  change = 1,  // the file is patched: its data is a BPS patch from before to after
  add = 2,     // the file is new: its data is the whole file
  remove = 3,  // the file goes: no data
};

// --- Paths -------------------------------------------------------------------

// Why a relative path cannot name a file inside the chosen folder on Windows.
enum class PathProblem : std::uint8_t {
  none,
  empty,                  // no bytes at all
  too_long,               // more than FOLDER_PATH_MAX bytes
  not_utf8,               // not well-formed UTF-8
  absolute,               // begins with '/'
  backslash,              // holds '\\' (Windows reads it as a separator)
  drive_or_stream,        // holds ':' (a drive "C:" or a stream "file:stream")
  control_character,      // a byte below 0x20
  forbidden_character,    // one of < > " | ? *
  empty_component,        // "a//b", or a '/' at the end
  dot_component,          // a component "."
  climbs,                 // a component ".."
  trailing_dot_or_space,  // a component ending in '.' or ' ' (Windows drops them)
  reserved_name,          // CON PRN AUX NUL COM1-9 LPT1-9 (any case, with or without an extension)
};

// The reason `path` is refused, or PathProblem::none.
PathProblem folder_path_problem(std::string_view path);
// A short English text of the reason ("a component is \"..\"").
const char* path_problem_text(PathProblem problem);

// The path as Windows compares names: every character in its upper case as
// the file system's table gives it (patch/name_case.hpp), bytes that are not
// UTF-8 as they are. Two paths with the same key name one file on Windows.
std::string folder_case_key(std::string_view path);

// The names of a folder patch as Windows sees them: adding a name that names
// the same file as one added before (differing only in case), or a file where
// another name needs a folder ("a" and "a/b", either way round), is refused.
class FolderNames {
 public:
  enum class Clash : std::uint8_t { none, case_twins, file_and_folder };
  // Adds a good path (folder_path_problem none); on a clash nothing is added
  // and `other` (when given) is set to the name it clashes with.
  Clash add(std::string_view path, std::string* other = nullptr);

 private:
  std::unordered_map<std::string, std::string> files_;    // case key -> name
  std::unordered_map<std::string, std::string> folders_;  // case key -> the first name below it
};

// --- The reader -----------------------------------------------------------------

struct FolderEntry {
  FolderAction action = FolderAction::change;
  std::string path;              // UTF-8, relative, '/' between the components
  FileCheck before;              // the file before (nothing for an added file)
  FileCheck after;               // the file after (nothing for a removed file)
  std::uint64_t data_offset = 0; // in the payload
  std::uint64_t data_size = 0;   // bytes
};

// What makes the reader refuse a payload.
enum class FolderError : std::uint8_t {
  none,
  too_short,          // shorter than a header and a CRC-32
  not_folder_payload, // does not begin with "PFD1"
  payload_size,       // the payload size is below the smallest payload or beyond the bytes given
  payload_crc,        // the payload's CRC-32 does not match its bytes
  version,            // a version this program does not read
  flags,              // flags or a reserved field not 0
  anchor_size,        // an anchor size of 0, beyond FOLDER_PATH_MAX or past the payload's room
  anchor_path,        // the anchor's path refused (FolderOutcome::path_problem says why)
  anchor_clash,       // the anchor names a file the patch adds or removes, or a folder of its files
  no_entries,         // an entry count of 0
  entry_cut,          // an entry runs past the entry table's room
  action,             // an unknown action
  path_size,          // a path size of 0 or beyond FOLDER_PATH_MAX
  path,               // a path refused (FolderOutcome::path_problem says why)
  order,              // paths not in strictly increasing byte order
  case_twins,         // two paths that differ only in case
  file_and_folder,    // a path is another's folder ("a" and "a/b")
  sizes,              // sizes or CRC-32s the action does not allow (nonzero for nothing there)
  data_place,         // the data does not begin where the previous entry's ends, or runs past the CRC
  data_size,          // the data's size is not what the action needs (the added file's, 0 for removed)
  data_crc,           // an added file's bytes do not have its after CRC-32
  patch,              // a changed file's BPS patch is damaged, or its files are not the entry's
  data_left,          // bytes between the last entry's data and the payload's CRC-32
};

struct FolderOutcome {
  FolderError error = FolderError::none;
  std::uint64_t offset = 0;          // where the field at fault begins in the payload
  std::size_t entry = 0;             // the entry at fault (0-based), for entry errors
  bool names_entry = false;          // the error is an entry's
  PathProblem path_problem = PathProblem::none;

  bool ok() const { return error == FolderError::none; }
};

// "entry 3 (\"data/a.bin\"), field path at offset 112: a component is \"..\"".
std::string folder_outcome_text(const FolderOutcome& outcome, const std::vector<FolderEntry>& entries);

// Reads and checks the payload at the start of `bytes` (which may go on past
// its end): magic, payload size, CRC-32, version, the anchor, then every
// entry, its path and its data's place, and each changed file's BPS patch
// whole. On success `entries` holds the list and `anchor` (when given) the
// anchor's path; on failure `entries` holds the entries read so far.
FolderOutcome read_folder_payload(std::span<const std::uint8_t> bytes, std::vector<FolderEntry>& entries,
                                  std::string* anchor = nullptr);

// True when the four bytes at `p` are "PFD1" (compared by value, so the
// program's image never holds the magic).
bool is_folder_magic_at(const std::uint8_t* p);

// The entry's data inside the payload it was read from.
inline std::span<const std::uint8_t> folder_entry_data(std::span<const std::uint8_t> payload, const FolderEntry& e) {
  return payload.subspan(static_cast<std::size_t>(e.data_offset), static_cast<std::size_t>(e.data_size));
}

}  // namespace patch
