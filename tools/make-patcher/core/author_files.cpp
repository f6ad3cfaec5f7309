/*
 * Reads the author's inputs and writes make-patcher's outputs through the platform file layer,
 * turning its IoError into ToolError messages that name the role and the file. Before any work,
 * output_place sorts what an output name already points at, and check_output_place refuses a
 * folder or a file of another kind. PendingOutputs writes each output to a partial file and only
 * renames them into place in commit; its destructor removes any partial file left behind.
 * ScratchFile gives a working file beside the output, or in the system's temporary folder when the
 * output is a device, and removes it on destruction.
 */
#include "core/author_files.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "command_line.hpp"
#include "patch/embedded_patch.hpp"
#include "platform/files.hpp"

namespace fs = std::filesystem;

namespace authoring {
namespace {

// The read size of the scan; the buffer also holds the bytes carried over from the block before.
constexpr std::size_t SCAN_BLOCK = 64 * 1024;

// True when the file begins with the IPS header or the BPS magic, or holds a
// patch signature of either kind anywhere, read a block at a time (a block
// keeps the last bytes of the one before, so a signature across two blocks is
// found).
bool holds_patch(const std::string& name) {
  platform::File in = platform::File::open_existing(name, platform::File::Access::read_only);
  // A signature of SIGNATURE_SIZE bytes that starts in one block has at most SIGNATURE_SIZE - 1
  // bytes there, so carrying that many bytes forward is enough to find it whole in the next
  // search.
  constexpr std::size_t keep = patch::SIGNATURE_SIZE - 1;
  Bytes block(keep + SCAN_BLOCK);
  std::size_t kept = 0;
  bool first = true;
  for (;;) {
    // Reads after the carried bytes; the buffer is keep + SCAN_BLOCK long, so a full read always
    // fits.
    const std::size_t got = in.read_some(block.data() + kept, SCAN_BLOCK);
    // A read of zero bytes is the end of the file, so an empty file never counts as holding a
    // patch.
    if (got == 0) return false;
    const ByteSpan seen(block.data(), kept + got);
    // The headers are tested only in the first block, the one whose bytes start at file offset 0.
    if (first && seen.size() >= 5 && std::memcmp(seen.data(), "PATCH", 5) == 0) return true;
    if (first && seen.size() >= 4 &&
        (std::memcmp(seen.data(), "BPS1", 4) == 0 || std::memcmp(seen.data(), "PFD1", 4) == 0)) {
      return true;
    }
    if (find_signature(seen) || find_bps_signature(seen) || find_folder_signature(seen)) return true;
    first = false;
    // The min keeps a short first block (shorter than `keep`) from carrying bytes it never held.
    kept = std::min(keep, seen.size());
    std::memmove(block.data(), seen.data() + seen.size() - kept, kept);
  }
}

// A failed write only sets the stream's error state; callers check the stream afterwards.
void put_pieces(std::ostream& out, ByteSpan bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file layer's error as the author is told it.
std::string read_failure(const platform::IoError& e) {
  // A missing file and an invalid name both read "no such file"; any other code falls back to the
  // file layer's own text.
  return e.code() == platform::IO_FILE_NOT_FOUND || e.code() == platform::IO_INVALID_FILENAME ? "no such file"
         : e.code() == platform::IO_ACCESS_DENIED                                               ? "access denied"
                                                                                                 : e.what();
}

void refuse_folder(const std::string& name, const char* role) {
  std::error_code ec;
  // With the error_code form a path that cannot be examined counts as no folder, and the open that
  // follows reports the real error.
  if (fs::is_directory(path_of(name), ec)) throw ToolError(std::string(role) + " \"" + name + "\" is a folder, not a file");
}

}  // namespace

// Copying the bytes into a u8string makes std::filesystem take the name as UTF-8 rather than in
// the system's narrow encoding.
fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

Bytes read_input(const std::string& name, const char* role) {
  refuse_folder(name, role);
  try {
    platform::File in = platform::File::open_existing(name, platform::File::Access::read_only);
    Bytes data(static_cast<std::size_t>(in.size()));
    in.read(data.data(), data.size());
    // Closed inside the try so an error on closing is reported like a read failure.
    in.close();
    return data;
  } catch (const platform::IoError& e) {
    throw ToolError(std::string("cannot read the ") + role + " \"" + name + "\": " + read_failure(e));
  }
}

platform::MappedFile map_input(const std::string& name, const char* role) {
  refuse_folder(name, role);
  try {
    return platform::MappedFile::open(name);
  } catch (const platform::IoError& e) {
    throw ToolError(std::string("cannot read the ") + role + " \"" + name + "\": " + read_failure(e));
  }
}

platform::File open_input(const std::string& name, const char* role) {
  refuse_folder(name, role);
  try {
    return platform::File::open_existing(name, platform::File::Access::read_only);
  } catch (const platform::IoError& e) {
    throw ToolError(std::string("cannot read the ") + role + " \"" + name + "\": " + read_failure(e));
  }
}

ScratchFile::ScratchFile(const std::string& beside, const char* what) {
  const fs::path near = path_of(beside);
  std::error_code ec;
  const bool device = fs::exists(near, ec) && !fs::is_regular_file(near, ec);
  if (device) {
    // Beside a device there is no folder to write in: the system's temporary
    // folder, under a name no other run holds (a new file, never one there).
    const fs::path folder = fs::temp_directory_path(ec);
    // Tries names ending in -1 to -1000; a name already taken moves on to the next number, any
    // other error stops the search, and if nothing opened, the check after the branch throws with
    // the last name tried.
    for (int n = 1; n <= 1000 && !file_.is_open(); ++n) {
      path_ = folder / ("make-patcher-" + std::string(what) + "-" + std::to_string(n) + ".partial");
      try {
        file_ = platform::File::create_new(path_.string());
      } catch (const platform::IoError& e) {
        if (e.code() != platform::IO_FILE_EXISTS) break;
      }
    }
  } else {
    // The output's name with `what` appended, then given the partial name: "fix.exe" with "check"
    // becomes the partial name of "fix.exe.check".
    path_ = path_of(tools::partial_name(beside + "." + what));
    file_ = platform::File::create_held(path_.string());
  }
  if (!file_.is_open()) throw ToolError("cannot write \"" + path_.string() + "\": the folder is missing or not writable");
}

ScratchFile::~ScratchFile() {
  // Closed before removal, since an open file may not be removable on Windows.
  if (file_.is_open()) file_.close();
  std::error_code ec;
  // The error_code form keeps the destructor from throwing, including when the file is already
  // gone.
  fs::remove(path_, ec);
}

OutputPlace output_place(const std::string& name) {
  const fs::path path = path_of(name);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // With the error_code form, a status that cannot be read gives a type that does not exist, so
  // the name counts as free.
  if (!fs::exists(status)) return OutputPlace::free;
  if (fs::is_directory(status)) return OutputPlace::folder;
  if (!fs::is_regular_file(status)) return OutputPlace::device;
  try {
    // holds_patch opens the file through the file layer, whose IoError is caught below.
    return holds_patch(name) ? OutputPlace::ours : OutputPlace::other;
  } catch (const platform::IoError&) {
    // A file that cannot be read cannot be told apart: the author's.
    return OutputPlace::other;
  }
}

void check_output_place(const std::string& name, const char* role, bool force) {
  switch (output_place(name)) {
    case OutputPlace::folder:
      throw ToolError(std::string("the ") + role + " \"" + name + "\" is a folder");
    case OutputPlace::other:
      // `force` lets only a file of another kind be replaced; a folder is refused even with it.
      if (force) return;
      throw ToolError(std::string("the ") + role + " \"" + name +
                      "\" is there already and is neither a patcher nor a patch: make-patcher replaces only "
                      "those; give another name, or --force to replace it");
    case OutputPlace::free:
    case OutputPlace::device:
    case OutputPlace::ours:
      return;
  }
}

// Removes every partial file that commit did not move into place; a device entry has no partial
// file and nothing was written to it.
PendingOutputs::~PendingOutputs() {
  for (const Pending& p : pending_) {
    std::error_code ec;
    if (!p.partial.empty()) fs::remove(p.partial, ec);
  }
}

void PendingOutputs::add(const std::string& name, std::initializer_list<ByteSpan> pieces, const FileRange& tail) {
  // Each piece, then the file range a block at a time.
  auto each_block = [&](const std::function<void(ByteSpan)>& put) {
    for (ByteSpan piece : pieces) put(piece);
    // The buffer is the smaller of the tail and COPY_BLOCK: a 300-byte tail reads once into 300
    // bytes, a 3 MiB one in three 1 MiB reads; with no file, tail.size is zero and the loop does
    // not run.
    Bytes block(tail.file ? static_cast<std::size_t>(std::min<std::uint64_t>(tail.size, COPY_BLOCK)) : 0);
    for (std::uint64_t done = 0; done < tail.size;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), tail.size - done));
      // A short read throws rather than leaving a truncated output to be committed.
      if (tail.file->read_some_at(tail.offset + done, block.data(), want) != want) {
        throw ToolError("cannot write \"" + name + "\": the patch it is copied from came up short");
      }
      put(ByteSpan(block.data(), want));
      done += want;
    }
  };
  const fs::path target = path_of(name);
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw ToolError("the output \"" + name + "\" is a folder");
  // A device's bytes are kept in memory and written only in commit, so a later failure leaves the
  // device untouched.
  if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) {
    // A device or a pipe (/dev/null, /dev/stdout): written to as it is, never
    // replaced, and only once everything else is ready.
    Bytes bytes;
    each_block([&](ByteSpan b) { bytes.insert(bytes.end(), b.begin(), b.end()); });
    pending_.push_back({name, {}, std::move(bytes)});
    return;
  }
  const fs::path partial = path_of(tools::partial_name(name));
  // Recorded before the file is opened, so a failure while writing still has the destructor remove
  // the partial file.
  pending_.push_back({name, partial, {}});
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) throw ToolError("cannot write \"" + name + "\": the folder is missing or not writable");
  each_block([&](ByteSpan b) { put_pieces(out, b); });
  out.close();
  // close() flushes the stream, so an error that only shows when the last bytes are written is
  // caught here.
  if (!out) throw ToolError("cannot write \"" + name + "\": the disk may be full");
}

void PendingOutputs::commit() {
  for (Pending& p : pending_) {
    std::error_code ec;
    // Entries are handled in the order they were added; a throw here leaves the partial files of
    // later entries to the destructor.
    if (p.partial.empty()) {
      std::ofstream out(path_of(p.name), std::ios::binary);
      put_pieces(out, p.device_bytes);
      out.flush();
      if (!out) throw ToolError("cannot write \"" + p.name + "\"");
      continue;
    }
    // std::filesystem::rename replaces an existing file at the target, which is how an older
    // patcher or patch at that name is overwritten.
    fs::rename(p.partial, path_of(p.name), ec);
    if (ec) {
      throw ToolError("cannot write \"" + p.name + "\": the finished file could not take its place (" +
                      ec.message() + ")");
    }
    // Cleared so the destructor no longer treats this entry as pending.
    p.partial.clear();
  }
}

}  // namespace authoring
