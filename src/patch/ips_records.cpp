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

// Writes the records' bytes into the target with few system calls, leaving in
// the file what a byte-by-byte walk leaves, also when a write fails.
//
// Bytes inside the target's current size go into a window: up to BUFFER_SIZE
// bytes of the file, read once, changed in memory and written back as one
// range when a record leaves the window. Bytes that grow the file go out
// through a plain buffer of one contiguous run, after the window is written
// back. At any time at most one of the two buffers holds pending bytes.
//
// A write that fails part-way ("Disk full", a file size limit) must leave
// exactly the bytes before the failing one, as byte-by-byte writes would.
// That holds as it is for pending bytes that lie in ascending offsets in
// patch order. The first record that goes back below what is pending has the
// window written back before it; from then on until the window is next
// written back, each change is logged and records that go back (overlapping
// records, common in patches of many small records) are taken in as well.
// Only if that write-back fails is the window put back as it was and written
// out again in the order the records came, a new range wherever one goes
// back, so that the same write fails at the same byte and leaves what
// byte-by-byte writes would have left. Patches whose records never go back
// are written as before, without a log.
class TargetWriter {
 public:
  explicit TargetWriter(platform::File& file)
      : file_(file),
        size_(file.size()),
        window_(new unsigned char[BUFFER_SIZE]),
        changes_(new Change[LOG_CHANGES]),
        old_bytes_(new unsigned char[LOG_BYTES]),
        new_bytes_(new unsigned char[LOG_BYTES]),
        growth_(new unsigned char[BUFFER_SIZE]) {}

  void put(std::uint64_t offset, const unsigned char* data, std::size_t n) {
    store(offset, n, [&](unsigned char* to, std::size_t k) {
      std::memcpy(to, data, k);
      data += k;
    });
  }

  void fill(std::uint64_t offset, unsigned char value, std::size_t n) {
    store(offset, n, [&](unsigned char* to, std::size_t k) { std::memset(to, value, k); });
  }

  void flush() {
    flush_window();
    flush_growth();
  }

 private:
  template <class Copy>
  void store(std::uint64_t offset, std::size_t n, Copy copy) {
    while (n > 0) {
      std::size_t k;
      if (offset < size_) {
        flush_growth();
        if (offset < window_start_ || offset >= window_start_ + window_len_) load_window(offset);
        if (offset >= window_start_ + window_len_) continue;  // the file was shorter than it said
        std::size_t at = static_cast<std::size_t>(offset - window_start_);
        k = std::min<std::uint64_t>(n, window_len_ - at);
        if (at < dirty_hi_ && dirty_hi_ > dirty_lo_) {
          if (logging_) {
            out_of_order_ = true;
          } else {
            flush_window();
            logging_ = true;
          }
        }
        if (logging_ && (logged_ + k > LOG_BYTES || change_count_ == LOG_CHANGES)) flush_window();
        unsigned char* to = window_.get() + at;
        if (logging_) std::memcpy(old_bytes_.get() + logged_, to, k);
        copy(to, k);
        if (logging_) {
          std::memcpy(new_bytes_.get() + logged_, to, k);
          logged_ += k;
          changes_[change_count_++] = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(k)};
        }
        dirty_lo_ = std::min(dirty_lo_, at);
        dirty_hi_ = std::max(dirty_hi_, at + k);
      } else {
        flush_window();
        if (growth_len_ > 0 && (offset != growth_start_ + growth_len_ || growth_len_ == BUFFER_SIZE)) {
          flush_growth();
        }
        if (growth_len_ == 0) growth_start_ = offset;
        k = std::min(n, BUFFER_SIZE - growth_len_);
        copy(growth_.get() + growth_len_, k);
        growth_len_ += k;
        size_ = std::max<std::uint64_t>(size_, offset + k);
      }
      offset += k;
      n -= k;
    }
  }

  void load_window(std::uint64_t offset) {
    flush_window();
    window_start_ = offset;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(BUFFER_SIZE, size_ - offset));
    window_len_ = file_.read_some_at(offset, window_.get(), want);
    if (window_len_ < want) size_ = offset + window_len_;
  }

  void flush_window() {
    if (dirty_hi_ > dirty_lo_) {
      std::size_t lo = dirty_lo_, hi = dirty_hi_;
      dirty_lo_ = BUFFER_SIZE;
      dirty_hi_ = 0;
      const bool in_order = !out_of_order_;
      out_of_order_ = false;
      // The window still holds what the file now holds, so it stays loaded.
      try {
        file_.write_at(window_start_ + lo, window_.get() + lo, hi - lo);
      } catch (const platform::IoError&) {
        if (in_order) throw;
        write_in_patch_order(lo, hi);
      }
    }
    change_count_ = 0;
    logged_ = 0;
    logging_ = false;
  }

  // After the write-back of [lo, hi) of a window holding records out of
  // order failed: the window's old bytes back into the file, then the records
  // again as ranges in ascending order, each written before a record goes
  // back below it. The write that fails now is the one that fails in a walk
  // that keeps its pending bytes in order, and its error is the walk's.
  void write_in_patch_order(std::size_t lo, std::size_t hi) {
    unsigned char* window = window_.get();
    std::size_t logged = logged_;
    for (std::size_t i = change_count_; i-- > 0;) {
      logged -= changes_[i].length;
      std::memcpy(window + changes_[i].at, old_bytes_.get() + logged, changes_[i].length);
    }
    try {
      file_.write_at(window_start_ + lo, window + lo, hi - lo);
    } catch (const platform::IoError&) {
      // Fails where the first write failed; the bytes before are back.
    }
    std::size_t pending_lo = BUFFER_SIZE, pending_hi = 0;
    for (std::size_t i = 0; i < change_count_; ++i) {
      const Change& change = changes_[i];
      if (change.at < pending_hi && pending_hi > pending_lo) {
        file_.write_at(window_start_ + pending_lo, window + pending_lo, pending_hi - pending_lo);
        pending_lo = BUFFER_SIZE;
        pending_hi = 0;
      }
      std::memcpy(window + change.at, new_bytes_.get() + logged, change.length);
      logged += change.length;
      pending_lo = std::min<std::size_t>(pending_lo, change.at);
      pending_hi = std::max<std::size_t>(pending_hi, change.at + change.length);
    }
    if (pending_hi > pending_lo) {
      file_.write_at(window_start_ + pending_lo, window + pending_lo, pending_hi - pending_lo);
    }
  }

  void flush_growth() {
    std::size_t n = growth_len_;
    growth_len_ = 0;
    if (n > 0) file_.write_at(growth_start_, growth_.get(), n);
  }

  // One record's bytes stored into the window: where, and how many.
  struct Change {
    std::uint32_t at;
    std::uint32_t length;
  };
  // The log's bounds: past them the window is written back first.
  static constexpr std::size_t LOG_BYTES = 2 * BUFFER_SIZE;
  static constexpr std::size_t LOG_CHANGES = 8192;

  platform::File& file_;
  std::uint64_t size_;  // the file's size with the pending growth
  std::unique_ptr<unsigned char[]> window_;
  std::uint64_t window_start_ = 0;
  std::size_t window_len_ = 0;
  std::size_t dirty_lo_ = BUFFER_SIZE;
  std::size_t dirty_hi_ = 0;
  bool logging_ = false;       // the window's changes are logged
  bool out_of_order_ = false;  // a logged record went back below pending bytes
  std::unique_ptr<Change[]> changes_;
  std::size_t change_count_ = 0;
  std::unique_ptr<unsigned char[]> old_bytes_;  // each change's bytes before it, in order
  std::unique_ptr<unsigned char[]> new_bytes_;  // and after it
  std::size_t logged_ = 0;                      // bytes in each of the two
  std::unique_ptr<unsigned char[]> growth_;
  std::uint64_t growth_start_ = 0;
  std::size_t growth_len_ = 0;
};

