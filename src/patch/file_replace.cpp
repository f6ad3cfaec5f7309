// The one engine that puts new contents in place: write beside, read back,
// flush, move aside and in, and every step undone on a failure.
#include "patch/file_replace.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folders.hpp"

namespace patch {

namespace {

// The names "<path><suffix>" (when `plain_first`), then "<path><infix><n><suffix>"
// for n from 1 (or 2 after the plain one) to 999, in order.
std::string nth_name(const std::string& path, const char* infix, const char* suffix, bool plain_first, unsigned k) {
  if (plain_first && k == 0) return path + suffix;
  return path + infix + std::to_string(k + 1) + suffix;
}
constexpr unsigned NAMES = 999;

// The first of those names that `take` takes: it creates or moves to the
// name only where nothing stands (never replacing anything), so no look at
// the name comes first; a name that is taken fails and the next is tried.
// Empty when none is taken.
template <typename Take>
std::string first_taken(const std::string& path, const char* infix, const char* suffix, bool plain_first, Take take) {
  for (unsigned k = 0; k < NAMES; ++k) {
    std::string candidate = nth_name(path, infix, suffix, plain_first, k);
    if (take(candidate)) return candidate;
  }
  return {};
}

// The last component of a path.
std::string_view leaf_of(std::string_view path) {
  const std::size_t at = path.find_last_of(platform::path_separator() == '/' ? "/" : "/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Where job's files go in its work folder: "<work folder>/<target's name><suffix>".
std::string in_work_folder(const ReplaceJob& job, const char* suffix) {
  std::string path = job.work_folder;
  path += platform::path_separator();
  path += leaf_of(job.target);
  return path + suffix;
}

}  // namespace

std::string free_name(const std::string& path, const char* infix, const char* suffix, bool plain_first) {
  return first_taken(path, infix, suffix, plain_first,
                     [](const std::string& name) { return platform::path_kind(name) == platform::PathKind::missing; });
}

std::string free_backup_name(const std::string& target) { return free_name(target + "_backup", "", "", true); }

Room room_for(const std::string& path, std::uint64_t needed) {
  Room room;
  room.needed = needed;
  if (const std::optional<std::uint64_t> free = platform::free_space(path)) {
    room.free = *free;
    room.fits = needed <= *free;
  }
  return room;
}

namespace {

// The file system takes flushes that come together in fewer journal commits
// than flushes one after another (1,100 small files: 0.39 s one after
// another, 0.08 s sixteen side by side); deletes overlap their waits
// likewise (1,103 originals: about 150 ms one after another, 60 ms side by
// side).
constexpr std::size_t WORKERS = 16;

// New files go to the flusher in batches, which hold their files open: a
// batch stays well below the handles a process may hold, and goes once it
// holds FLUSH_BATCH files or FLUSH_BYTES bytes, so that the disk starts on a
// large file while the next one is written.
constexpr std::size_t FLUSH_BATCH = 256;
constexpr std::uint64_t FLUSH_BYTES = std::uint64_t{32} << 20;

// The originals are deleted in groups, the progress told after each.
constexpr std::size_t DELETE_GROUP = 1024;

struct WorkShare {
  const std::function<void(std::size_t)>* work = nullptr;
  std::size_t count = 0;
  std::size_t first = 0;
};

void work_share(void* context) {
  const WorkShare& share = *static_cast<const WorkShare*>(context);
  for (std::size_t k = share.first; k < share.count; k += WORKERS) (*share.work)(k);
}

}  // namespace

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

FileReplace::~FileReplace() { flusher_.join(); }

std::size_t FileReplace::add(ReplaceJob job) {
  jobs_.push_back(std::move(job));
  return jobs_.size() - 1;
}

platform::File FileReplace::create_new(std::size_t k) {
  ReplaceJob& job = jobs_[k];
  platform::File file;
  auto create = [&](const std::string& candidate) {
    try {
      file = platform::File::create_new(candidate);
      return true;
    } catch (const platform::IoError& e) {
      if (e.code() == platform::IO_FILE_EXISTS) return false;  // taken after all: the next name
      throw ReplaceFailed{e.code(), BpsError::none, "cannot create a new file beside " + job.target, k};
    }
  };
  job.temp = job.work_folder.empty() ? first_taken(job.target, ".patch", ".tmp", false, create)
                                     : first_taken(in_work_folder(job, ""), ".", "", true, create);
  if (job.temp.empty()) throw ReplaceFailed{platform::IO_FILE_EXISTS, BpsError::none, "no free temporary name beside " + job.target, k};
  return file;
}

void FileReplace::written(std::size_t k, platform::File file, std::uint64_t bytes) {
  const ReplaceJob& job = jobs_[k];
  if (job.exists) {
    // What the file system knew of the file it replaces. Where a fact cannot
    // be carried (a file system without security, say) the new file goes
    // without it: the contents are what matters.
    try {
      platform::File old = platform::File::open_existing(job.target, platform::File::Access::read_only);
      platform::copy_file_facts(old, file);
    } catch (const platform::IoError&) {
    }
  }
  unflushed_.push_back({std::move(file), k, false, 0, nullptr});
  unflushed_bytes_ += bytes;
  if (unflushed_.size() >= FLUSH_BATCH || unflushed_bytes_ >= FLUSH_BYTES) start_flush();
}

void FileReplace::all_written() {
  start_flush();
  end_flush();
  // The permission bits go over once every new file is whole and closed
  // (under Wine only the Unix system can carry the execute bit, a few
  // hundred files at a time). A new file that does not get them is placed
  // all the same: its contents are what the patch is for.
  std::vector<std::pair<std::string, std::string>> from_to;
  for (const ReplaceJob& job : jobs_) {
    if (job.exists && !job.removes && !job.temp.empty()) from_to.emplace_back(job.target, job.temp);
  }
  platform::carry_unix_modes(from_to);
}

// The new files written so far handed to the flusher, which reads each one
// back, compares it with what its job expects, flushes it to the disk and
// closes it, while the next batch is written. The batch before is finished
// first.
void FileReplace::start_flush() {
  end_flush();
  flushing_.swap(unflushed_);
  unflushed_bytes_ = 0;
  if (!flusher_.start(flush_batch, this)) flush_batch(this);
}

void FileReplace::flush_batch(void* context) {
  auto& self = *static_cast<FileReplace*>(context);
  side_by_side(self.flushing_.size(), [&self](std::size_t k) {
    Unflushed& u = self.flushing_[k];
    try {
      const std::optional<FileCheck>& expected = self.jobs_[u.job].expected;
      u.wrong = expected && measure_file(u.file) != *expected;
      if (!u.wrong) u.file.flush_to_disk();
      u.file.close();
    } catch (const platform::IoError& e) {
      u.io_error = e.code();
    } catch (...) {
      u.other = std::current_exception();
    }
  });
}

void FileReplace::end_flush() {
  flusher_.join();
  for (const Unflushed& u : flushing_) {
    if (!u.wrong && u.io_error == 0 && !u.other) continue;
    if (u.other) std::rethrow_exception(u.other);
    const std::string& target = jobs_[u.job].target;
    if (u.wrong) throw ReplaceFailed{0, BpsError::target_crc, "the new file is not what the patch makes: " + target, u.job};
    throw ReplaceFailed{u.io_error, BpsError::none, "cannot flush the new file of " + target, u.job};
  }
  flushing_.clear();
}

void FileReplace::place(std::size_t k) {
  ReplaceJob& job = jobs_[k];
  if (job.exists && job.kept.empty()) {
    auto move_aside = [&](const std::string& to) { return platform::move_file(job.target, to, false); };
    std::string aside;
    if (job.backup.empty() && !job.work_folder.empty()) {
      aside = first_taken(in_work_folder(job, ".old"), "", "", true, move_aside);
    } else if (job.backup.empty()) {
      aside = first_taken(job.target, ".patch", ".old", false, move_aside);
    } else if (move_aside(job.backup)) {
      aside = job.backup;
    } else if (job.backup_numbered) {
      aside = first_taken(job.target + "_backup", "", "", true, move_aside);
      if (!aside.empty()) job.backup = aside;
    }
    if (aside.empty()) throw ReplaceFailed{platform::IO_ACCESS_DENIED, BpsError::none, "cannot move aside " + job.target, k};
    job.kept = std::move(aside);
  }
  if (job.removes || job.placed) return;
  if (!platform::move_file(job.temp, job.target, false)) {
    throw ReplaceFailed{platform::IO_ACCESS_DENIED, BpsError::none, "cannot put in place " + job.target, k};
  }
  job.placed = true;
}

std::vector<std::string> FileReplace::roll_back() {
  flusher_.join();
  flushing_.clear();  // closed, so that they can be deleted
  unflushed_.clear();
  std::vector<std::string> not_restored;
  for (auto job = jobs_.rbegin(); job != jobs_.rend(); ++job) {
    if (job->placed && platform::move_file(job->target, job->temp, false)) job->placed = false;
    if (!job->kept.empty() && !job->placed && platform::move_file(job->kept, job->target, false)) job->kept.clear();
    if (job->placed || !job->kept.empty()) not_restored.push_back(job->target + " <- " + (job->kept.empty() ? "?" : job->kept));
  }
  for (ReplaceJob& job : jobs_) {
    if (!job.temp.empty() && !job.placed && platform::delete_file(job.temp)) job.temp.clear();
  }
  return not_restored;
}

std::vector<std::string> FileReplace::finish(const std::function<void(std::size_t deleted)>& progress) {
  std::vector<const ReplaceJob*> aside;
  for (const ReplaceJob& job : jobs_) {
    if (!job.kept.empty() && job.kept != job.backup) aside.push_back(&job);
  }
  std::vector<char> deleted(aside.size());  // not vector<bool>: each worker writes its own bytes
  for (std::size_t first = 0; first < aside.size(); first += DELETE_GROUP) {
    const std::size_t count = std::min(DELETE_GROUP, aside.size() - first);
    side_by_side(count, [&](std::size_t k) { deleted[first + k] = platform::delete_file(aside[first + k]->kept); });
    if (progress) progress(first + count);
  }
  std::vector<std::string> left_behind;
  for (std::size_t k = 0; k < aside.size(); ++k) {
    if (!deleted[k]) left_behind.push_back(aside[k]->kept);
  }
  return left_behind;
}

}  // namespace patch
