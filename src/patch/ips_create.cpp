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
// Records may also be laid on a run record written before them: a "base" run
// of value v over [s, e), then records inside [s, e) for the positions whose
// modified byte is not v. A long run broken by one odd byte then costs 8 + 6
// instead of 8 + 6 + 8.
//
// Claim: the patch is the smallest possible among patches in at most two
// layers: records that cover disjoint stretches of the target, where a run
// record may carry records that lie inside it and are written after it (those
// covering disjoint stretches among themselves). A third layer (a run on a
// run on a run) can save a few bytes more on staircase-like data such as
// 0^6 1^4 2^4 1^4 0^6 over other bytes; finding those is a search over nested
// intervals, cubic in the length of a stretch, and is not done.
//
// Top layer. F[i], the least cost of covering every needing position below
// boundary i, satisfies
//   F[i] = F[i-1]                                       if position i-1 needs nothing
//   F[i] = min( min over s of F[s] + 5 + (i - s),        data record [s, i)
//               F[s*] + 8,                               run record [s*, i)
//               min over bases of L(v, s)[i] )           base closed at i
// with s in [i - max_record, i), s != 0x454F46, and s* the earliest allowed
// start of the run of equal modified bytes that ends at i - 1. F never
// decreases (cut every record at i - 1), so the earliest run start is the best
// one, and the data minimum is a sliding-window minimum of F[s] - s kept in a
// monotone queue: O(1) amortised per position, and O(1) per stretch of equal
// bytes, which is skipped a machine word at a time.
//
// Bases. L(v, s)[i] is the least cost of F[s], a base of value v over [s, i)
// and records inside it for every position below i whose byte is not v: the
// same recurrence inside the base (a position showing v needs nothing), with
// every start at or after s. Since a base is at most `max_record` long, its
// inner records need no window, and its state is a few numbers: L, the least
// L[t] - t for inner data records, and the start and cost of an inner run of
// the current stretch of equal bytes. A base worth having can be shrunk until
// its first byte shows v and needs a record, so a base is opened there, with
// v that byte. Where that byte lies at 0x454F46 the base starts one byte
// earlier if that byte shows v too, and otherwise where the one record laid
// on it before 0x454F46 starts: one base for each start the top layer's data
// queue keeps, and for a run over the stretch before, one for each start
// that is the last at its value of F (a later start reaches further).
//
// A base is dropped when it reaches the record limit, when another patch does
// at least as well in each way it can go on (closed: a base of its value
// opened now; an inner data record going on: the same; an inner run going on:
// the same, or a run on top over that stretch with a base opened after it),
// or when a later base of the same value is no worse in every number. Open
// bases sleep while the bytes neither show their value nor form a stretch of
// four: their numbers then follow a closed form, so each position wakes only
// the bases of its own byte value. Over a stretch of equal bytes that needs
// nothing a base's numbers also follow a closed form.
//
// Memory. The choices are recovered by walking back over F, which is kept as
// 4-bit steps (F grows by at most 7 per position) with a full value every 64
// positions, and only for the current segment: the work splits wherever no
// record of an optimal patch can span a stretch of equal bytes (7 or more long
// and not one repeated value, or too long for any record, with no base open
// across it); splitting there keeps the optimum. Where a closed base gave F
// its value, the boundaries, base start and value are kept as one entry per
// stretch of such boundaries, and the base's inner records are recovered by
// running its recurrence again. The records go straight into the patch as
// they are found. Beyond the two files and the patch, memory stays below 5/8
// of a byte per position of the longest such segment (at most 10 MiB, since
// offsets end at 16 MiB), plus two windows of `max_record` entries, the open
// bases and the closed-base entries.
#include "patch/ips_create.hpp"

#include <algorithm>
#include <array>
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
  std::uint8_t value = 0;  // of a run
};

constexpr std::uint64_t NO_COST = UINT64_MAX / 4;
constexpr std::int64_t NO_START = INT64_MAX / 4;  // no inner data record can start

