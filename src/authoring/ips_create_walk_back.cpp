// The walk back: at each boundary, from the segment's end down, the record
// whose cost explains F there. F is read back from its compact steps; a base
// that gave F its value has its inner records recovered by running its
// recurrence again. The records are found last first and turned round at the
// segment's end.
#include "authoring/ips_create_walk_back.hpp"

#include <algorithm>
#include <stdexcept>

namespace authoring::creation {

void WalkBack::note_close(std::uint64_t i, const Base& b) {
  if (!closes_.empty() && closes_.back().hi + 1 == i && closes_.back().s == b.s && closes_.back().v == b.v) {
    closes_.back().hi = i;
  } else {
    closes_.push_back({i, i, b.s, b.v});
  }
}

// Appends, reversed, the base closed at `end` and the records on it.
void WalkBack::emit_base(const BaseClose& c, std::uint64_t end, std::uint64_t cost, const SegmentCosts& costs) {
  Base b;
  b.v = c.v;
  b.s = b.at = c.s;
  b.cost = costs.at(c.s) + RUN_RECORD;
  b.best = std::int64_t(b.cost) - std::int64_t(c.s);
  std::vector<std::uint64_t>& l = inner_;
  l.assign(1, b.cost);
  while (b.at < end) {
    step_base(b, 0, m_, lim_.end_marker);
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

std::uint64_t WalkBack::finish_segment(std::uint64_t end, const SegmentCosts& costs) {
  const std::uint64_t first = costs.first();
  const std::uint64_t total = costs.last_cost();
  const std::size_t segment_bytes = out_.ips.size();
  std::uint64_t cur = end, cost = total;
  std::uint64_t run_lo = UINT64_MAX, run_hi = 0;  // a run of equal bytes already measured
  std::size_t close_at = closes_.size();
  while (cur > first) {
    std::uint64_t p = cur - 1;
    if (!pair_.needs(p)) {
      cost -= costs.step(cur);
      --cur;
      continue;
    }
    while (close_at > 0 && closes_[close_at - 1].lo > cur) --close_at;
    if (close_at > 0 && closes_[close_at - 1].hi >= cur) {
      const BaseClose c = closes_[close_at - 1];
      emit_base(c, cur, cost, costs);
      cost = costs.at(c.s);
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
    if (s < cur && costs.at(s) + RUN_RECORD == cost) {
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
      f -= costs.step(t);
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
  std::reverse(out_.ips.begin() + std::ptrdiff_t(segment_bytes), out_.ips.end());
  closes_.clear();
  return total;
}

// Appends the record's bytes in reverse order: the walk back finds the
// records last first, and the segment's bytes are turned round at its end.
void WalkBack::emit_reversed(const Record& r) {
  std::vector<std::uint8_t>& ips = out_.ips;
  std::uint64_t size = r.end - r.start;
  if (r.run) {
    ips.insert(ips.end(), {r.value, std::uint8_t(size), std::uint8_t(size >> 8), 0, 0});
    ++out_.run_records;
  } else {
    ips.insert(ips.end(), m_.rend() - std::ptrdiff_t(r.end), m_.rend() - std::ptrdiff_t(r.start));
    ips.insert(ips.end(), {std::uint8_t(size), std::uint8_t(size >> 8)});
  }
  ips.insert(ips.end(), {std::uint8_t(r.start), std::uint8_t(r.start >> 8), std::uint8_t(r.start >> 16)});
  ++out_.records;
}

}  // namespace authoring::creation
