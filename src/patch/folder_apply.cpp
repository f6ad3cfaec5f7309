// The folder patch's apply, all or nothing: new files beside their targets,
// checked; then every file into its place, the originals moved aside; on any
// failure everything moved back in reverse order.
#include "patch/folder_apply.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "patch/bps_apply.hpp"
#include "patch/file_replace.hpp"
#include "platform/files.hpp"

namespace patch {
namespace {

using platform::PathKind;

// The most names a part of a work folder holds.
constexpr std::size_t WORK_PART_NAMES = 256;

class FolderApply {
 public:
  FolderApply(std::string_view root, std::span<const std::uint8_t> payload, const std::vector<FolderEntry>& entries,
              const FolderApplyOptions& options)
      : root_(root), payload_(payload), entries_(entries), options_(options) {}

  FolderApplyReport run(const FolderMeasure& measure);

 private:
  bool plan(const FolderMeasure& measure);
  bool choose_backup_folder();
  void count_work(const FolderMeasure& measure);
  void keep_names_free();
  void write_all();
  void write_new_file(std::size_t k);
  void write_added(const FolderEntry& e, platform::File& out);
  void place(std::size_t k);
  void finish();
  void roll_back();
  void remove_work_folders();
  void make_folders_for(const std::string& relative);
  std::string work_folder_for(const std::string& relative, std::size_t names);
  // The progress told `done` (and stops heard only while that is still safe).
  bool told(std::uint64_t done) {
    done_ = done;
    if (!options_.progress || options_.progress(done_, total_)) return true;
    cancelled_ = true;
    return false;
  }
  void told_anyway(std::uint64_t done) {
    done_ = done;
    if (options_.progress) options_.progress(done_, total_);
  }
  void fail(const ReplaceFailed& f);
  void hook(FolderStep step, std::size_t entry) {
    step_ = step;
    entry_ = entry;
    if (options_.step_hook) options_.step_hook(step, entry);
  }
  std::string path_of(std::string_view relative) const { return folder_entry_path(root_, relative); }
  std::string backup_relative(const FolderEntry& e) const { return backup_folder_ + "/" + e.path; }