// A base run of value v opened at boundary s, at boundary `at` (every
// position in [s, at) stepped).
struct Base {
  std::uint8_t v = 0;
  std::uint64_t s = 0, at = 0;
  std::uint64_t cost = 0;         // L at `at`
  std::int64_t best = 0;          // least L[t] - t over inner data starts t in [s, at]
  std::uint64_t run_from = 0;     // start of an inner run of the stretch of equal bytes at at - 1
  std::uint64_t run_cost = 0;     // L at run_from
  std::uint64_t run_top = 0;      // F at run_from, NO_COST where not known
  bool run_ready = false;         // run_from is set and not past `at`
  bool covered = false;           // to be dropped: a later base covers it
};

// Boundaries lo..hi whose F is the cost of the base of value v opened at s,
// closed there, and less than any record of the top layer alone gives.
struct BaseClose {
  std::uint64_t lo, hi, s;
  std::uint8_t v;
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
          cross_gap(i, q);
          if (i > segment_first_ && active_.empty() && asleep_count_ == 0 && is_cut(i, q)) {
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
    active_.clear();
    for (std::uint8_t v : asleep_values_) {
      asleep_[v].clear();
      listed_[v] = false;
    }
    asleep_values_.clear();
    recent_.clear();
    asleep_count_ = 0;
    closes_.clear();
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
    const bool long_stretch = wake_for(p);
    open_bases(p);
    const std::uint64_t f = ring_[p & mask_];
    sift_active([&](Base& b) {
      if (p - b.s >= lim_.max_record) return true;  // at the record limit: cannot go on
      if (!long_stretch && b.v != m_[p]) {
        // Not shown here and no long stretch: asleep until its value or a
        // long stretch comes.
        put_to_sleep(b);
        return true;
      }
      step_base(b, f);
      return false;
    });
    const std::uint64_t i = p + 1;
    const std::uint64_t oldest = i > lim_.max_record ? i - lim_.max_record : 0;
    while (head_ != tail_ && queue_[head_ & mask_].start < oldest) ++head_;
    std::uint64_t best = UINT64_MAX;
    if (head_ != tail_) best = std::uint64_t(queue_[head_ & mask_].value + std::int64_t(i)) + DATA_HEADER;
    std::uint64_t s = std::max(run_start_, oldest);
    if (s == lim_.end_marker) ++s;
    if (s < i) best = std::min(best, ring_[s & mask_] + RUN_RECORD);
    // Bases asleep cannot beat the top layer here: an inner data record of
    // theirs costs no less than a data record from the same start on top.
    const Base* winner = nullptr;
    for (const Base& b : active_) {
      if (b.cost < best) {
        best = b.cost;
        winner = &b;
      }
    }
    if (winner) note_close(i, *winner);
    ring_[i & mask_] = best;
    costs_.push(best);
    offer_start(i, best);
    drop_bases(i, best, m_[p]);
  }

  // ---- Bases: runs that carry records laid on them ----
  //
  // Open bases are awake (stepped every position) or asleep. A base falls
  // asleep at a position that does not show its value, outside a stretch of
  // four or more equal bytes. While asleep its numbers move in a closed form:
  // every position needs an inner record, a run of at most three bytes is no
  // cheaper than data, so `best` stays and L = best + 5 + boundary. It wakes
  // at a position showing its value, at the fourth byte of a stretch, and at
  // a gap longer than the number asleep. In unrelated data each position then
  // wakes a few bases, whatever the number asleep.

  // Boundary p, whose position needs a record: bases opened here.
  void open_bases(std::uint64_t p) {
    const std::uint64_t em = lim_.end_marker;
    if (p != em) {
      open_base(m_[p], p, ring_[p & mask_]);
      return;
    }
    // A base cannot start at the end-marker offset. One whose first shown
    // byte lies there starts where the one record laid on it before that
    // byte starts: a data record from any start the top layer's queue keeps
    // (each is the cheapest for how far back it lies), or a run over the
    // stretch before. Such a base has no inner start before p to go on from.
    // Its length limit counts from its start, so a later start can matter.
    if (p == 0 || p - 1 < segment_first_) return;
    if (m_[p - 1] == m_[p]) {
      // The byte before shows the base's value too: the base starts there. If
      // that byte needs a record, the base was opened with it already.
      if (!needs(p - 1)) {
        open_base(m_[p], p - 1, ring_[(p - 1) & mask_]);
        step_base(active_.back(), ring_[(p - 1) & mask_]);
      }
      return;
    }
    const std::uint64_t oldest = p + 1 > lim_.max_record ? p + 1 - lim_.max_record : 0;
    for (std::uint64_t k = head_; k != tail_; ++k) {
      const Start& st = queue_[k & mask_];
      if (st.start < oldest || st.start < segment_first_) continue;
      open_laid_base(st.start, std::uint64_t(st.value + std::int64_t(p)) + DATA_HEADER + RUN_RECORD);
    }
    // Runs: a later start reaches further, an earlier one may cost less, so
    // each start that is the last one at its cost of F.
    std::uint64_t t = p - 1;
    while (t > oldest && t > segment_first_ && m_[t - 1] == m_[p - 1]) --t;
    for (; t < p; ++t) {
      if (t + 1 == p || ring_[(t + 1) & mask_] > ring_[t & mask_]) {
        open_laid_base(t, ring_[t & mask_] + RUN_RECORD + RUN_RECORD);
      }
    }
  }

