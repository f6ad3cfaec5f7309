// The top layer of patch creation: records side by side. F at boundary i is
// the least cost of covering every position below i that needs a record; the
// forward pass settles it one boundary at a time. Kept here: F over the
// current segment (compact, for the walk back), F over the last window of
// boundaries, and the data-record starts still worth extending.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "authoring/ips_create_pair.hpp"

namespace authoring::creation {

// F over the boundaries of one segment, as 4-bit steps (F grows by at most 7
// a position) with a full value every 64 boundaries.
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

class TopLayer {
 public:
  // A start of a data record still in reach, with F[start] - start: the
  // cheapest data record into boundary i is the least of these plus i + 5.
  struct Start {
    std::uint64_t start = 0;
    std::int64_t value = 0;
  };

  explicit TopLayer(const IpsLimits& limits) : lim_(limits) {
    std::size_t window = 1;
    while (window < std::size_t(lim_.max_record) + 2) window <<= 1;
    mask_ = window - 1;
    ring_.assign(window, 0);
    queue_.assign(window, {});
  }

  // A segment starts at boundary `first`, where F is `cost`.
  void begin(std::uint64_t first, std::uint64_t cost) {
    segment_.start(first, cost);
    head_ = tail_ = 0;
    ring_[first & mask_] = cost;
    offer_start(first, cost);
  }

  // F at a boundary at most a record's length behind the pass.
  std::uint64_t at(std::uint64_t boundary) const { return ring_[boundary & mask_]; }
  // F across positions that need nothing, written as bases crossing them read it.
  void set(std::uint64_t boundary, std::uint64_t cost) { ring_[boundary & mask_] = cost; }
  std::uint64_t last() const { return segment_.last_cost(); }
  const SegmentCosts& segment() const { return segment_; }

  // Positions i..q-1 need nothing: F stays what it is at i.
  void hold(std::uint64_t i, std::uint64_t q) {
    std::uint64_t cost = segment_.last_cost();
    std::uint64_t from = q - std::min<std::uint64_t>(q - i, mask_);
    for (std::uint64_t j = from + 1; j <= q; ++j) ring_[j & mask_] = cost;
    segment_.push_same(q - i);
    // Later boundaries dominate earlier ones here: the latest allowed start is
    // the only candidate worth keeping.
    std::uint64_t s = q != lim_.end_marker ? q : q - 1;
    if (s > i) offer_start(s, cost);
  }

  // The least cost at boundary i, whose position i - 1 needs a record, of a
  // data record or of a run record from run_start (where the stretch of equal
  // modified bytes ending at i - 1 begins), each after F where it starts.
  std::uint64_t cheapest(std::uint64_t i, std::uint64_t run_start) {
    const std::uint64_t oldest = i > lim_.max_record ? i - lim_.max_record : 0;
    while (head_ != tail_ && queue_[head_ & mask_].start < oldest) ++head_;
    std::uint64_t best = UINT64_MAX;
    if (head_ != tail_) best = std::uint64_t(queue_[head_ & mask_].value + std::int64_t(i)) + DATA_HEADER;
    // F never decreases, so the earliest allowed start of the run is the best.
    std::uint64_t s = std::max(run_start, oldest);
    if (s == lim_.end_marker) ++s;
    if (s < i) best = std::min(best, ring_[s & mask_] + RUN_RECORD);
    return best;
  }

  // F at boundary i is `cost`, final.
  void settle(std::uint64_t i, std::uint64_t cost) {
    ring_[i & mask_] = cost;
    segment_.push(cost);
    offer_start(i, cost);
  }

  // The kept data-record starts, cheapest first.
  template <class Visit>
  void for_each_start(Visit visit) const {
    for (std::uint64_t k = head_; k != tail_; ++k) visit(queue_[k & mask_]);
  }

 private:
  // Boundary s as the start of a future data record. The queue keeps F - start
  // increasing, so its head is the cheapest start within reach.
  void offer_start(std::uint64_t s, std::uint64_t cost) {
    if (s == lim_.end_marker) return;
    std::int64_t value = std::int64_t(cost) - std::int64_t(s);
    while (tail_ != head_ && queue_[(tail_ - 1) & mask_].value >= value) --tail_;
    queue_[tail_ & mask_] = {s, value};
    ++tail_;
  }

  IpsLimits lim_;
  std::size_t mask_ = 0;
  std::vector<std::uint64_t> ring_;  // F at the last boundaries, by boundary & mask_
  std::vector<Start> queue_;         // data-record starts, F - start increasing
  std::uint64_t head_ = 0, tail_ = 0;
  SegmentCosts segment_;
};

}  // namespace authoring::creation
