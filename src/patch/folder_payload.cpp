// The folder payload's reader: every field checked against its bounds in
// 64 bits, every path against the folder's rules, and every changed file's
// BPS patch walked whole, before the patcher writes anything.
#include "patch/folder_payload.hpp"

#include <algorithm>

#include "patch/bps_check.hpp"
#include "patch/crc32.hpp"

namespace patch {
namespace {

// Little-endian: bytes {0x34, 0x12} with bytes = 2 give 0x1234, the last byte being shifted in
// first.
std::uint64_t le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

FolderOutcome fail(FolderError error, std::uint64_t offset) { return {error, offset}; }

FolderOutcome entry_fail(FolderError error, std::uint64_t offset, std::size_t entry,
                         PathProblem problem = PathProblem::none) {
  // Only entry failures set names_entry, so folder_outcome_text prefixes them with the entry's
  // number and path.
  return {error, offset, entry, true, problem};
}

// Sizes and CRC-32s the action allows, and the data it needs.
FolderError entry_data_problem(const FolderEntry& e, std::span<const std::uint8_t> data) {
  // A default FileCheck is the "nothing" value: an added file's before and a removed file's after
  // must equal it.
  const FileCheck nothing{};
  switch (e.action) {
    case FolderAction::add:
      if (e.before != nothing) return FolderError::sizes;
      if (e.data_size != e.after.size) return FolderError::data_size;
      if (crc32(0, data.data(), data.size()) != e.after.crc) return FolderError::data_crc;
      return FolderError::none;
    case FolderAction::remove:
      if (e.after != nothing) return FolderError::sizes;
      return e.data_size == 0 ? FolderError::none : FolderError::data_size;
    case FolderAction::change: {
      // A changed file's data is walked whole as a BPS patch, and its header's source and target
      // checks must match the entry's before and after exactly.
      const BpsSummary summary = check_bps(BpsPatchBytes(data));
      if (!summary.ok()) return FolderError::patch;
      const bool same = summary.header.source() == e.before && summary.header.target() == e.after;
      return same ? FolderError::none : FolderError::patch;
    }
  }
  // Reached only for an action outside the three; read_entry already refuses such bytes before
  // this is called.
  return FolderError::action;
}

// Reads the entry at `at` (its fixed part fits before `table_end`).
FolderOutcome read_entry(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t table_end,
                         std::size_t index, FolderEntry& e) {
  namespace f = folder_field;
  const std::uint8_t* p = bytes.data() + at;
  const std::uint8_t action = p[f::ACTION];
  if (action < 1 || action > 3) return entry_fail(FolderError::action, at + f::ACTION, index);
  if (p[f::ENTRY_RESERVED] != 0) return entry_fail(FolderError::flags, at + f::ENTRY_RESERVED, index);
  const std::uint64_t path_size = le(p + f::PATH_SIZE, 2);
  if (path_size == 0 || path_size > FOLDER_PATH_MAX) return entry_fail(FolderError::path_size, at + f::PATH_SIZE, index);
  // The caller guarantees table_end - at is at least FOLDER_ENTRY_FIXED_SIZE, which equals
  // f::PATH, so this subtraction cannot wrap; the path must end by table_end.
  if (path_size > table_end - at - f::PATH) return entry_fail(FolderError::entry_cut, at + f::PATH_SIZE, index);
  e.action = static_cast<FolderAction>(action);
  e.before = {le(p + f::BEFORE_SIZE, 8), static_cast<std::uint32_t>(le(p + f::BEFORE_CRC, 4))};
  e.after = {le(p + f::AFTER_SIZE, 8), static_cast<std::uint32_t>(le(p + f::AFTER_CRC, 4))};
  e.data_offset = le(p + f::DATA_OFFSET, 8);
  e.data_size = le(p + f::DATA_SIZE, 8);
  // The entry is filled before its path is checked so that, on a refused path, the caller can
  // still keep it and the error text can quote the path.
  e.path.assign(reinterpret_cast<const char*>(p + f::PATH), static_cast<std::size_t>(path_size));
  if (PathProblem problem = folder_path_problem(e.path); problem != PathProblem::none) {
    return entry_fail(FolderError::path, at + f::PATH, index, problem);
  }
  return {};
}

// The header's fields past the CRC-32: version, flags, entry count, and the
// anchor that follows the header.
FolderOutcome check_header(std::span<const std::uint8_t> payload, std::uint32_t& count, std::string& anchor) {
  namespace f = folder_field;
  const std::uint8_t* p = payload.data();
  if (le(p + f::VERSION, 2) != FOLDER_VERSION) return fail(FolderError::version, f::VERSION);
  if (le(p + f::FLAGS, 2) != 0) return fail(FolderError::flags, f::FLAGS);
  count = static_cast<std::uint32_t>(le(p + f::ENTRY_COUNT, 4));
  if (count == 0) return fail(FolderError::no_entries, f::ENTRY_COUNT);
  const std::uint64_t size = le(p + f::ANCHOR_SIZE, 4);
  // The caller has ensured the payload holds at least a header and a CRC-32, so this subtraction
  // cannot wrap; the anchor must end before the CRC-32.
  if (size == 0 || size > FOLDER_PATH_MAX || size > payload.size() - FOLDER_CRC_SIZE - f::ANCHOR) {
    return fail(FolderError::anchor_size, f::ANCHOR_SIZE);
  }
  anchor.assign(reinterpret_cast<const char*>(p + f::ANCHOR), static_cast<std::size_t>(size));
  if (PathProblem problem = folder_path_problem(anchor); problem != PathProblem::none) {
    FolderOutcome o = fail(FolderError::anchor_path, f::ANCHOR);
    o.path_problem = problem;
    return o;
  }
  return {};
}

// The anchor is a file the user's folder holds before and after: a file the
// patch changes or does not carry, and no folder of a file it carries.
bool anchor_fits(const std::string& anchor, const std::vector<FolderEntry>& entries) {
  // Names are compared by case key, because Windows treats "Game.exe" and "GAME.EXE" as one file.
  const std::string key = folder_case_key(anchor);
  for (const FolderEntry& e : entries) {
    const std::string entry_key = folder_case_key(e.path);
    if (entry_key == key) return e.action == FolderAction::change;
    // With anchor "game/x.exe", an entry "game" or "game/x.exe/y" makes one a folder of the other,
    // so the anchor cannot stand before and after.
    if (entry_key.rfind(key + "/", 0) == 0 || key.rfind(entry_key + "/", 0) == 0) return false;
  }
  return true;
}

// Every entry's data in order, back to back, up to the CRC-32.
FolderOutcome check_data(std::span<const std::uint8_t> payload, std::uint64_t data_start,
                         const std::vector<FolderEntry>& entries, const std::vector<std::uint64_t>& entry_at) {
  namespace f = folder_field;
  // The payload holds at least the CRC-32, so crc_at does not wrap; next stays at most crc_at
  // through the loop, since each size is checked against the room left.
  const std::uint64_t crc_at = payload.size() - FOLDER_CRC_SIZE;
  std::uint64_t next = data_start;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FolderEntry& e = entries[i];
    // Writing the check as data_size > crc_at - next avoids the overflow next + data_size could
    // reach.
    if (e.data_offset != next || e.data_size > crc_at - next) {
      return entry_fail(FolderError::data_place, entry_at[i] + f::DATA_OFFSET, i);
    }
    next += e.data_size;
    const FolderError problem = entry_data_problem(e, folder_entry_data(payload, e));
    // Each problem points at the field that caused it: sizes at the before size, a wrong data size
    // at the data size field, and a CRC or patch fault at the data itself.
    if (problem == FolderError::sizes) return entry_fail(problem, entry_at[i] + f::BEFORE_SIZE, i);
    if (problem == FolderError::data_size) return entry_fail(problem, entry_at[i] + f::DATA_SIZE, i);
    if (problem != FolderError::none) return entry_fail(problem, e.data_offset, i);
  }
  // With the data back to back from data_start, any gap before the CRC-32 shows here as leftover
  // bytes.
  if (next != crc_at) return fail(FolderError::data_left, next);
  return {};
}

const char* folder_error_text(FolderError error) {
  switch (error) {
    case FolderError::none: return "no defect";
    case FolderError::too_short: return "shorter than a folder payload's header and CRC-32";
    case FolderError::not_folder_payload: return "not a folder payload (no \"PFD1\")";
    case FolderError::payload_size: return "the payload size does not fit the bytes";
    case FolderError::payload_crc: return "the payload's own CRC-32 does not match";
    case FolderError::version: return "a version this patcher does not read";
    case FolderError::flags: return "a flag or reserved field is not 0";
    case FolderError::anchor_size: return "the anchor's size is 0, more than 4096 or past the payload";
    case FolderError::anchor_path: return "the anchor's path is refused";
    case FolderError::anchor_clash: return "the anchor is a file the patch adds or removes, or a folder of its files";
    case FolderError::no_entries: return "no entries";
    case FolderError::entry_cut: return "the entry runs past the entry table";
    case FolderError::action: return "an unknown action";
    case FolderError::path_size: return "a path size of 0 or more than 4096";
    case FolderError::path: return "the path is refused";
    case FolderError::order: return "the paths are not in increasing order";
    case FolderError::case_twins: return "two paths differ only in case";
    case FolderError::file_and_folder: return "a file's path is another path's folder";
    case FolderError::sizes: return "sizes or CRC-32s given where the action has no file";
    case FolderError::data_place: return "the data is not where the previous entry's ends, or runs past the CRC-32";
    case FolderError::data_size: return "the data's size is not what the action needs";
    case FolderError::data_crc: return "the added file's bytes do not have its CRC-32";
    case FolderError::patch: return "the BPS patch is damaged or is not for this entry's files";
    case FolderError::data_left: return "bytes between the last entry's data and the CRC-32";
  }
  return "?";
}

}  // namespace

