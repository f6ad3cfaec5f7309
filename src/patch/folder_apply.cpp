// The folder patch's apply, all or nothing: new files beside their targets,
// checked; then every file into its place, the originals moved aside; on any
// failure everything moved back in reverse order.
#include "patch/folder_apply.hpp"

#include <algorithm>
#include <exception>
#include <functional>

#include "patch/bps_apply.hpp"
#include "patch/crc32.hpp"
#include "platform/files.hpp"
#include "platform/thread.hpp"

namespace patch {
namespace {

using platform::PathKind;

// A failure that rolls the apply back: what the report says about it.
struct StepFailed {
  int io_error = 0;
  BpsError bps_error = BpsError::none;
  std::string reason;
};

// One entry's work and how far it has gone.
struct Job {
  std::size_t entry = 0;
  std::string target;          // the file's full path
  std::string temp;            // the new file beside it, once created
  std::string kept;            // where the original was moved, once moved
  std::string backup;          // the original's place in the backup folder; empty for none
  bool backup_holds_original = false;  // a file there already holds it: the original goes to a temporary name
  bool exists = false;         // a file stands at the target: it is moved aside
  bool placed = false;         // the new file is at the target
};

// The first free name "<target>.<n><suffix>" (a name nothing stands at).
std::string free_name_beside(const std::string& target, const char* suffix) {
  for (unsigned n = 1; n < 1000; ++n) {
    std::string candidate = target + ".fpatch" + std::to_string(n) + suffix;
    if (platform::path_kind(candidate) == PathKind::missing) return candidate;
  }
  throw StepFailed{platform::IO_FILE_EXISTS, BpsError::none, "no free temporary name beside " + target};
}

// A new file written, waiting to be read back and flushed to the disk.
struct Unflushed {
  platform::File file;
  std::size_t entry = 0;
  bool wrong = false;  // read back, it is not the file the entry names
  int io_error = 0;    // what its read or flush failed with, 0 when nothing did
  std::exception_ptr other;  // any other failure on the way (memory)
};

// Work on many files side by side: `work(k)` for every k below `count`, on
// WORKERS threads, each taking every WORKERS-th k (on the calling thread
// alone when the system gives no thread). The file system takes flushes that
// come together in fewer journal commits than flushes one after another
// (1,100 small files: 0.39 s one after another, 0.08 s sixteen side by
// side); deletes overlap their waits likewise (the bench's 1,103 originals:
// about 150 ms one after another, 60 ms side by side). `work` throws nothing.
constexpr std::size_t WORKERS = 16;

struct WorkShare {
  const std::function<void(std::size_t)>* work = nullptr;
  std::size_t count = 0;
  std::size_t first = 0;
};

void work_share(void* context) {
  const WorkShare& share = *static_cast<const WorkShare*>(context);
  for (std::size_t k = share.first; k < share.count; k += WORKERS) (*share.work)(k);
}

void side_by_side(std::size_t count, const std::function<void(std::size_t)>& work) {
  WorkShare shares[WORKERS];
  platform::Thread threads[WORKERS];
  for (std::size_t k = 0; k < WORKERS; ++k) {
    shares[k] = {&work, count, k};
    if (k > 0 && k < count && !threads[k].start(work_share, &shares[k])) work_share(&shares[k]);
  }
  work_share(&shares[0]);
  for (platform::Thread& t : threads) t.join();
}

// New files go to the flusher in batches, which hold their files open: a
// batch stays well below the handles a process may hold, and goes once it
// holds FLUSH_BATCH files or FLUSH_BYTES bytes, so that the disk starts on a
// large file while the next one is written.
constexpr std::size_t FLUSH_BATCH = 256;
constexpr std::uint64_t FLUSH_BYTES = std::uint64_t{32} << 20;

class FolderApply {
 public:
  FolderApply(std::string_view root, std::span<const std::uint8_t> payload, const std::vector<FolderEntry>& entries,
              const FolderApplyOptions& options)
      : root_(root), payload_(payload), entries_(entries), options_(options) {}

  FolderApplyReport run(const FolderMeasure& measure);