  std::string root_;
  std::span<const std::uint8_t> payload_;
  const std::vector<FolderEntry>& entries_;
  const FolderApplyOptions& options_;
  FileReplace files_;
  std::vector<std::size_t> entry_of_;      // each job's entry
  std::string backup_folder_;              // the free name the backups go to
  std::vector<std::string> made_folders_;  // in the order they were made
  FolderKinds kinds_{root_};               // the folders on the way, each looked at once
  // The work folders: one made in each folder that receives a new file or
  // gives an original, holding parts of WORK_PART_NAMES names at most.
  struct WorkFolder {
    std::string path;       // empty until made
    std::string part;       // the part being filled
    unsigned parts = 0;
    std::size_t names = 0;  // names given out in `part`
  };
  std::unordered_map<std::string, WorkFolder> work_;  // by the relative folder ("" for the root)
  std::unordered_set<std::string> names_in_use_;      // case keys of the entries' paths, their folders, the backup folder
  std::vector<std::string> work_folders_;             // made, in order (parts after their folder)
  std::uint64_t done_ = 0, total_ = 0;                // the progress, in FolderProgress's units
  FolderApplyReport report_;
  FolderStep step_ = FolderStep::write;
  std::size_t entry_ = 0;
  bool cancelled_ = false;
};

FolderApplyReport FolderApply::run(const FolderMeasure& measure) {
  if (measure.all_patched()) {
    report_.result = FolderApplyResult::already_patched;
    return report_;
  }
  if (!plan(measure)) return report_;
  try {
    write_all();
    if (cancelled_) {
      roll_back();
      report_.result = FolderApplyResult::cancelled;
      return report_;
    }
    // From the first file placed on, the work runs to its end (or back).
    for (std::size_t k = 0; k < files_.jobs().size(); ++k) {
      place(k);
      told_anyway(done_ + 1);
    }
    hook(FolderStep::finish, 0);
  } catch (const platform::IoError& e) {
    fail({e.code(), BpsError::none, std::string("I/O error: ") + e.what()});
    return report_;
  } catch (const ReplaceFailed& f) {
    fail(f);
    return report_;
  } catch (...) {
    roll_back();
    throw;
  }
  finish();
  return report_;
}

void FolderApply::fail(const ReplaceFailed& f) {
  if (f.job < entry_of_.size()) entry_ = entry_of_[f.job];
  report_.io_error = f.io_error;
  report_.bps_error = f.bps_error;
  report_.reason = f.reason;
  roll_back();
}

// The jobs, and the refusals that come before anything is written.
bool FolderApply::plan(const FolderMeasure& measure) {
  report_.result = FolderApplyResult::refused;
  const bool can = options_.wrong_files_too ? measure.can_apply_anyway() : measure.can_apply();
  if (measure.files.size() != entries_.size() || !can) {
    report_.reason = "the folder's files are not all as the patch expects";
    report_.entry = std::min({measure.first(FolderFileState::missing), measure.first(FolderFileState::wrong),
                              measure.first(FolderFileState::refused)});
    return false;
  }
  if (!choose_backup_folder()) return false;
  count_work(measure);
  std::uint64_t new_bytes = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!told(done_ + 1)) {
      report_.result = FolderApplyResult::cancelled;
      report_.reason = "stopped before anything was written";
      return false;
    }
    const FolderFileState state = measure.files[i].state;
    if (state != FolderFileState::original && !(options_.wrong_files_too && state == FolderFileState::wrong)) continue;
    if (folder_path_problem(entries_[i].path) != PathProblem::none) {
      report_.entry = i;
      report_.reason = "a path the folder cannot hold: " + entries_[i].path;
      return false;
    }
    ReplaceJob job;
    job.target = path_of(entries_[i].path);
    job.exists = measure.files[i].exists;
    job.removes = entries_[i].action == FolderAction::remove;
    job.expected = entries_[i].after;
    // The measure went round links; the folders may have changed since. The
    // name of a file to add is not looked at again (under Wine a name that is
    // not there costs a reading of its folder): whatever stands there now
    // refuses the move into its place, which no link on the way can divert.
    const PathKind way = kinds_.on_the_way(entries_[i].path);
    const bool as_measured = job.exists ? way == PathKind::directory && platform::path_kind(job.target) == PathKind::file
                                        : way == PathKind::directory || way == PathKind::missing;
    if (!as_measured) {
      report_.entry = i;
      report_.reason = "a link, or something other than the file measured, stands on the way to " + entries_[i].path;
      return false;
    }
    // The user's own file, where the patch expects another, is never deleted.
    if (job.exists && (options_.back_up || state == FolderFileState::wrong)) {
      job.backup = path_of(backup_relative(entries_[i]));
    }
    if (!job.removes) new_bytes += entries_[i].after.size;
    files_.add(std::move(job));
    entry_of_.push_back(i);
  }
  const Room room = room_for(std::string(root_), new_bytes);
  if (!room.fits) {
    report_.entry = entry_of_.empty() ? 0 : entry_of_.front();
    report_.room = room;
    report_.result = FolderApplyResult::no_room;
    report_.reason = "not enough room on the disk: " + std::to_string(room.needed) + " bytes needed, " +
                     std::to_string(room.free) + " free";
    return false;
  }
  keep_names_free();
  report_.result = FolderApplyResult::failed;
  return true;
}

// The work in all, known before the first step: each entry looked at again,
// each new file and its bytes written, each file placed, each original
// deleted or kept.
void FolderApply::count_work(const FolderMeasure& measure) {
  total_ = entries_.size();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const FolderFileState state = measure.files[i].state;
    if (state != FolderFileState::original && !(options_.wrong_files_too && state == FolderFileState::wrong)) continue;
    if (entries_[i].action != FolderAction::remove) total_ += 1 + entries_[i].after.size;
    total_ += 2;
  }
}

// The names a work folder may not take: every entry's path and folder, and
// the backup folder's.
void FolderApply::keep_names_free() {
  names_in_use_.insert(folder_case_key(backup_folder_));
  for (const FolderEntry& e : entries_) {
    const std::string key = folder_case_key(e.path);
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      names_in_use_.insert(key.substr(0, slash));
    }
    names_in_use_.insert(key);
  }
}

