// Creating the smallest IPS patch by dynamic programming.
//
// What is minimised. A target position "needs" a record when the modified
// byte differs from the original one or lies past the original's end. Records
// are data records (5 header bytes + the data) or run-length records (8 bytes
// for a run of one value), each at most `max_record` long, none starting at
// the end-marker offset 0x454F46 (its offset bytes would read as "EOF"). A
// record may also cover positions that need nothing, writing the byte that is
// already there: that is how nearby differences are merged and how a record
// that would start at 0x454F46 starts one byte earlier instead.
//
// Claim: the patch is the smallest possible among patches whose records cover
// disjoint stretches of the target. F[i], the least cost of covering every
// needing position below boundary i, satisfies
//   F[i] = F[i-1]                                       if position i-1 needs nothing
//   F[i] = min( min over s of F[s] + 5 + (i - s),        data record [s, i)
//               F[s*] + 8 )                              run record [s*, i)
// with s in [i - max_record, i), s != 0x454F46, and s* the earliest allowed
// start of the run of equal modified bytes that ends at i - 1. F never
// decreases (cut every record at i - 1), so the earliest run start is the best
// one, and the data minimum is a sliding-window minimum of F[s] - s kept in a
// monotone queue: O(1) amortised per position, and O(1) per stretch of equal
// bytes, which is skipped a machine word at a time.
//
// Overlapping records are not searched: a run laid under a few bytes that a
// later record overwrites can be smaller still (a long run broken by one odd
// byte costs 8 + 6 instead of 8 + 6 + 8), at the price of a search over layers.
//
// Memory. The choices are recovered by walking back over F, which is kept as
// 4-bit steps (F grows by at most 7 per position) with a full value every 64
// positions, and only for the current segment: the work splits wherever no
// record of an optimal patch can span a stretch of equal bytes (7 or more long
// and not one repeated value, or too long for any record); splitting there
// keeps the optimum. The records go straight into the patch as they are found.
// Beyond the two files and the patch, memory stays below 5/8 of a byte per
// position of the longest such segment (at most 10 MiB, since offsets end at
// 16 MiB), plus two windows of `max_record` entries.
#include "patch/ips_create.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace patch {
namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::uint64_t DATA_HEADER = 5;  // offset 3 + size 2
constexpr std::uint64_t RUN_RECORD = 8;   // offset 3 + zero size 2 + run length 2 + value 1

std::string offset_text(std::uint64_t v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llu (0x%llX)", static_cast<unsigned long long>(v),
                static_cast<unsigned long long>(v));
  return buf;
}

// F over the boundaries of one segment, as 4-bit steps with a full value every
// 64 boundaries.
class SegmentCosts {
 public:
  void start(std::uint64_t first, std::uint64_t cost) {
    first_ = first;
    count_ = 0;
    last_ = cost;
    steps_.assign(1, 0);  // byte 0: the unused step 0 and the step into boundary first + 1
    full_.assign(1, cost);
  }
  void push(std::uint64_t cost) {
    std::uint64_t step = cost - last_;
    if (step > 15) throw std::logic_error("ips_create: a cost step does not fit four bits");
    ++count_;
    if ((count_ & 1) == 0) {
      steps_.push_back(static_cast<std::uint8_t>(step));
    } else if (step != 0) {
      steps_.back() |= static_cast<std::uint8_t>(step << 4);
    }
    last_ = cost;
    if (count_ % 64 == 0) full_.push_back(cost);
  }
  void push_same(std::uint64_t n) {
    // Boundaries that cost what the last one did: zero steps.
    std::uint64_t before = count_;
    count_ += n;
    steps_.resize(count_ / 2 + 1, 0);
    for (std::uint64_t k = before / 64 + 1; k <= count_ / 64; ++k) full_.push_back(last_);
  }
  std::uint64_t step(std::uint64_t boundary) const {
    std::uint64_t k = boundary - first_;
    return (steps_[k / 2] >> ((k & 1) ? 4 : 0)) & 15;
  }
  std::uint64_t at(std::uint64_t boundary) const {
    std::uint64_t k = boundary - first_;
    std::uint64_t cost = full_[k / 64];
    for (std::uint64_t t = k / 64 * 64 + 1; t <= k; ++t) cost += step(first_ + t);
    return cost;
  }
  std::uint64_t first() const { return first_; }
  std::uint64_t last_cost() const { return last_; }

 private:
  // steps_[k / 2] holds the step into boundary first_ + k: even k in the low
  // nibble, odd k in the high one (k = 0 is unused).
  std::uint64_t first_ = 0, count_ = 0, last_ = 0;
  std::vector<std::uint8_t> steps_;
  std::vector<std::uint64_t> full_;
};

struct Record {
  std::uint64_t start, end;
  bool run;
};