 private:
  bool plan(const FolderMeasure& measure);
  bool backup_folder_usable();
  bool plan_backup(Job& job, const FileCheck& original);
  void write_all();
  void write_new_file(Job& job, std::uint64_t& done, std::uint64_t total);
  void start_flush();
  void end_flush();
  static void flush_batch(void* context);
  void write_added(const FolderEntry& e, platform::File& out, std::uint64_t& done, std::uint64_t total);
  void place(Job& job);
  void finish();
  void roll_back();
  void make_folders_for(const std::string& relative);
  void hook(FolderStep step, std::size_t entry) {
    step_ = step;
    entry_ = entry;
    if (options_.step_hook) options_.step_hook(step, entry);
  }
  std::string path_of(std::string_view relative) const { return folder_entry_path(root_, relative); }
  std::string backup_relative(const FolderEntry& e) const { return options_.backup_folder + "/" + e.path; }

  std::string root_;
  std::span<const std::uint8_t> payload_;
  const std::vector<FolderEntry>& entries_;
  const FolderApplyOptions& options_;
  std::vector<Job> jobs_;
  std::vector<std::string> made_folders_;  // in the order they were made
  std::vector<Unflushed> unflushed_;       // new files written, open, not yet handed to the flusher
  std::uint64_t unflushed_bytes_ = 0;
  std::vector<Unflushed> flushing_;        // the batch the flusher reads back and flushes
  platform::Thread flusher_;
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
    for (Job& job : jobs_) place(job);
    hook(FolderStep::finish, 0);
  } catch (const platform::IoError& e) {
    report_.io_error = e.code();
    report_.reason = std::string("I/O error: ") + e.what();
    roll_back();
    return report_;
  } catch (const StepFailed& f) {
    report_.io_error = f.io_error;
    report_.bps_error = f.bps_error;
    report_.reason = f.reason;
    roll_back();
    return report_;
  } catch (...) {
    roll_back();
    throw;
  }
  finish();
  return report_;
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
  if (!options_.backup_folder.empty() && !backup_folder_usable()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const FolderFileState state = measure.files[i].state;
    if (state != FolderFileState::original && !(options_.wrong_files_too && state == FolderFileState::wrong)) continue;
    if (folder_path_problem(entries_[i].path) != PathProblem::none) {
      report_.entry = i;
      report_.reason = "a path the folder cannot hold: " + entries_[i].path;
      return false;
    }
    Job job;
    job.entry = i;
    job.target = path_of(entries_[i].path);
    job.exists = measure.files[i].exists;
    // The measure went round links; the folders may have changed since.
    const PathKind kind = folder_entry_kind(root_, entries_[i].path);
    if (kind != (measure.files[i].exists ? PathKind::file : PathKind::missing)) {
      report_.entry = i;
      report_.reason = "a link, or something other than the file measured, stands on the way to " + entries_[i].path;
      return false;
    }
    if (!options_.backup_folder.empty() && job.exists && !plan_backup(job, measure.files[i].found)) return false;
    jobs_.push_back(std::move(job));
  }
  report_.result = FolderApplyResult::failed;
  return true;
}

// The backup folder: one good component, and no entry's path in it.
bool FolderApply::backup_folder_usable() {
  const std::string& name = options_.backup_folder;
  const std::string key = folder_case_key(name);
  std::size_t in_it = entries_.size();
  for (std::size_t i = 0; i < entries_.size() && in_it == entries_.size(); ++i) {
    const std::string entry_key = folder_case_key(entries_[i].path);
    if (entry_key == key || entry_key.rfind(key + "/", 0) == 0) in_it = i;
  }
  if (folder_path_problem(name) == PathProblem::none && name.find('/') == std::string::npos && in_it == entries_.size()) {
    return true;
  }
  report_.entry = std::min(in_it, entries_.size() - 1);
  report_.reason = "the backup folder " + name + " is not a folder the patch can use";
  return false;
}

// The original's place in the backup folder: free, or a file that already
// holds the original (kept as it is); anything else refuses the apply. The
// original is the file measured at the target.
bool FolderApply::plan_backup(Job& job, const FileCheck& original) {
  const FolderEntry& e = entries_[job.entry];
  const std::string relative = backup_relative(e);
  job.backup = path_of(relative);
  const PathKind kind = folder_entry_kind(root_, relative);
  if (kind == PathKind::missing) return true;
  if (kind == PathKind::file) {
    try {
      platform::File file = platform::File::open_existing(job.backup, platform::File::Access::read_only);
      job.backup_holds_original = measure_file(file) == original;
    } catch (const platform::IoError&) {
    }
  }
  if (job.backup_holds_original) return true;
  report_.entry = job.entry;
  report_.reason = "the backup folder holds another file at " + relative;
  return false;
}

// The folders above `relative` that are not there yet, made and remembered.
void FolderApply::make_folders_for(const std::string& relative) {
  for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    const std::string folder = path_of(relative.substr(0, slash));
    const PathKind kind = platform::path_kind(folder);
    if (kind == PathKind::directory) continue;
    if (kind != PathKind::missing || !platform::create_directory(folder)) {
      throw StepFailed{platform::IO_ACCESS_DENIED, BpsError::none, "cannot make the folder " + folder};
    }
    made_folders_.push_back(folder);
  }
}