// Leaves in `last_offset` the offset of the last record.
void walk(WalkMode mode, PatchReader& patch, TargetWriter& out, std::uint64_t& last_offset) {
  for (;;) {
    unsigned b0 = patch.byte();
    unsigned b1 = patch.byte();
    unsigned b2 = patch.byte();
    std::uint32_t offset = b0 << 16 | b1 << 8 | b2;
    if (offset == IPS_END_MARKER) return;
    std::size_t size = patch.be16();
    last_offset = offset;
    if (size > 0) {
      // A data record: the bytes that arrive are stored before a missing
      // one fails the read.
      std::uint64_t at = offset;
      while (size > 0) {
        std::size_t got = 0;
        const unsigned char* data = patch.take(size, got);
        if (mode == WalkMode::apply) out.put(at, data, got);
        at += got;
        size -= got;
      }
    } else {
      std::size_t run = patch.be16();
      auto value = static_cast<unsigned char>(patch.byte());
      if (mode == WalkMode::apply) out.fill(offset, value, run);
    }
  }
}

}  // namespace

void walk_records(WalkMode mode, platform::File& self_copy, platform::File& target) {
  PatchReader patch(self_copy);
  TargetWriter out(target);
  // The target's position is set for each record; only the last one can
  // matter to anybody, so it is set once, when the walk has ended.
  std::uint64_t last_offset = 0;
  try {
    walk(mode, patch, out, last_offset);
    out.flush();
  } catch (...) {
    // A read that fails after bytes were stored: those bytes go to the file
    // first. If that write fails too, its error is the earlier one and wins.
    out.flush();
    throw;
  }
  target.seek(last_offset);
  // Leave the self copy just past the end marker, where a byte-by-byte walk
  // would have left it.
  self_copy.seek(patch.position());
}

std::uint64_t ips_result_size(platform::File& self_copy, std::uint64_t target_size) {
  PatchReader patch(self_copy);
  std::uint64_t size = target_size;
  for (;;) {
    unsigned b0 = patch.byte();
    unsigned b1 = patch.byte();
    unsigned b2 = patch.byte();
    const std::uint32_t offset = b0 << 16 | b1 << 8 | b2;
    if (offset == IPS_END_MARKER) break;
    std::size_t length = patch.be16();
    if (length > 0) {
      for (std::size_t left = length; left > 0;) {
        std::size_t got = 0;
        patch.take(left, got);
        left -= got;
      }
    } else {
      length = patch.be16();
      patch.byte();
    }
    if (length > 0) size = std::max<std::uint64_t>(size, std::uint64_t{offset} + length);
  }
  self_copy.seek(patch.position());
  return size;
}

}  // namespace patch
