// The folder payload written: the layout of patch/folder_payload.hpp.
#include "authoring/folder_payload_writer.hpp"

#include <fstream>
#include <iterator>

#include "authoring/bps_create.hpp"
#include "patch/crc32.hpp"
#include "platform/files.hpp"

namespace authoring {
namespace {

// Writes the low `bytes` bytes of `value`, least significant first: 0x0102 with 2 bytes gives 02
// 01.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// Overwrites bytes that are already laid out. It is used for the payload size, which is known only
// once everything else is written.
void put_at(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

std::vector<std::uint8_t> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // IO_FILE_NOT_FOUND is thrown when the file cannot be opened. IO_END_OF_FILE is thrown when the
  // stream goes bad during the read.
  if (!in) throw platform::IoError(platform::IO_FILE_NOT_FOUND);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw platform::IoError(platform::IO_END_OF_FILE);
  return bytes;
}

patch::FileCheck check_of(std::span<const std::uint8_t> bytes) {
  // The size of the bytes, with their CRC-32 started from 0.
  return {bytes.size(), patch::crc32(0, bytes.data(), bytes.size())};
}

// An added file carries its whole contents and only an `after` check. A removed file carries no
// data, only the `before` check of the original. A changed file carries both checks and the BPS
// patch from before to after.
FolderPayloadEntry entry_of(const FolderChange& change) {
  FolderPayloadEntry made;
  made.entry.action = change.action;
  made.entry.path = change.path;
  switch (change.action) {
    case patch::FolderAction::add:
      made.data = read_whole(change.modified);
      made.entry.after = check_of(made.data);
      break;
    case patch::FolderAction::remove:
      made.entry.before = check_of(read_whole(change.original));
      break;
    case patch::FolderAction::change: {
      const std::vector<std::uint8_t> before = read_whole(change.original);
      const std::vector<std::uint8_t> after = read_whole(change.modified);
      made.entry.before = check_of(before);
      made.entry.after = check_of(after);
      made.data = create_bps(before, after);
      break;
    }
  }
  return made;
}

// Why `anchor` cannot name the folder of `comparison`, or nothing.
std::string anchor_problem(const FolderComparison& comparison, std::string_view anchor) {
  // The anchor must first pass the same path rules as any entry. It is then looked up by case key,
  // so an anchor differing only in case from a listed file still matches. An empty return means
  // the anchor is acceptable.
  if (patch::PathProblem problem = patch::folder_path_problem(anchor); problem != patch::PathProblem::none) {
    return patch::path_problem_text(problem);
  }
  const std::string key = patch::folder_case_key(anchor);
  for (const FolderChange& change : comparison.changes) {
    if (patch::folder_case_key(change.path) != key) continue;
    // A changed file is in both folders, so it can name the folder before and after patching.
    if (change.action == patch::FolderAction::change) return {};
    return change.action == patch::FolderAction::add ? "the patch adds it: the original folder does not hold it"
                                                     : "the patch removes it: the patched folder does not hold it";
  }
  for (const std::string& same : comparison.unchanged) {
    if (patch::folder_case_key(same) == key) return {};
  }
  return "no file of that name is in both folders";
}

}  // namespace

std::vector<std::uint8_t> encode_folder_payload(std::vector<FolderPayloadEntry> entries, std::string_view anchor) {
  namespace f = patch::folder_field;
  std::vector<std::uint8_t> out(std::begin(patch::FOLDER_MAGIC), std::end(patch::FOLDER_MAGIC));
  put(out, patch::FOLDER_VERSION, 2);
  put(out, 0, 2);   // flags
  put(out, 0, 8);   // payload size, filled in at the end
  put(out, entries.size(), 4);
  put(out, anchor.size(), 4);
  out.insert(out.end(), anchor.begin(), anchor.end());
  // The first data offset is the end of the header and anchor plus every entry's fixed part and
  // path. With the anchor ending at 40 and paths of 5 and 7 bytes, the first data starts at 40 + 2
  // × FOLDER_ENTRY_FIXED_SIZE + 12. Each later entry starts where the previous one's data ends.
  std::uint64_t data_at = out.size();
  for (const FolderPayloadEntry& e : entries) data_at += patch::FOLDER_ENTRY_FIXED_SIZE + e.entry.path.size();
  for (const FolderPayloadEntry& e : entries) {
    // The fixed part written here is 44 bytes (1+1+2+8+4+8+4+8+8). It must equal
    // FOLDER_ENTRY_FIXED_SIZE, or every data offset computed above is off.
    put(out, static_cast<std::uint8_t>(e.entry.action), 1);
    put(out, 0, 1);
    put(out, e.entry.path.size(), 2);
    put(out, e.entry.before.size, 8);
    put(out, e.entry.before.crc, 4);
    put(out, e.entry.after.size, 8);
    put(out, e.entry.after.crc, 4);
    put(out, data_at, 8);
    put(out, e.data.size(), 8);
    out.insert(out.end(), e.entry.path.begin(), e.entry.path.end());
    data_at += e.data.size();
  }
  for (const FolderPayloadEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  // The size counts the CRC that follows. It is written before the CRC is taken, so the CRC covers
  // it.
  put_at(out, f::PAYLOAD_SIZE, out.size() + patch::FOLDER_CRC_SIZE, 8);
  put(out, patch::crc32(0, out.data(), out.size()), 4);
  return out;
}

std::vector<std::uint8_t> write_folder_payload(const FolderComparison& comparison, std::string_view anchor,
                                               const FolderWriteProgress& progress) {
  // The anchor is checked before any file is read, so a bad anchor fails before the slow work.
  if (const std::string problem = anchor_problem(comparison, anchor); !problem.empty()) {
    throw FolderCompareError("the anchor \"" + std::string(anchor) + "\" cannot name the folder: " + problem);
  }
  std::vector<FolderPayloadEntry> entries;
  entries.reserve(comparison.changes.size());
  for (const FolderChange& change : comparison.changes) {
    // Progress is told each path before that file is read and patched, in the comparison's order.
    if (progress) progress(change.path);
    entries.push_back(entry_of(change));
  }
  return encode_folder_payload(std::move(entries), anchor);
}

}  // namespace authoring