void FolderApply::write_all() {
  std::uint64_t total = 0, done = 0;
  for (const Job& job : jobs_) total += entries_[job.entry].after.size;
  for (Job& job : jobs_) {
    if (entries_[job.entry].action == FolderAction::remove) continue;
    hook(FolderStep::write, job.entry);
    write_new_file(job, done, total);
    if (cancelled_) return;
    unflushed_bytes_ += entries_[job.entry].after.size;
    if (unflushed_.size() >= FLUSH_BATCH || unflushed_bytes_ >= FLUSH_BYTES) start_flush();
  }
  start_flush();
  end_flush();
  if (options_.progress) options_.progress(done, total);
}

// The new files written so far handed to the flusher, which reads each one
// back, compares it with the file its entry names, flushes it to the disk
// and closes it, while the next batch is written: the disk works while the
// processor does. The batch before is finished first.
void FolderApply::start_flush() {
  end_flush();
  flushing_.swap(unflushed_);
  unflushed_bytes_ = 0;
  if (!flusher_.start(flush_batch, this)) flush_batch(this);
}

void FolderApply::flush_batch(void* context) {
  auto& self = *static_cast<FolderApply*>(context);
  side_by_side(self.flushing_.size(), [&self](std::size_t k) {
    Unflushed& u = self.flushing_[k];
    try {
      u.wrong = measure_file(u.file) != self.entries_[u.entry].after;
      if (!u.wrong) u.file.flush_to_disk();
    } catch (const platform::IoError& e) {
      u.io_error = e.code();
    } catch (...) {
      u.other = std::current_exception();
    }
  });
}

// The flusher's batch finished; the first file of it that is wrong, or whose
// read or flush failed, fails the step, named.
void FolderApply::end_flush() {
  flusher_.join();
  for (const Unflushed& u : flushing_) {
    if (!u.wrong && u.io_error == 0 && !u.other) continue;
    entry_ = u.entry;
    if (u.other) std::rethrow_exception(u.other);
    if (u.wrong) throw StepFailed{0, BpsError::target_crc, "the new file is not what the patch makes: " + entries_[u.entry].path};
    throw StepFailed{u.io_error, BpsError::none, "cannot flush the new file of " + entries_[u.entry].path};
  }
  flushing_.clear();
}

void FolderApply::write_new_file(Job& job, std::uint64_t& done, std::uint64_t total) {
  const FolderEntry& e = entries_[job.entry];
  make_folders_for(e.path);
  const std::string temp = free_name_beside(job.target, ".tmp");
  platform::File out = platform::File::create_new(temp);
  job.temp = temp;
  if (e.action == FolderAction::add) {
    write_added(e, out, done, total);
  } else {
    platform::File source = platform::File::open_existing(job.target, platform::File::Access::read_held);
    const std::uint64_t before = done;
    const BpsOutcome outcome = apply_bps(BpsPatchBytes(folder_entry_data(payload_, e)), source, out,
                                         [&](std::uint64_t now, std::uint64_t) {
                                           done = before + now;
                                           cancelled_ = options_.progress && !options_.progress(done, total);
                                           return !cancelled_;
                                         });
    if (outcome.error == BpsError::cancelled) return;
    if (!outcome.ok()) throw StepFailed{0, outcome.error, std::string(bps_error_text(outcome.error)) + ": " + e.path};
  }
  if (cancelled_) return;
  // The file as written must be the one the entry names: it is read back and
  // flushed to the disk with others (start_flush) before anything takes
  // its place.
  unflushed_.push_back({std::move(out), job.entry});
}

