// The folder patch applied to the folder the user chose: first measured (is
// each file the original, already patched, missing or another file?), then
// applied all or nothing.
//
// The apply never writes into a file of the folder. Every new file is
// written beside its target under a temporary name and its CRC-32 checked;
// only then do the files take their places, in the entries' order, each
// original moved aside (to a temporary name beside it, or into the backup
// folder) rather than replaced. A failure at any step moves every file back,
// removes the new files and the folders made for them, and says what
// happened; removed files are deleted (or left in the backup folder) only
// once every file is in place. docs/folder-patch.md tells the whole story.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "patch/bps_format.hpp"
#include "patch/file_replace.hpp"
#include "patch/folder_payload.hpp"
#include "platform/folders.hpp"

namespace patch {

// Told the work done so far and the work in all, counted so that a file
// moves it as much as a byte: one for each file looked at, read, written or
// placed, and one more for each of its bytes (so a folder of empty files
// moves too). False stops the work where stopping is still safe.
using FolderProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

enum class FolderFileState : std::uint8_t {
  original,  // as the patch expects: changed or removed file there, added file not there
  patched,   // as the patch leaves it: nothing to do
  missing,   // a file to change is not there
  wrong,     // a file is there that is neither the one before nor the one after
  refused,   // a link on the way, a folder (or a device) where the file should be, or unreadable
};

struct FolderFileMeasure {
  FolderFileState state = FolderFileState::original;
  bool exists = false;  // a file stands at the path
  FileCheck found;      // what it is, when it exists and was read
};

struct FolderMeasure {
  std::vector<FolderFileMeasure> files;  // one for each entry, in the entries' order
  bool cancelled = false;

  // Every file is in its state before or already after, and some work is left.
  bool can_apply() const;
  // The same when files that are another file than the patch expects are
  // patched too (the user said so): none missing or refused, some work left.
  bool can_apply_anyway() const;
  bool all_patched() const;
  // The first entry in `state`, or files.size().
  std::size_t first(FolderFileState state) const;
};

// Measures the files of `entries` in the folder `root`: the size and CRC-32
// of each one there (read in bounded pieces), and its state. Never writes.
// `progress` is told over every entry and the bytes the patch says its file
// holds, from the first entry on; stopping it gives `cancelled`.
FolderMeasure measure_folder(std::string_view root, const std::vector<FolderEntry>& entries,
                             const FolderProgress& progress = {});

// The steps of an apply, for the hook by which tests make one fail.
enum class FolderStep : std::uint8_t {
  write,   // before the new file of an entry is written beside its target
  place,   // before an entry's file takes its place (or a removed file is moved aside)
  finish,  // once every file is in place, before the originals are deleted
};

struct FolderApplyOptions {
  // The folder inside `root`, one component ("fix_backup"), that receives
  // originals at their relative paths: this name, or the first free one after
  // it ("fix_backup2", ...) when something stands there; an existing folder
  // is never added to. It is made only when an original goes into it.
  std::string backup_folder = "patch_backup";
  bool back_up = false;     // every original moved aside is kept there (the backup box)
  // Over every step: the entries looked at again, the new files and their
  // bytes written, the files placed and the originals deleted. Stopping it
  // while the files are looked at or written gives `cancelled`, every file
  // as it was; once files are placed it runs to its end.
  FolderProgress progress;
  // Files measured wrong are patched too, as if original: a changed file's
  // patch then meets another file and fails the apply unless it makes the
  // file after; a file where an added one goes, or a removed one that is
  // another file, is the user's own and is kept in the backup folder.
  bool wrong_files_too = false;
  // Called before each step; what it throws (an IoError) fails the apply there.
  std::function<void(FolderStep step, std::size_t entry)> step_hook;
};

enum class FolderApplyResult : std::uint8_t {
  done,              // every file is in its place
  already_patched,   // nothing to do: every file is already patched
  refused,           // the measure does not allow it, or no backup folder can be had; nothing written
  no_room,           // the new files do not fit on the disk (see room); nothing written
  cancelled,         // stopped before anything was placed; everything as it was
  failed,            // a step failed; every file is back as it was
  failed_partly,     // a step failed and some files could not be put back (see not_restored)
};

struct FolderApplyReport {
  FolderApplyResult result = FolderApplyResult::done;
  std::size_t entry = 0;         // the entry at fault (failed, refused)
  FolderStep step = FolderStep::write;  // the step that failed
  int io_error = 0;              // the file layer's error number, 0 when none
  BpsError bps_error = BpsError::none;  // a changed file's patch refused its file, or its result's CRC-32
  std::string reason;            // an English sentence for the tools and tests
  // Files left at other names: "target <- where its original is" after a
  // failure that could not put them back, and originals that could not be
  // deleted after success.
  std::vector<std::string> not_restored;
  std::vector<std::string> left_behind;
  std::string backup_folder;     // the backup folder's full path, when originals went into it
  Room room;                     // no_room: the bytes needed and free
};

// The name of the backup folder a patcher uses: its file name without the
// extension, followed by "_backup" ("fix.exe" -> "fix_backup").
std::string folder_backup_name(std::string_view program_file_name);

// Applies the payload `payload` (read by read_folder_payload into `entries`)
// to `root`, whose files `measure` measured. Entries already patched are left
// as they are. Throws nothing for I/O failures: they are in the report.
FolderApplyReport apply_folder(std::string_view root, std::span<const std::uint8_t> payload,
                               const std::vector<FolderEntry>& entries, const FolderMeasure& measure,
                               const FolderApplyOptions& options = {});

// The full path of a relative entry path inside `root`, with the system's separators.
std::string folder_entry_path(std::string_view root, std::string_view relative);
// What stands at `relative` inside `root`, never through a link: a link on
// the way (or at the path) gives PathKind::link, a file where a folder on the
// way should be gives PathKind::other, a folder on the way missing gives
// PathKind::missing.
platform::PathKind folder_entry_kind(std::string_view root, std::string_view relative);

// folder_entry_kind for many entries of one folder, each folder on the way
// looked at once: under Wine a look at a name costs a system call, and one at
// a name that is not there a reading of its whole folder.
class FolderKinds {
 public:
  explicit FolderKinds(std::string_view root) : root_(root) {}
  // What stands at `relative`, as folder_entry_kind says.
  platform::PathKind of(std::string_view relative);
  // What stands on the way to `relative`: directory when each of its folders
  // is one, else the first other thing, as folder_entry_kind says it.
  platform::PathKind on_the_way(std::string_view relative);
  // The kind of one folder (a relative path), looked at once.
  platform::PathKind folder(std::string_view relative);
  // A folder made since it was looked at.
  void made(std::string_view relative) { folders_[std::string(relative)] = platform::PathKind::directory; }

 private:
  std::string root_;
  std::unordered_map<std::string, platform::PathKind> folders_;
};

}  // namespace patch