class Creator {
 public:
  Creator(Span original, Span modified, const IpsLimits& limits)
      : o_(original), m_(modified), n_(original.size()), size_(modified.size()), lim_(limits) {
    std::size_t window = 1;
    while (window < std::size_t(lim_.max_record) + 2) window <<= 1;
    mask_ = window - 1;
    ring_.assign(window, 0);
    queue_.assign(window, {});
  }

  CreatedIps run() {
    CreatedIps out;
    out.ips = {0x50, 0x41, 0x54, 0x43, 0x48};
    out_ = &out;
    std::uint64_t q = next_need(0);
    if (q < size_) {
      begin_segment(q > 0 ? q - 1 : 0, 0);
      std::uint64_t i = segment_first_;
      for (;;) {
        q = next_need(i);
        if (q == size_) break;
        if (q > i) {
          if (i > segment_first_ && is_cut(i, q)) {
            std::uint64_t cost = finish_segment(i);
            begin_segment(q - 1, cost);
            i = q - 1;
          }
          skip_gap(i, q);
          i = q;
        }
        take_needed(i);
        ++i;
      }
      finish_segment(i);
    } else {
      out.warnings.push_back("the original and the modified file are identical: the patch has no records");
    }
    out.ips.insert(out.ips.end(), {0x45, 0x4F, 0x46});
    return out;
  }

 private:
  bool needs(std::uint64_t p) const { return p >= n_ || o_[p] != m_[p]; }

  // The first position at or after p that needs a record, or the modified
  // file's size when none does.
  std::uint64_t next_need(std::uint64_t p) const {
    while (p + 8 <= n_) {
      std::uint64_t a, b;
      std::memcpy(&a, o_.data() + p, 8);
      std::memcpy(&b, m_.data() + p, 8);
      if (a != b) break;
      p += 8;
    }
    while (p < n_ && o_[p] == m_[p]) ++p;
    return std::min<std::uint64_t>(p, size_);
  }

  // Positions a..b-1 need nothing; a-1 and b do. No record of some optimal
  // patch spans them when a data record across them would cost more than two
  // (7 or more bytes, even with the end-marker shift) and no run covers them.
  bool is_cut(std::uint64_t a, std::uint64_t b) const {
    std::uint64_t gap = b - a;
    if (gap < 7) return false;
    if (gap + 2 > lim_.max_record) return true;
    std::uint8_t v = m_[b];
    if (m_[a - 1] != v) return true;
    for (std::uint64_t p = a; p < b; ++p) {
      if (m_[p] != v) return true;
    }
    return false;
  }

  void begin_segment(std::uint64_t first, std::uint64_t cost) {
    segment_first_ = first;
    costs_.start(first, cost);
    head_ = tail_ = 0;
    ring_[first & mask_] = cost;
    offer_start(first, cost);
    run_start_ = first;
    last_taken_ = UINT64_MAX;
  }

  // Boundary s as the start of a future data record.
  void offer_start(std::uint64_t s, std::uint64_t cost) {
    if (s == lim_.end_marker) return;
    std::int64_t value = std::int64_t(cost) - std::int64_t(s);
    while (tail_ != head_ && queue_[(tail_ - 1) & mask_].value >= value) --tail_;
    queue_[tail_ & mask_] = {s, value};
    ++tail_;
  }

  // Positions i..q-1 need nothing: F stays what it is at i.
  void skip_gap(std::uint64_t i, std::uint64_t q) {
    std::uint64_t cost = costs_.last_cost();
    std::uint64_t from = q - std::min<std::uint64_t>(q - i, mask_);
    for (std::uint64_t j = from + 1; j <= q; ++j) ring_[j & mask_] = cost;
    costs_.push_same(q - i);
    // Later boundaries dominate earlier ones here: the latest allowed start is
    // the only candidate worth keeping.
    std::uint64_t s = q != lim_.end_marker ? q : q - 1;
    if (s > i) offer_start(s, cost);
    // The run of equal modified bytes that position q belongs to.
    std::uint64_t j = q;
    while (j > i && m_[j - 1] == m_[q]) --j;
    if (j == i) {
      if (i == segment_first_) {
        run_start_ = i;
      } else if (m_[i - 1] != m_[q]) {
        run_start_ = i;
      }  // else the run goes on from position i - 1: run_start_ stands
    } else {
      run_start_ = j;
    }
    last_taken_ = q - 1;
  }

  // Position p needs a record: F at boundary p + 1.
  void take_needed(std::uint64_t p) {
    if (p >= lim_.offset_limit) {
      throw IpsCreateError("the files differ at offset " + offset_text(p) +
                           ", beyond the last offset an IPS patch can address (0xFFFFFF)");
    }
    if (last_taken_ != UINT64_MAX && last_taken_ + 1 == p) {
      if (p == segment_first_ || m_[p] != m_[p - 1]) run_start_ = p;
    } else if (p == segment_first_) {
      run_start_ = p;
    }
    last_taken_ = p;
    const std::uint64_t i = p + 1;
    const std::uint64_t oldest = i > lim_.max_record ? i - lim_.max_record : 0;
    while (head_ != tail_ && queue_[head_ & mask_].start < oldest) ++head_;
    std::uint64_t best = UINT64_MAX;
    if (head_ != tail_) best = std::uint64_t(queue_[head_ & mask_].value + std::int64_t(i)) + DATA_HEADER;
    std::uint64_t s = std::max(run_start_, oldest);
    if (s == lim_.end_marker) ++s;
    if (s < i) best = std::min(best, ring_[s & mask_] + RUN_RECORD);
    ring_[i & mask_] = best;
    costs_.push(best);
    offer_start(i, best);
  }

