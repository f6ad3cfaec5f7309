#include "patch/ips_records.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace patch {
namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;

// Reads the patch through a bounded buffer. A byte that is not there fails
// with "End of file" exactly when it is asked for, as a one-byte read would.
class PatchReader {
 public:
  explicit PatchReader(platform::File& file)
      : file_(file), buf_(new unsigned char[BUFFER_SIZE]), file_pos_(file.position()) {}

  unsigned byte() {
    if (next_ == end_) refill();
    return buf_[next_++];
  }

  unsigned be16() {
    unsigned hi = byte();
    return hi << 8 | byte();
  }

  // Hands out up to `want` bytes that are already buffered (at least one).
  const unsigned char* take(std::size_t want, std::size_t& got) {
    if (next_ == end_) refill();
    got = std::min(want, end_ - next_);
    const unsigned char* p = buf_.get() + next_;
    next_ += got;
    return p;
  }

  // The logical position: just past the last byte handed out.
  std::uint64_t position() const { return file_pos_ - (end_ - next_); }

 private:
  void refill() {
    std::size_t got = file_.read_some(buf_.get(), BUFFER_SIZE);
    if (got == 0) throw platform::IoError(platform::IO_END_OF_FILE);
    next_ = 0;
    end_ = got;
    file_pos_ += got;
  }

  platform::File& file_;
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::uint64_t file_pos_;  // file offset just past buf_[end_ - 1]
};

// Writes the target through a bounded buffer; a new record's position flushes
// what is pending. A failing write leaves the bytes before the failing one in
// the file and drops the rest, as byte-by-byte writes would.
class TargetWriter {
 public:
  explicit TargetWriter(platform::File& file) : file_(file), buf_(new unsigned char[BUFFER_SIZE]) {}

  void seek(std::uint64_t offset) {
    flush();
    file_.seek(offset);
  }

  void put(const unsigned char* data, std::size_t n) {
    while (n > 0) {
      if (used_ == BUFFER_SIZE) flush();
      std::size_t k = std::min(n, BUFFER_SIZE - used_);
      std::memcpy(buf_.get() + used_, data, k);
      used_ += k;
      data += k;
      n -= k;
    }
  }

  void fill(unsigned char value, std::size_t n) {
    while (n > 0) {
      if (used_ == BUFFER_SIZE) flush();
      std::size_t k = std::min(n, BUFFER_SIZE - used_);
      std::memset(buf_.get() + used_, value, k);
      used_ += k;
      n -= k;
    }
  }

  void flush() {
    std::size_t n = used_;
    used_ = 0;
    if (n > 0) file_.write(buf_.get(), n);
  }

 private:
  platform::File& file_;
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t used_ = 0;
};

void walk(WalkMode mode, PatchReader& patch, platform::File& target, TargetWriter& out) {
  for (;;) {
    unsigned b0 = patch.byte();
    unsigned b1 = patch.byte();
    unsigned b2 = patch.byte();
    std::uint32_t offset = b0 << 16 | b1 << 8 | b2;
    if (offset == IPS_END_MARKER) return;
    std::size_t size = patch.be16();
    if (mode == WalkMode::apply) {
      out.seek(offset);
    } else {
      target.seek(offset);
    }
    if (size > 0) {
      // A data record: the bytes that arrive are written before a missing
      // one fails the read.
      while (size > 0) {
        std::size_t got = 0;
        const unsigned char* data = patch.take(size, got);
        if (mode == WalkMode::apply) out.put(data, got);
        size -= got;
      }
    } else {
      std::size_t run = patch.be16();
      auto value = static_cast<unsigned char>(patch.byte());
      if (mode == WalkMode::apply) out.fill(value, run);
    }
  }
}

}  // namespace

void walk_records(WalkMode mode, platform::File& self_copy, platform::File& target) {
  PatchReader patch(self_copy);
  TargetWriter out(target);
  try {
    walk(mode, patch, target, out);
    out.flush();
  } catch (...) {
    // A read that fails after bytes were written: those bytes go to the file
    // first. If that write fails too, its error is the earlier one and wins.
    out.flush();
    throw;
  }
  // Leave the self copy just past the end marker, where a byte-by-byte walk
  // would have left it.
  self_copy.seek(patch.position());
}

}  // namespace patch
