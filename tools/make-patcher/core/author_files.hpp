// The author's files as make-patcher reads and writes them: an input read
// whole through the program's file layer; an output checked before any work
// (it replaces only a patcher or a patch, unless the author forces it) and
// written so that an error leaves no file behind and every file as it was.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/make_patcher.hpp"
#include "platform/files.hpp"
#include "platform/mapped_file.hpp"

namespace authoring {

// A UTF-8 name as a path.
std::filesystem::path path_of(const std::string& utf8);

// The whole file. Throws ToolError naming the role and the file ("cannot read
// the stub "x.exe": no such file", "the picture "x" is a folder, not a file").
Bytes read_input(const std::string& name, const char* role);
// The same file mapped into memory (a file of any size, 4 GiB and more), or
// open for reading at positions; the same errors.
platform::MappedFile map_input(const std::string& name, const char* role);
platform::File open_input(const std::string& name, const char* role);

// A file of make-patcher's own for work in progress (a patch being made, a
// patch applied to check it): beside the output `beside` (its partial name
// with `what` added), or in the system's temporary folder when that output is
// a device. Created empty, removed when the object goes, whatever happened.
class ScratchFile {
 public:
  ScratchFile(const std::string& beside, const char* what);
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  platform::File& file() { return file_; }
  std::string name() const { return path_.string(); }

 private:
  std::filesystem::path path_;
  platform::File file_;
};

// Bytes of an open file: what a patch copied into an output is read from.
struct FileRange {
  platform::File* file = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// What is at `name` as an output would find it.
enum class OutputPlace {
  free,      // nothing there yet
  device,    // a device or a pipe (/dev/null): written to, never replaced
  ours,      // a patcher (it holds a patch signature), an IPS patch (it begins with "PATCH") a BPS one ("BPS1") or a folder patch ("PFD1")
  other,     // any other file: the author's own, until they say otherwise
  folder,
};
OutputPlace output_place(const std::string& name);

// Throws ToolError when the output `name` (the `role`: "output", "--ips-out
// file") would replace a folder, or a file that is neither a patcher nor a
// patch and `force` is not given; the message names the file.
void check_output_place(const std::string& name, const char* role, bool force);

// Outputs written together: add() writes each to a partial file beside it
// (the tools' partial name, command_line.hpp), commit() moves them all into
// place; whatever is not committed is removed, so a failure on the way leaves
// the folder as it was.
class PendingOutputs {
 public:
  PendingOutputs() = default;
  PendingOutputs(const PendingOutputs&) = delete;
  PendingOutputs& operator=(const PendingOutputs&) = delete;
  ~PendingOutputs();

  // `pieces` in order, then the bytes of `tail` (copied a block at a time).
  void add(const std::string& name, std::initializer_list<ByteSpan> pieces, const FileRange& tail = {});
  void commit();

 private:
  static constexpr std::uint64_t COPY_BLOCK = std::uint64_t{1} << 20;
  struct Pending {
    std::string name;
    std::filesystem::path partial;  // empty for a device
    Bytes device_bytes;             // what a device gets at commit()
  };
  std::vector<Pending> pending_;
};

}  // namespace authoring