  // Recovers the records of the segment that ends at boundary `end` and
  // appends them to the patch. Returns F at `end`.
  std::uint64_t finish_segment(std::uint64_t end) {
    const std::uint64_t first = segment_first_;
    const std::uint64_t total = costs_.last_cost();
    const std::size_t segment_bytes = out_->ips.size();
    std::uint64_t cur = end, cost = total;
    std::uint64_t run_lo = UINT64_MAX, run_hi = 0;  // a run of equal bytes already measured
    while (cur > first) {
      std::uint64_t p = cur - 1;
      if (!needs(p)) {
        cost -= costs_.step(cur);
        --cur;
        continue;
      }
      if (!(run_lo <= p && p <= run_hi && m_[p] == m_[run_hi])) {
        run_hi = p;
        run_lo = p;
        while (run_lo > first && m_[run_lo - 1] == m_[p]) --run_lo;
      }
      const std::uint64_t oldest = cur > lim_.max_record ? cur - lim_.max_record : 0;
      std::uint64_t s = std::max({run_lo, oldest, first});
      if (s == lim_.end_marker) ++s;
      if (s < cur && costs_.at(s) + RUN_RECORD == cost) {
        emit_reversed({s, cur, true});
        cost -= RUN_RECORD;
        cur = s;
        continue;
      }
      // A data record: the nearest start whose cost explains F here.
      std::uint64_t f = cost;  // F at boundary t, walking t down from cur
      std::uint64_t t = cur;
      const std::uint64_t lowest = std::max(oldest, first);
      bool found = false;
      while (t > lowest) {
        f -= costs_.step(t);
        --t;
        if (t != lim_.end_marker && f + DATA_HEADER + (cur - t) == cost) {
          found = true;
          break;
        }
      }
      if (!found) throw std::logic_error("ips_create: no record explains the cost");
      emit_reversed({t, cur, false});
      cost = f;
      cur = t;
    }
    std::reverse(out_->ips.begin() + std::ptrdiff_t(segment_bytes), out_->ips.end());
    return total;
  }

  // Appends the record's bytes in reverse order: the walk back finds the
  // records last first, and the segment's bytes are turned round at its end.
  void emit_reversed(const Record& r) {
    std::vector<std::uint8_t>& ips = out_->ips;
    std::uint64_t size = r.end - r.start;
    if (r.run) {
      ips.insert(ips.end(), {m_[r.start], std::uint8_t(size), std::uint8_t(size >> 8), 0, 0});
      ++out_->run_records;
    } else {
      ips.insert(ips.end(), m_.rend() - std::ptrdiff_t(r.end), m_.rend() - std::ptrdiff_t(r.start));
      ips.insert(ips.end(), {std::uint8_t(size), std::uint8_t(size >> 8)});
    }
    ips.insert(ips.end(), {std::uint8_t(r.start), std::uint8_t(r.start >> 8), std::uint8_t(r.start >> 16)});
    ++out_->records;
  }

  struct Start {
    std::uint64_t start = 0;
    std::int64_t value = 0;  // F[start] - start
  };

  Span o_, m_;
  std::uint64_t n_, size_;
  IpsLimits lim_;
  std::size_t mask_ = 0;
  std::vector<std::uint64_t> ring_;  // F at the last boundaries, by boundary & mask_
  std::vector<Start> queue_;         // data-record starts, F - start increasing
  std::uint64_t head_ = 0, tail_ = 0;
  SegmentCosts costs_;
  std::uint64_t segment_first_ = 0;
  std::uint64_t run_start_ = 0;    // first position of the run of equal modified bytes
  std::uint64_t last_taken_ = 0;   // the last position the pass went through
  CreatedIps* out_ = nullptr;
};

}  // namespace

CreatedIps create_ips(Span original, Span modified, const IpsLimits& limits) {
  if (modified.size() < original.size()) {
    throw IpsCreateError("the modified file (" + std::to_string(modified.size()) +
                         " bytes) is shorter than the original (" + std::to_string(original.size()) +
                         " bytes): an IPS patch applied by this patcher can only write bytes, never "
                         "shorten the file");
  }
  if (limits.max_record < 2 || limits.max_record > 65535) {
    throw std::invalid_argument("ips_create: max_record must lie in 2..65535");
  }
  return Creator(original, modified, limits).run();
}

}  // namespace patch