  // A base from s whose one inner record ends at the current boundary, the
  // end-marker offset, costing `cost` in all.
  void open_laid_base(std::uint64_t s, std::uint64_t cost) {
    Base b;
    b.v = m_[lim_.end_marker];
    b.s = s;
    b.at = lim_.end_marker;
    b.cost = cost;
    b.best = NO_START;
    active_.push_back(b);
  }

  void open_base(std::uint8_t v, std::uint64_t s, std::uint64_t f) {
    Base b;
    b.v = v;
    b.s = b.at = s;
    b.cost = f + RUN_RECORD;
    b.best = std::int64_t(b.cost) - std::int64_t(s);
    active_.push_back(b);
  }

  // One position more under base b; f is F at b's boundary.
  void step_base(Base& b, std::uint64_t f) const {
    const std::uint64_t p = b.at, i = p + 1;
    const std::uint8_t w = m_[p];
    if (p == b.s || m_[p - 1] != w) {
      // A stretch of equal bytes begins: an inner run of it starts here.
      b.run_from = p;
      b.run_cost = b.cost;
      b.run_top = f;
      b.run_ready = p != lim_.end_marker;
    }
    std::uint64_t cost = w == b.v ? b.cost : NO_COST;
    cost = std::min(cost, std::uint64_t(b.best + std::int64_t(i)) + DATA_HEADER);
    if (b.run_ready) cost = std::min(cost, b.run_cost + RUN_RECORD);
    b.cost = cost;
    if (i != lim_.end_marker) b.best = std::min(b.best, std::int64_t(cost) - std::int64_t(i));
    if (!b.run_ready && b.run_from == p) {
      // The stretch began at the end-marker offset: its run starts one later.
      b.run_from = i;
      b.run_cost = cost;
      b.run_top = NO_COST;  // F there is not known yet
      b.run_ready = true;
    }
    b.at = i;
  }

  // Base b over positions b.at..e-1, which hold one byte value; F is f there.
  void advance_base(Base& b, std::uint64_t e, std::uint64_t f) const {
    const std::uint64_t em = lim_.end_marker;
    if (e - b.at < 2 || (em >= b.at && em <= e)) {
      while (b.at < e) step_base(b, f);
      return;
    }
    step_base(b, f);
    const std::uint64_t k = e - b.at;
    if (m_[b.at - 1] == b.v) {
      // The base shows through: L stays, later inner data starts get cheaper.
      b.best = std::min(b.best, std::int64_t(b.cost) - std::int64_t(e));
    } else {
      // Each position needs an inner record: the open data record grows by
      // one a position until the stretch's inner run is cheaper.
      const std::uint64_t run = b.run_cost + RUN_RECORD;
      const std::uint64_t open = std::uint64_t(b.best + std::int64_t(b.at));
      b.cost = std::min(open + k + DATA_HEADER, run);
      b.best = std::int64_t(std::min(open + k, run)) - std::int64_t(e);
    }
    b.at = e;
  }

