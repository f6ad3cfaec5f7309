// Replacing files without losing any: the one way the patcher puts new
// contents in place, for a single file and for every file of a folder alike
// (a single file is a replacement of one job).
//
// Each new file is written under a free temporary name (never replacing
// anything), beside its target or in a folder made for the replacement in
// the target's folder, then read back, compared with the size and
// CRC-32 it must have and flushed to the disk: by a flusher thread, in
// batches, several side by side, while the next ones are written. Only when
// every new file is whole do the files take their places, in the jobs'
// order: the file at the target moved aside (to its backup, or to a
// temporary name beside it) and the new file moved in, neither move
// replacing anything. A failure at any step moves every file back in reverse
// order and removes the new files; once every file is in place, the
// originals that are not kept are deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "patch/bps_format.hpp"
#include "patch/check_block.hpp"
#include "platform/files.hpp"
#include "platform/thread.hpp"

namespace patch {

// One file's change.
struct ReplaceJob {
  std::string target;      // the file's full path
  bool exists = false;     // a file stands at the target: it is moved aside, never written into
  bool removes = false;    // no new file: the target is only moved aside
  std::optional<FileCheck> expected;  // what the new file must be, read back; none: taken as written
  std::string backup;      // where the file at the target is kept (a free name); empty: deleted at the end
  bool backup_numbered = false;  // `backup` is one of free_backup_name's names: taken after all, the next one
  // A folder made for this replacement, on the target's volume, where the new
  // file is written and the original is moved aside under the target's own
  // name ("x.dat", "x.dat.old"); empty: both go beside the target
  // ("x.dat.patch1.tmp", "x.dat.patch1.old"). Under Wine every name that is
  // not there yet costs a reading of its whole folder: a small folder of our
  // own keeps that cheap where the target's folder holds thousands.
  std::string work_folder;

  // Where the work has gone, kept by the replacement.
  std::string temp;        // the new file beside the target, once created
  std::string kept;        // where the original was moved, once moved
  bool placed = false;     // the new file stands at the target
};

inline constexpr std::size_t NO_JOB = static_cast<std::size_t>(-1);

// A failure that stops the replacement and rolls it back.
struct ReplaceFailed {
  int io_error = 0;                     // the file layer's error number, 0 when none
  BpsError bps_error = BpsError::none;  // a new file is not what it must be (target_crc), or its patch refused
  std::string reason;                   // an English sentence for the tools and tests
  std::size_t job = NO_JOB;             // the job at fault, when one is
};

// The first name "<path><n><suffix>" for n = 1, 2, ... at which nothing
// stands (no file, folder or link), or "<path><suffix>" itself first when
// `plain_first`; empty when the first 999 are all taken.
std::string free_name(const std::string& path, const char* infix, const char* suffix, bool plain_first);
// The backup of a file: "<target>_backup", or "<target>_backup2", ... when
// that is taken. An existing file is never replaced by a backup.
std::string free_backup_name(const std::string& target);

// Whether `needed` new bytes fit on the volume that holds `path` (a file or
// a folder). A volume whose free space cannot be told is taken to have room:
// the writing then fails cleanly if it has not.
struct Room {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  bool fits = true;
};
Room room_for(const std::string& path, std::uint64_t needed);

class FileReplace {
 public:
  FileReplace() = default;
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;
  ~FileReplace();

  std::size_t add(ReplaceJob job);
  ReplaceJob& job(std::size_t k) { return jobs_[k]; }
  const std::vector<ReplaceJob>& jobs() const { return jobs_; }

  // A new, empty file of a free name beside job k's target (or in its work
  // folder), open for writing. Each name is tried by creating it, which
  // never replaces anything: no look at it first.
  platform::File create_new(std::size_t k);
  // Job k's new file is written: it takes what the file system knew of the
  // file it replaces (attributes, creation time, security), and goes to the
  // flusher, which reads it back, compares it with `expected` and flushes it;
  // `bytes` is its size.
  void written(std::size_t k, platform::File file, std::uint64_t bytes);
  // Every new file read back and flushed; the first that failed throws
  // ReplaceFailed. Then each new file takes the Unix permission bits of the
  // file it replaces (under Wine too, where an executable must stay one).
  void all_written();

  // Job k's file moved aside and its new file moved in. Throws ReplaceFailed.
  void place(std::size_t k);
  // Every file back as it was, in reverse order, and the new files removed.
  // The targets that could not be put back, as "target <- where its original
  // is"; empty when everything is as it was.
  std::vector<std::string> roll_back();
  // Once every file is in place: the originals not kept deleted, several
  // side by side, `progress` told how many are done after each group; the
  // ones that could not be deleted are returned.
  std::vector<std::string> finish(const std::function<void(std::size_t deleted)>& progress = {});

 private:
  struct Unflushed {
    platform::File file;
    std::size_t job = 0;
    bool wrong = false;        // read back, it is not what the job expects
    int io_error = 0;          // what its read or flush failed with
    std::exception_ptr other;  // any other failure on the way (memory)
  };
  void start_flush();
  void end_flush();
  static void flush_batch(void* context);

  std::vector<ReplaceJob> jobs_;
  std::vector<Unflushed> unflushed_;  // written, open, not yet handed to the flusher
  std::uint64_t unflushed_bytes_ = 0;
  std::vector<Unflushed> flushing_;   // the batch the flusher works on
  platform::Thread flusher_;
};

// Runs `work(k)` for every k below `count` on up to sixteen threads side by
// side (on the calling thread alone when the system gives none). `work`
// throws nothing.
void side_by_side(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace patch