// The backup folder: the first free name from the one asked for ("fix_backup",
// "fix_backup2", ...) in which no entry lies; an existing folder is never
// added to. Refused when the name asked for is not one good component.
bool FolderApply::choose_backup_folder() {
  const std::string& name = options_.backup_folder;
  if (folder_path_problem(name) != PathProblem::none || name.find('/') != std::string::npos) {
    report_.entry = 0;
    report_.reason = "the backup folder " + name + " is not a folder the patch can use";
    return false;
  }
  for (unsigned n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? name : name + std::to_string(n);
    const std::string key = folder_case_key(candidate);
    const bool holds_entry = std::any_of(entries_.begin(), entries_.end(), [&](const FolderEntry& e) {
      const std::string entry_key = folder_case_key(e.path);
      return entry_key == key || entry_key.rfind(key + "/", 0) == 0;
    });
    if (holds_entry || folder_entry_kind(root_, candidate) != PathKind::missing) continue;
    backup_folder_ = candidate;
    return true;
  }
  report_.entry = 0;
  report_.reason = "no free name for the backup folder " + name;
  return false;
}

// The folders above `relative` that are not there yet, made and remembered;
// each folder is looked at once in the whole apply.
void FolderApply::make_folders_for(const std::string& relative) {
  for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    const std::string_view folder_relative = std::string_view(relative).substr(0, slash);
    const PathKind kind = kinds_.folder(folder_relative);
    if (kind == PathKind::directory) continue;
    const std::string folder = path_of(folder_relative);
    if (kind != PathKind::missing || !platform::create_directory(folder)) {
      throw ReplaceFailed{platform::IO_ACCESS_DENIED, BpsError::none, "cannot make the folder " + folder};
    }
    made_folders_.push_back(folder);
    kinds_.made(folder_relative);
  }
}

// A part of the work folder in the folder of `relative` with room for
// `names` more names. The work folder takes the first free name of
// "patch1.tmp", "patch2.tmp", ... that no entry and no backup folder uses,
// made (never an existing one); its parts are "1", "2", ... Under Wine each
// new name costs a reading of its folder: a part of a few hundred names is
// read quickly where the target's folder may hold tens of thousands.
std::string FolderApply::work_folder_for(const std::string& relative, std::size_t names) {
  const std::size_t slash = relative.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  WorkFolder& work = work_[folder];
  for (unsigned n = 1; work.path.empty() && n < 1000; ++n) {
    const std::string name = (folder.empty() ? "" : folder + "/") + "patch" + std::to_string(n) + ".tmp";
    if (names_in_use_.count(folder_case_key(name)) != 0) continue;
    const std::string path = path_of(name);
    if (!platform::create_directory(path)) continue;  // something stands there: the next name
    work.path = path;
    work_folders_.push_back(path);
  }
  if (work.path.empty()) {
    throw ReplaceFailed{platform::IO_ACCESS_DENIED, BpsError::none, "cannot make a work folder in " + path_of(folder)};
  }
  if (work.part.empty() || work.names + names > WORK_PART_NAMES) {
    const std::string part = work.path + platform::path_separator() + std::to_string(++work.parts);
    if (!platform::create_directory(part)) {
      throw ReplaceFailed{platform::IO_ACCESS_DENIED, BpsError::none, "cannot make the work folder " + part};
    }
    work_folders_.push_back(part);
    work.part = part;
    work.names = 0;
  }
  work.names += names;
  return work.part;
}

void FolderApply::write_all() {
  for (std::size_t k = 0; k < entry_of_.size(); ++k) {
    if (files_.job(k).removes) continue;
    if (!told(done_)) return;
    hook(FolderStep::write, entry_of_[k]);
    write_new_file(k);
    if (cancelled_) return;
  }
  files_.all_written();
  told(done_);  // a stop here is still in time: nothing is placed yet
}