  // An asleep base brought to boundary p: every position since it fell asleep
  // held another value, in stretches of at most three equal bytes.
  void catch_up(Base& b, std::uint64_t p) const {
    if (b.at == p) return;
    const std::uint64_t em = lim_.end_marker;
    if (em >= b.at && em <= p) {
      while (b.at < p) step_base(b, ring_[b.at & mask_]);
      return;
    }
    std::uint64_t p0 = p - 1;  // where the stretch holding position p - 1 starts, from b.at on
    while (p0 > b.at && m_[p0 - 1] == m_[p - 1]) --p0;
    if (p0 > b.at) {
      b.run_from = p0;
      b.run_cost = std::uint64_t(b.best) + DATA_HEADER + p0;
      b.run_top = ring_[p0 & mask_];
      b.run_ready = true;
    } else if (p0 == b.s || m_[p0 - 1] != m_[p0]) {
      b.run_from = p0;
      b.run_cost = b.cost;
      b.run_top = ring_[p0 & mask_];
      b.run_ready = true;
    }  // else the stretch began before the base fell asleep: its run stands
    b.cost = std::uint64_t(b.best) + DATA_HEADER + p;
    b.at = p;
  }

  // Keeps the awake bases for which `done` (which may step a base or put it
  // to sleep) says false.
  template <class Done>
  void sift_active(Done done) {
    for (std::size_t k = 0; k < active_.size();) {
      if (done(active_[k])) {
        active_[k] = active_.back();
        active_.pop_back();
      } else {
        ++k;
      }
    }
  }

  // A base falls asleep at boundary b.at. Where a stretch starts there and
  // L is already best + 5 + b.at or more, an inner run of the stretch can
  // only beat data from its ninth byte on, as for earlier sleepers: it goes
  // with them. Otherwise it is a recent sleeper until the next stretch starts.
  void put_to_sleep(const Base& b) {
    ++asleep_count_;
    const bool stretch_starts = b.at == b.s || m_[b.at] != m_[b.at - 1];
    if (stretch_starts && b.cost >= std::uint64_t(b.best) + DATA_HEADER + b.at) {
      settle(b);
    } else {
      recent_.push_back(b);
    }
  }

  void settle(const Base& b) {
    if (!listed_[b.v]) {
      listed_[b.v] = true;
      asleep_values_.push_back(b.v);
    }
    asleep_[b.v].push_back(b);
  }

  // Wakes what must wake before position p is stepped, and says whether p
  // lies in a stretch of four or more equal bytes. Recent sleepers (asleep
  // within the current stretch) may find an inner run of it cheaper than
  // data from its fourth byte on; earlier sleepers, whose run there would
  // start at L = best + 5 + stretch start, from its ninth byte on.
  bool wake_for(std::uint64_t p) {
    std::uint64_t len = 1;  // equal bytes ending at p, counted up to 9
    while (len < 9 && p >= len && m_[p - len] == m_[p]) ++len;
    if (len == 1) {
      for (const Base& b : recent_) settle(b);
      recent_.clear();
    } else if (len >= 4) {
      wake_recent(p);
    }
    if (len >= 9) {
      wake_all(p);
    } else {
      wake(m_[p], p);
    }
    return len >= 4;
  }

  void wake_recent(std::uint64_t p) { wake_list(recent_, p); }

  // A sleeper wakes at boundary p. One that has reached the record limit can
  // only close, which never beats the top layer while asleep: it is dropped.
  void rouse(Base& b, std::uint64_t p) {
    if (p - b.s >= lim_.max_record) return;
    catch_up(b, p);
    active_.push_back(b);
  }

  void wake_list(std::vector<Base>& sleepers, std::uint64_t p) {
    for (Base& b : sleepers) rouse(b, p);
    asleep_count_ -= sleepers.size();
    sleepers.clear();
  }

  // The bases of value v wake at boundary p.
  void wake(std::uint8_t v, std::uint64_t p) {
    wake_list(asleep_[v], p);
    for (std::size_t k = 0; k < recent_.size();) {
      if (recent_[k].v != v) {
        ++k;
        continue;
      }
      rouse(recent_[k], p);
      --asleep_count_;
      recent_[k] = recent_.back();
      recent_.pop_back();
    }
  }

  void wake_all(std::uint64_t p) {
    wake_recent(p);
    for (std::uint8_t v : asleep_values_) {
      wake(v, p);
      listed_[v] = false;
    }
    asleep_values_.clear();
  }

