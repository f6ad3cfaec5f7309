// The folder patch's measure: what each file of the patch is in the chosen
// folder, read without writing and without going through a link.
#include "patch/folder_apply.hpp"

#include <algorithm>
#include <memory>

#include "patch/crc32.hpp"
#include "platform/files.hpp"

namespace patch {

std::string folder_entry_path(std::string_view root, std::string_view relative) {
  const char sep = platform::path_separator();
  std::string path(root);
  while (path.size() > 1 && (path.back() == '/' || path.back() == sep)) path.pop_back();
  path += sep;
  for (char c : relative) path += c == '/' ? sep : c;
  return path;
}

platform::PathKind folder_entry_kind(std::string_view root, std::string_view relative) {
  return FolderKinds(root).of(relative);
}

platform::PathKind FolderKinds::folder(std::string_view relative) {
  const auto known = folders_.find(std::string(relative));
  if (known != folders_.end()) return known->second;
  const platform::PathKind kind = platform::path_kind(folder_entry_path(root_, relative));
  folders_.emplace(std::string(relative), kind);
  return kind;
}

platform::PathKind FolderKinds::on_the_way(std::string_view relative) {
  using platform::PathKind;
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    const PathKind kind = folder(relative.substr(0, slash));
    if (kind == PathKind::missing || kind == PathKind::link) return kind;
    if (kind != PathKind::directory) return PathKind::other;
  }
  return PathKind::directory;
}

platform::PathKind FolderKinds::of(std::string_view relative) {
  const platform::PathKind way = on_the_way(relative);
  return way == platform::PathKind::directory ? platform::path_kind(folder_entry_path(root_, relative)) : way;
}

namespace {

// The state of an entry's file from what stands there.
FolderFileState state_of(const FolderEntry& e, const FolderFileMeasure& m) {
  switch (e.action) {
    case FolderAction::change:
      if (!m.exists) return FolderFileState::missing;
      break;
    case FolderAction::add:
      if (!m.exists) return FolderFileState::original;
      return m.found == e.after ? FolderFileState::patched : FolderFileState::wrong;
    case FolderAction::remove:
      if (!m.exists) return FolderFileState::patched;
      return m.found == e.before ? FolderFileState::original : FolderFileState::wrong;
  }
  if (m.found == e.before) return FolderFileState::original;
  return m.found == e.after ? FolderFileState::patched : FolderFileState::wrong;
}

}  // namespace

bool FolderMeasure::can_apply() const {
  if (cancelled) return false;
  const bool any_left = first(FolderFileState::original) < files.size();
  return any_left && first(FolderFileState::missing) == files.size() && first(FolderFileState::wrong) == files.size() &&
         first(FolderFileState::refused) == files.size();
}

bool FolderMeasure::can_apply_anyway() const {
  const bool any_left = std::min(first(FolderFileState::original), first(FolderFileState::wrong)) < files.size();
  return !cancelled && any_left && first(FolderFileState::missing) == files.size() &&
         first(FolderFileState::refused) == files.size();
}

bool FolderMeasure::all_patched() const {
  return !cancelled && std::all_of(files.begin(), files.end(),
                                   [](const FolderFileMeasure& m) { return m.state == FolderFileState::patched; });
}

std::size_t FolderMeasure::first(FolderFileState state) const {
  const auto it = std::find_if(files.begin(), files.end(), [&](const FolderFileMeasure& m) { return m.state == state; });
  return static_cast<std::size_t>(it - files.begin());
}

namespace {

// The bytes of an entry's file the measure expects to read: the file before
// the patch; an added file is mostly not there.
std::uint64_t bytes_to_read(const FolderEntry& e) { return e.action == FolderAction::add ? 0 : e.before.size; }

}  // namespace

// One pass over the entries, each looked at and read once. The work in all
// is known before the first look (one for each entry and the bytes the patch
// says it holds), so the progress moves from the first entry on and a stop
// is heard at each entry and each piece; a file larger than the patch says
// moves it no further than its share.
FolderMeasure measure_folder(std::string_view root, const std::vector<FolderEntry>& entries,
                             const FolderProgress& progress) {
  FolderMeasure measure;
  measure.files.resize(entries.size());
  std::uint64_t total = 0;
  for (const FolderEntry& e : entries) total += 1 + bytes_to_read(e);
  auto told = [&](std::uint64_t done) {
    if (!progress || progress(done, total)) return true;
    measure.cancelled = true;
    return false;
  };
  FolderKinds kinds(root);
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < entries.size() && told(done); ++i) {
    const FolderEntry& e = entries[i];
    FolderFileMeasure& m = measure.files[i];
    const std::uint64_t share = bytes_to_read(e);
    const std::uint64_t start = done;
    done += 1 + share;
    // The reader refuses such paths; a path that comes another way is never looked at.
    if (folder_path_problem(e.path) != PathProblem::none) {
      m.state = FolderFileState::refused;
      continue;
    }
    const platform::PathKind kind = kinds.of(e.path);
    m.exists = kind == platform::PathKind::file;
    if (kind != platform::PathKind::file && kind != platform::PathKind::missing) {
      m.state = FolderFileState::refused;
      continue;
    }
    if (m.exists) {
      try {
        platform::File file = platform::File::open_existing(folder_entry_path(root, e.path), platform::File::Access::read_only);
        m.found = measure_file(file, [&](std::uint64_t now) { return told(start + std::min(now, share)); });
      } catch (const platform::IoError&) {
        m.state = FolderFileState::refused;
        continue;
      }
      if (measure.cancelled) break;
    }
    m.state = state_of(e, m);
  }
  if (!measure.cancelled) told(total);
  return measure;
}

}  // namespace patch