void FolderApply::write_new_file(std::size_t k) {
  const FolderEntry& e = entries_[entry_of_[k]];
  ReplaceJob& job = files_.job(k);
  const std::uint64_t start = done_;
  make_folders_for(e.path);
  // The original goes beside the new file unless it goes to the backup folder.
  job.work_folder = work_folder_for(e.path, job.exists && job.backup.empty() ? 2 : 1);
  platform::File out = files_.create_new(k);
  if (e.action == FolderAction::add) {
    write_added(e, out);
  } else {
    platform::File source = platform::File::open_existing(job.target, platform::File::Access::read_held);
    const BpsOutcome outcome = apply_bps(BpsPatchBytes(folder_entry_data(payload_, e)), source, out,
                                         [&](std::uint64_t now, std::uint64_t) {
                                           return told(start + std::min(now, e.after.size));
                                         });
    if (outcome.error == BpsError::cancelled) return;
    if (!outcome.ok()) {
      throw ReplaceFailed{0, outcome.error, std::string(bps_error_text(outcome.error)) + ": " + e.path, k};
    }
  }
  if (cancelled_) return;
  // Read back and flushed with others before anything takes its place.
  files_.written(k, std::move(out), e.after.size);
  told(start + e.after.size + 1);
}

void FolderApply::write_added(const FolderEntry& e, platform::File& out) {
  constexpr std::size_t PIECE = std::size_t{1} << 20;
  const std::span<const std::uint8_t> data = folder_entry_data(payload_, e);
  for (std::size_t at = 0; at < data.size(); at += PIECE) {
    const std::size_t n = std::min(PIECE, data.size() - at);
    out.write(data.data() + at, n);
    if (!told(done_ + n)) return;
  }
}

// The original moved aside (into the backup folder, whose folders are made
// first, or beside itself), then the new file moved to the target.
void FolderApply::place(std::size_t k) {
  hook(FolderStep::place, entry_of_[k]);
  ReplaceJob& job = files_.job(k);
  if (!job.backup.empty()) {
    make_folders_for(backup_relative(entries_[entry_of_[k]]));
  } else if (job.exists && job.work_folder.empty()) {
    job.work_folder = work_folder_for(entries_[entry_of_[k]].path, 1);  // a removed file's
  }
  files_.place(k);
}

// Every file back where it was, in reverse order; then the new files and the
// folders made for them removed.
void FolderApply::roll_back() {
  report_.result = cancelled_ ? FolderApplyResult::cancelled : FolderApplyResult::failed;
  report_.entry = entry_;
  report_.step = step_;
  report_.not_restored = files_.roll_back();
  if (!report_.not_restored.empty()) report_.result = FolderApplyResult::failed_partly;
  remove_work_folders();
  for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
    platform::remove_directory(*folder);
  }
}

// The work folders, emptied, removed (one that still holds an original that
// could not be deleted stays, and the report names the file).
void FolderApply::remove_work_folders() {
  for (auto folder = work_folders_.rbegin(); folder != work_folders_.rend(); ++folder) {
    platform::remove_directory(*folder);
  }
}

// The originals moved aside deleted, the work folders removed, and the
// folders that the removed files leave empty removed up to the chosen folder.
void FolderApply::finish() {
  report_.result = FolderApplyResult::done;
  const std::uint64_t start = done_;
  report_.left_behind = files_.finish([&](std::size_t deleted) { told_anyway(start + deleted); });
  remove_work_folders();
  told_anyway(total_);
  for (std::size_t k = 0; k < entry_of_.size(); ++k) {
    if (!files_.job(k).backup.empty()) report_.backup_folder = path_of(backup_folder_);
    const std::string& relative = entries_[entry_of_[k]].path;
    if (entries_[entry_of_[k]].action != FolderAction::remove) continue;
    for (std::size_t slash = relative.rfind('/'); slash != std::string::npos && slash > 0;
         slash = relative.rfind('/', slash - 1)) {
      if (!platform::remove_directory(path_of(relative.substr(0, slash)))) break;
    }
  }
}

}  // namespace

std::string folder_backup_name(std::string_view program_file_name) {
  const std::size_t dot = program_file_name.rfind('.');
  return std::string(program_file_name.substr(0, dot == 0 ? program_file_name.npos : dot)) + "_backup";
}

FolderApplyReport apply_folder(std::string_view root, std::span<const std::uint8_t> payload,
                               const std::vector<FolderEntry>& entries, const FolderMeasure& measure,
                               const FolderApplyOptions& options) {
  return FolderApply(root, payload, entries, options).run(measure);
}

}  // namespace patch