  // An inner run going on into the next position.
  bool run_goes_on(const Base& b) const {
    const std::uint64_t i = b.at;
    return i < size_ && i > b.s && b.run_ready && m_[i] == m_[i - 1];
  }

  // True when other patches do at least as well as base b in each way it can
  // go on: closed, an inner data record going on, an inner run going on. The
  // first is a base of b's value opened at b's boundary, after a top layer
  // costing f; for the run, also a run on top over the same stretch with a
  // base opened after it.
  bool outdone(const Base& b, std::uint64_t f) const {
    const std::uint64_t i = b.at;
    const std::uint64_t em = lim_.end_marker;
    if (i == em) return false;
    const std::uint64_t fresh = f + RUN_RECORD;
    if (b.cost < fresh || b.best + std::int64_t(i) < std::int64_t(fresh)) return false;
    if (!run_goes_on(b) || b.run_cost >= fresh) return true;
    const bool em_ahead = em >= i && em <= b.s + lim_.max_record;
    return !em_ahead && b.run_top != NO_COST && b.run_cost >= b.run_top + RUN_RECORD;
  }

  // Base y, opened no earlier than x, of the same value and at the same
  // boundary, is no worse than x in any way it can go on.
  bool covers(const Base& y, const Base& x) const {
    auto run = [&](const Base& b) { return run_goes_on(b) ? std::min(b.cost, b.run_cost) : b.cost; };
    return y.s >= x.s && y.cost <= x.cost && y.best <= x.best && run(y) <= run(x);
  }

  // After boundary i (F there f): the awake bases that cannot go on, are
  // outdone, or are covered by a later base of the value v just shown.
  void drop_bases(std::uint64_t i, std::uint64_t f, std::uint8_t v) {
    sift_active([&](const Base& b) { return i - b.s >= lim_.max_record || outdone(b, f); });
    // Bases of value v from the latest opened back: each is kept only if no
    // later one kept covers it.
    same_.clear();
    for (std::size_t k = 0; k < active_.size(); ++k) {
      if (active_[k].v == v) same_.push_back(k);
    }
    if (same_.size() < 2) return;
    std::sort(same_.begin(), same_.end(), [&](std::size_t x, std::size_t y) { return active_[x].s > active_[y].s; });
    std::size_t kept = 0;
    for (std::size_t k = 0; k < same_.size(); ++k) {
      Base& b = active_[same_[k]];
      b.covered = false;
      for (std::size_t j = 0; j < kept && !b.covered; ++j) b.covered = covers(active_[same_[j]], b);
      if (!b.covered) same_[kept++] = same_[k];
    }
    sift_active([](const Base& b) { return b.covered; });
  }

  // Positions i..q-1 need nothing and F stays f there: the open bases go on
  // over them. Closing one there never lowers F. Bases asleep wake as they
  // would at positions that need a record; once all are awake (at a long
  // stretch, or when the gap has been longer than the number asleep) each
  // goes on a stretch of equal bytes at a time, until it is outdone or
  // reaches the record limit.
  void cross_gap(std::uint64_t i, std::uint64_t q) {
    const std::uint64_t f = costs_.last_cost();
    for (std::uint64_t p = i; p < q; ++p) {
      if (asleep_count_ == 0 && active_.empty()) return;
      ring_[p & mask_] = f;  // bases waking here read F at the stretch starts
      bool long_stretch = false;
      if (asleep_count_ <= p - i) {
        wake_all(p);
      } else {
        long_stretch = wake_for(p);
      }
      if (asleep_count_ == 0) {
        cross_awake(q, f);
        return;
      }
      sift_active([&](Base& b) {
        if (!long_stretch && b.v != m_[p]) {
          put_to_sleep(b);
          return true;
        }
        if (p - b.s >= lim_.max_record) return true;
        step_base(b, f);
        return outdone(b, f);
      });
    }
  }

  // Every open base is awake: each goes on to boundary q.
  void cross_awake(std::uint64_t q, std::uint64_t f) {
    sift_active([&](Base& b) {
      if (q >= b.s + lim_.max_record) return true;
      while (b.at < q) {
        std::uint64_t e = b.at + 1;
        while (e < q && m_[e] == m_[b.at]) ++e;
        advance_base(b, e, f);
        if (outdone(b, f)) return true;
      }
      return false;
    });
  }

