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
  using platform::PathKind;
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    const PathKind folder = platform::path_kind(folder_entry_path(root, relative.substr(0, slash)));
    if (folder == PathKind::missing) return PathKind::missing;
    if (folder == PathKind::link) return PathKind::link;
    if (folder != PathKind::directory) return PathKind::other;
  }
  return platform::path_kind(folder_entry_path(root, relative));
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

FolderMeasure measure_folder(std::string_view root, const std::vector<FolderEntry>& entries,
                             const FolderProgress& progress) {
  FolderMeasure measure;
  measure.files.resize(entries.size());
  std::vector<bool> readable(entries.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The reader refuses such paths; a path that comes another way is never looked at.
    if (folder_path_problem(entries[i].path) != PathProblem::none) {
      measure.files[i].state = FolderFileState::refused;
      continue;
    }
    const platform::PathKind kind = folder_entry_kind(root, entries[i].path);
    measure.files[i].exists = kind == platform::PathKind::file;
    readable[i] = kind == platform::PathKind::file;
    if (kind != platform::PathKind::file && kind != platform::PathKind::missing) {
      measure.files[i].state = FolderFileState::refused;
    }
    if (readable[i]) total += platform::file_size(folder_entry_path(root, entries[i].path)).value_or(0);
  }
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < entries.size() && !measure.cancelled; ++i) {
    FolderFileMeasure& m = measure.files[i];
    if (m.state == FolderFileState::refused) continue;
    if (readable[i]) {
      try {
        platform::File file =
            platform::File::open_existing(folder_entry_path(root, entries[i].path), platform::File::Access::read_only);
        m.found = measure_file(file, [&](std::uint64_t now) {
          if (!progress || progress(done + now, total)) return true;
          measure.cancelled = true;
          return false;
        });
        done += m.found.size;
      } catch (const platform::IoError&) {
        m.state = FolderFileState::refused;
        continue;
      }
    }
    m.state = state_of(entries[i], m);
  }
  if (progress && !measure.cancelled) progress(done, std::max(done, total));
  return measure;
}

}  // namespace patch
