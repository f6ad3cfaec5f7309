// The streaming apply. One loop serves files and memory: the action reader
// (shared with the validation walk) checks each action, and the copies move
// whole blocks through the output's buffer: source bytes are read straight
// into it, target copies read back from it (or from the output file, for
// output older than the history it keeps).
#include "patch/bps_apply.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "patch/bps_check.hpp"
#include "patch/bps_reading.hpp"
#include "patch/crc32.hpp"

namespace patch {
namespace {

using bps::ActionReader;
using bps::PatchWindow;
using bps::Step;

std::size_t clamp_size(std::uint64_t n) { return static_cast<std::size_t>(std::min<std::uint64_t>(n, SIZE_MAX)); }

class FileSource {
 public:
  explicit FileSource(platform::File& file) : file_(file) {}
  void read(std::uint64_t at, std::uint8_t* out, std::size_t count) {
    if (file_.read_some_at(at, out, count) != count) throw platform::IoError(platform::IO_END_OF_FILE);
  }

 private:
  platform::File& file_;
};

class MemorySource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  void read(std::uint64_t at, std::uint8_t* out, std::size_t count) { std::memcpy(out, bytes_.data() + at, count); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The whole target in memory.
class MemoryOutput {
 public:
  MemoryOutput(std::vector<std::uint8_t>& bytes, std::uint64_t size) : bytes_(bytes) {
    bytes_.clear();
    bytes_.resize(clamp_size(size));
  }
  std::uint64_t written() const { return written_; }
  std::span<std::uint8_t> space(std::uint64_t want) {
    return {bytes_.data() + written_, clamp_size(std::min<std::uint64_t>(want, bytes_.size() - written_))};
  }
  void commit(std::size_t count) { written_ += count; }
  void read_back(std::uint64_t at, std::uint8_t* out, std::size_t count) {
    std::memcpy(out, bytes_.data() + at, count);
  }
  bool cancelled() const { return false; }
  std::uint32_t finish() { return crc32(0, bytes_.data(), written_); }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::size_t written_ = 0;
};

// The output file behind a buffer that holds the last `history` bytes
// already written to the file and the bytes not yet written. When it is full
// its pending bytes go to the file (and into the CRC-32), and the history
// moves to its front. The history takes at most half the buffer, so that
// every write to the file is at least half a buffer.
class FileOutput {
 public:
  FileOutput(platform::File& file, std::uint64_t total, const BpsBuffers& sizes, const BpsProgress& progress)
      : file_(file),
        total_(total),
        progress_(progress),
        capacity_(std::max<std::size_t>(sizes.output, 2)),
        history_(std::min(sizes.history, capacity_ / 2)),
        buffer_(new std::uint8_t[capacity_]) {}

  std::uint64_t written() const { return written_; }
  std::span<std::uint8_t> space(std::uint64_t want) {
    if (used() == capacity_) make_room();
    return {buffer_.get() + used(), clamp_size(std::min<std::uint64_t>(want, capacity_ - used()))};
  }
  void commit(std::size_t count) { written_ += count; }
  // Output bytes [at, at + count), all written already: from the buffer, or
  // from the file as far as they lie before it.
  void read_back(std::uint64_t at, std::uint8_t* out, std::size_t count) {
    if (at < start_) {
      const std::size_t from_file = clamp_size(std::min<std::uint64_t>(count, start_ - at));
      if (file_.read_some_at(at, out, from_file) != from_file) throw platform::IoError(platform::IO_END_OF_FILE);
      if (from_file == count) return;
      out += from_file;
      at += from_file;
      count -= from_file;
    }
    std::memcpy(out, buffer_.get() + (at - start_), count);
  }
  bool cancelled() const { return cancelled_; }
  // Writes what is pending; the CRC-32 of the whole output.
  std::uint32_t finish() {
    flush();
    return crc_;
  }

 private:
  std::size_t used() const { return static_cast<std::size_t>(written_ - start_); }

  void flush() {
    const std::uint8_t* pending = buffer_.get() + (flushed_ - start_);
    const std::size_t count = static_cast<std::size_t>(written_ - flushed_);
    crc_ = crc32(crc_, pending, count);
    file_.write_at(flushed_, pending, count);
    flushed_ = written_;
    if (progress_ && !progress_(flushed_, total_)) cancelled_ = true;
  }

  void make_room() {
    flush();
    const std::size_t keep = std::min(history_, used());
    std::memmove(buffer_.get(), buffer_.get() + used() - keep, keep);
    start_ = written_ - keep;
  }