  void note_close(std::uint64_t i, const Base& b) {
    if (!closes_.empty() && closes_.back().hi + 1 == i && closes_.back().s == b.s && closes_.back().v == b.v) {
      closes_.back().hi = i;
    } else {
      closes_.push_back({i, i, b.s, b.v});
    }
  }

  // Appends, reversed, the base closed at `end` and the records laid on it:
  // its recurrence is run again and walked back.
  void emit_base(const BaseClose& c, std::uint64_t end, std::uint64_t cost) {
    Base b;
    b.v = c.v;
    b.s = b.at = c.s;
    b.cost = costs_.at(c.s) + RUN_RECORD;
    b.best = std::int64_t(b.cost) - std::int64_t(c.s);
    std::vector<std::uint64_t>& l = inner_;
    l.assign(1, b.cost);
    while (b.at < end) {
      step_base(b, 0);
      l.push_back(b.cost);
    }
    if (b.cost != cost) throw std::logic_error("ips_create: a base does not give the cost it gave");
    const std::uint64_t s = c.s, em = lim_.end_marker;
    auto at = [&](std::uint64_t j) { return l[j - s]; };
    std::uint64_t j = end;
    while (j > s) {
      const std::uint64_t q = j - 1;
      if (m_[q] == c.v && at(j) == at(q)) {
        j = q;
        continue;
      }
      std::uint64_t t = q;
      while (t > s && m_[t - 1] == m_[q]) --t;
      if (t == em) ++t;
      if (t <= q && at(t) + RUN_RECORD == at(j)) {
        emit_reversed({t, j, true, m_[q]});
        j = t;
        continue;
      }
      t = j;
      bool found = false;
      while (t > s) {
        --t;
        if (t != em && at(t) + DATA_HEADER + (j - t) == at(j)) {
          found = true;
          break;
        }
      }
      if (!found) throw std::logic_error("ips_create: no record inside a base explains its cost");
      emit_reversed({t, j, false});
      j = t;
    }
    emit_reversed({s, end, true, c.v});
  }

  // Recovers the records of the segment that ends at boundary `end` and
  // appends them to the patch. Returns F at `end`.
  std::uint64_t finish_segment(std::uint64_t end) {
    const std::uint64_t first = segment_first_;
    const std::uint64_t total = costs_.last_cost();
    const std::size_t segment_bytes = out_->ips.size();
    std::uint64_t cur = end, cost = total;
    std::uint64_t run_lo = UINT64_MAX, run_hi = 0;  // a run of equal bytes already measured
    std::size_t close_at = closes_.size();
    while (cur > first) {
      std::uint64_t p = cur - 1;
      if (!needs(p)) {
        cost -= costs_.step(cur);
        --cur;
        continue;
      }
      while (close_at > 0 && closes_[close_at - 1].lo > cur) --close_at;
      if (close_at > 0 && closes_[close_at - 1].hi >= cur) {
        const BaseClose c = closes_[close_at - 1];
        emit_base(c, cur, cost);
        cost = costs_.at(c.s);
        cur = c.s;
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
        emit_reversed({s, cur, true, m_[s]});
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
    closes_.clear();
    return total;
  }

  // Appends the record's bytes in reverse order: the walk back finds the
  // records last first, and the segment's bytes are turned round at its end.
  void emit_reversed(const Record& r) {
    std::vector<std::uint8_t>& ips = out_->ips;
    std::uint64_t size = r.end - r.start;
    if (r.run) {
      ips.insert(ips.end(), {r.value, std::uint8_t(size), std::uint8_t(size >> 8), 0, 0});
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
  std::vector<Base> active_;                 // open bases, awake
  std::array<std::vector<Base>, 256> asleep_;  // open bases asleep, by value
  std::size_t asleep_count_ = 0;
  std::vector<std::uint8_t> asleep_values_;    // values that may have bases asleep
  std::vector<Base> recent_;                   // asleep within the current stretch
  std::vector<std::size_t> same_;              // awake bases of one value, by index
  std::array<bool, 256> listed_{};             // in asleep_values_
  std::vector<BaseClose> closes_;  // where closed bases gave F, this segment
  std::vector<std::uint64_t> inner_;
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