void FolderApply::write_added(const FolderEntry& e, platform::File& out, std::uint64_t& done, std::uint64_t total) {
  constexpr std::size_t PIECE = std::size_t{1} << 20;
  const std::span<const std::uint8_t> data = folder_entry_data(payload_, e);
  for (std::size_t at = 0; at < data.size(); at += PIECE) {
    const std::size_t n = std::min(PIECE, data.size() - at);
    out.write(data.data() + at, n);
    done += n;
    if (options_.progress && !options_.progress(done, total)) {
      cancelled_ = true;
      return;
    }
  }
}

// The original moved aside (into the backup folder, or beside itself), then
// the new file moved to the target. Nothing is replaced on the way.
void FolderApply::place(Job& job) {
  hook(FolderStep::place, job.entry);
  const FolderEntry& e = entries_[job.entry];
  if (job.exists) {
    std::string kept = job.backup;
    if (kept.empty() || job.backup_holds_original) {
      kept = free_name_beside(job.target, ".old");
    } else {
      make_folders_for(backup_relative(e));
    }
    if (!platform::move_file(job.target, kept, false)) {
      throw StepFailed{platform::IO_ACCESS_DENIED, BpsError::none, "cannot move aside " + job.target};
    }
    job.kept = kept;
  }
  if (e.action == FolderAction::remove) return;
  if (!platform::move_file(job.temp, job.target, false)) {
    throw StepFailed{platform::IO_ACCESS_DENIED, BpsError::none, "cannot put in place " + job.target};
  }
  job.placed = true;
}

// Every file back where it was, in reverse order; then the new files and the
// folders made for them removed.
void FolderApply::roll_back() {
  flusher_.join();
  flushing_.clear();   // closed, so that they can be deleted
  unflushed_.clear();
  report_.result = cancelled_ ? FolderApplyResult::cancelled : FolderApplyResult::failed;
  report_.entry = entry_;
  report_.step = step_;
  for (auto job = jobs_.rbegin(); job != jobs_.rend(); ++job) {
    if (job->placed && platform::move_file(job->target, job->temp, false)) job->placed = false;
    if (!job->kept.empty() && !job->placed && platform::move_file(job->kept, job->target, false)) job->kept.clear();
    if (job->placed || !job->kept.empty()) {
      report_.result = FolderApplyResult::failed_partly;
      report_.not_restored.push_back(job->target + " <- " + (job->kept.empty() ? "?" : job->kept));
    }
  }
  for (const Job& job : jobs_) {
    if (!job.temp.empty() && !job.placed) platform::delete_file(job.temp);
  }
  for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
    platform::remove_directory(*folder);
  }
}

// The originals kept beside their targets deleted, and the folders that the
// removed files leave empty removed up to the chosen folder.
void FolderApply::finish() {
  report_.result = FolderApplyResult::done;
  std::vector<const Job*> kept;
  for (const Job& job : jobs_) {
    if (!job.kept.empty() && job.kept != job.backup) kept.push_back(&job);
  }
  std::vector<char> deleted(kept.size());  // not vector<bool>: each worker writes its own bytes
  side_by_side(kept.size(), [&](std::size_t k) { deleted[k] = platform::delete_file(kept[k]->kept); });
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (!deleted[k]) report_.left_behind.push_back(kept[k]->kept);
  }
  for (const Job& job : jobs_) {
    const std::string& relative = entries_[job.entry].path;
    if (entries_[job.entry].action != FolderAction::remove) continue;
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