  platform::File& file_;
  std::uint64_t total_;
  const BpsProgress& progress_;
  std::size_t capacity_;
  std::size_t history_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t start_ = 0;    // output offset of the buffer's first byte
  std::uint64_t flushed_ = 0;  // output written to the file up to here
  std::uint64_t written_ = 0;  // output produced up to here
  std::uint32_t crc_ = 0;
  bool cancelled_ = false;
};

// Each copy moves as much as the output's buffer takes at once and stops
// early (false) when the output was cancelled.

template <class Source, class Output>
bool copy_from_source(Source& source, Output& out, std::uint64_t from, std::uint64_t length) {
  for (std::uint64_t done = 0; done < length && !out.cancelled();) {
    auto space = out.space(length - done);
    source.read(from + done, space.data(), space.size());
    out.commit(space.size());
    done += space.size();
  }
  return !out.cancelled();
}

template <class Output>
bool copy_from_patch(PatchWindow& window, std::uint64_t end, Output& out, std::uint64_t from, std::uint64_t length) {
  for (std::uint64_t done = 0; done < length && !out.cancelled();) {
    auto bytes = window.at(from + done, clamp_size(length - done), end);
    auto space = out.space(bytes.size());
    std::memcpy(space.data(), bytes.data(), space.size());
    out.commit(space.size());
    done += space.size();
  }
  return !out.cancelled();
}

// A target copy means byte by byte: output[start + i] = output[from + i],
// where from < start. When the ranges overlap, the output from `start` on
// repeats the `distance` bytes at `from`; once a whole repeat is written the
// rest can be read from the copy's own output, in pieces that double.
template <class Output>
bool copy_from_output(Output& out, std::uint64_t from, std::uint64_t length) {
  const std::uint64_t start = out.written();
  const std::uint64_t distance = start - from;
  for (std::uint64_t done = 0; done < length && !out.cancelled();) {
    const std::uint64_t at = done < distance ? from + done : start + done % distance;
    auto space = out.space(std::min(length - done, out.written() - at));
    out.read_back(at, space.data(), space.size());
    out.commit(space.size());
    done += space.size();
  }
  return !out.cancelled();
}

template <class Source, class Output>
BpsOutcome run_actions(PatchWindow& window, const BpsHeader& header, Source& source, Output& out) {
  ActionReader reader(window, header);
  Step step{};
  while (reader.more()) {
    if (BpsOutcome o = reader.next(step); !o.ok()) return o;
    bool going = true;
    switch (step.kind) {
      case BpsAction::source_read:
      case BpsAction::source_copy: going = copy_from_source(source, out, step.from, step.length); break;
      case BpsAction::target_read:
        going = copy_from_patch(window, header.actions_end, out, step.from, step.length);
        break;
      case BpsAction::target_copy: going = copy_from_output(out, step.from, step.length); break;
    }
    if (!going) return {BpsError::cancelled, step.at};
  }
  if (BpsOutcome o = reader.finish(); !o.ok()) return o;
  const std::uint32_t crc = out.finish();
  if (out.cancelled()) return {BpsError::cancelled, header.actions_end};
  if (crc != header.target_crc) {
    return {BpsError::target_crc, header.actions_end + (BPS_SOURCE_CRC_FROM_END - BPS_TARGET_CRC_FROM_END)};
  }
  return {};
}

constexpr std::size_t MIN_WINDOW = 16;  // a whole number and the whole footer fit

}  // namespace

BpsOutcome apply_bps(const BpsPatchBytes& patch, platform::File& source, platform::File& output,
                     const BpsProgress& progress, const BpsBuffers& buffers) {
  PatchWindow window(patch, std::max(buffers.patch, MIN_WINDOW));
  BpsSummary checked = bps::check(window, patch.size());
  if (!checked.ok()) return checked.outcome;
  if (source.size() != checked.header.source_size) return {BpsError::source_size, BPS_MAGIC_SIZE};
  FileSource from(source);
  FileOutput to(output, checked.header.target_size, buffers, progress);
  return run_actions(window, checked.header, from, to);
}

BpsOutcome apply_bps(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> source,
                     std::vector<std::uint8_t>& output) {
  BpsPatchBytes bytes(patch);
  PatchWindow window(bytes);
  BpsSummary checked = bps::check(window, patch.size());
  if (!checked.ok()) return checked.outcome;
  if (source.size() != checked.header.source_size) return {BpsError::source_size, BPS_MAGIC_SIZE};
  MemorySource from(source);
  MemoryOutput to(output, checked.header.target_size);
  return run_actions(window, checked.header, from, to);
}

}  // namespace patch