std::string folder_outcome_text(const FolderOutcome& outcome, const std::vector<FolderEntry>& entries) {
  std::string text;
  if (outcome.names_entry) {
    // entry is 0-based; the text counts from 1.
    text = "entry " + std::to_string(outcome.entry + 1);
    // On failure entries may hold fewer items than the entry index, for instance when the path
    // size was refused before the path was read.
    if (outcome.entry < entries.size()) text += " (\"" + entries[outcome.entry].path + "\")";
    text += ", ";
  }
  text += "offset " + std::to_string(outcome.offset) + ": " + folder_error_text(outcome.error);
  if (outcome.error == FolderError::path || outcome.error == FolderError::anchor_path) text += std::string(": ") + path_problem_text(outcome.path_problem);
  return text;
}

bool is_folder_magic_at(const std::uint8_t* p) {
  // The bytes are packed with the first byte highest, so they compare in the order they stand in
  // the payload; the caller must give four readable bytes.
  const std::uint32_t magic = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  return magic == 0x50464431u;
}

FolderOutcome read_folder_payload(std::span<const std::uint8_t> bytes, std::vector<FolderEntry>& entries,
                                  std::string* anchor_out) {
  namespace f = folder_field;
  entries.clear();
  // A payload cannot be shorter than its header plus the CRC-32.
  if (bytes.size() < FOLDER_HEADER_SIZE + FOLDER_CRC_SIZE) return fail(FolderError::too_short, 0);
  if (!is_folder_magic_at(bytes.data())) return fail(FolderError::not_folder_payload, 0);
  const std::uint64_t size = le(bytes.data() + f::PAYLOAD_SIZE, 8);
  if (size < FOLDER_HEADER_SIZE + FOLDER_CRC_SIZE || size > bytes.size()) {
    return fail(FolderError::payload_size, f::PAYLOAD_SIZE);
  }
  // The payload may be followed by other bytes; from here on, checks see only the payload size
  // bytes.
  const std::span<const std::uint8_t> payload = bytes.first(static_cast<std::size_t>(size));
  const std::uint64_t crc_at = size - FOLDER_CRC_SIZE;
  // The stored CRC-32 covers every byte before it and is read little-endian like every other
  // field.
  if (crc32(0, payload.data(), static_cast<std::size_t>(crc_at)) != le(payload.data() + crc_at, 4)) {
    return fail(FolderError::payload_crc, crc_at);
  }
  std::uint32_t count = 0;
  std::string anchor;
  if (FolderOutcome o = check_header(payload, count, anchor); !o.ok()) return o;
  std::vector<std::uint64_t> entry_at;
  FolderNames names;
  // Entries start right after the anchor; check_header keeps this at most crc_at, and each entry's
  // path check keeps at at most crc_at after each step.
  std::uint64_t at = f::ANCHOR + anchor.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (crc_at - at < FOLDER_ENTRY_FIXED_SIZE) return entry_fail(FolderError::entry_cut, at, i);
    FolderEntry e;
    FolderOutcome o = read_entry(payload, at, crc_at, i, e);
    // An empty path means read_entry failed before reading it; otherwise the entry is kept, so
    // entries[i - 1] exists for every entry after the first.
    if (!e.path.empty()) entries.push_back(e);  // an error names the entry by its path
    if (!o.ok()) return o;
    // Strict byte order also refuses two identical paths, before FolderNames would see them.
    if (i > 0 && !(entries[i - 1].path < e.path)) return entry_fail(FolderError::order, at + f::PATH, i);
    if (FolderNames::Clash clash = names.add(e.path); clash != FolderNames::Clash::none) {
      return entry_fail(clash == FolderNames::Clash::case_twins ? FolderError::case_twins : FolderError::file_and_folder,
                        at + f::PATH, i);
    }
    entry_at.push_back(at);
    at += FOLDER_ENTRY_FIXED_SIZE + e.path.size();
  }
  // The anchor is checked against the full list only after every entry is read.
  if (!anchor_fits(anchor, entries)) return fail(FolderError::anchor_clash, f::ANCHOR);
  FolderOutcome o = check_data(payload, at, entries, entry_at);
  // The anchor is handed out only when the whole payload passes.
  if (o.ok() && anchor_out) *anchor_out = std::move(anchor);
  return o;
}

}  // namespace patch
