// The pool of bases: opening them, stepping them over the positions, parking
// the ones whose numbers follow a closed form, and dropping the ones another
// patch does as well as. The derivation is in docs/patch-creation.md.
#include "authoring/ips_create_bases.hpp"

#include <algorithm>

namespace authoring::creation {

void step_base(Base& b, std::uint64_t f, Span m, std::uint64_t end_marker) {
  const std::uint64_t p = b.at, i = p + 1;
  const std::uint8_t w = m[p];
  if (p == b.s || m[p - 1] != w) {
    // A stretch of equal bytes begins: an inner run of it starts here.
    b.run_from = p;
    b.run_cost = b.cost;
    b.run_top = f;
    b.run_ready = p != end_marker;
  }
  std::uint64_t cost = w == b.v ? b.cost : NO_COST;
  cost = std::min(cost, std::uint64_t(b.best + std::int64_t(i)) + DATA_HEADER);
  if (b.run_ready) cost = std::min(cost, b.run_cost + RUN_RECORD);
  b.cost = cost;
  if (i != end_marker) b.best = std::min(b.best, std::int64_t(cost) - std::int64_t(i));
  if (!b.run_ready && b.run_from == p) {
    // The stretch began at the end-marker offset: its run starts one later.
    b.run_from = i;
    b.run_cost = cost;
    b.run_top = NO_COST;  // F there is not known yet
    b.run_ready = true;
  }
  b.at = i;
}

void BasePool::reset(std::uint64_t first) {
  first_ = first;
  active_.clear();
  for (std::uint8_t v : parked_values_) {
    parked_[v].clear();
    listed_[v] = false;
  }
  parked_values_.clear();
  recent_.clear();
  parked_count_ = 0;
}

void BasePool::take(std::uint64_t p) {
  const bool long_stretch = resume_for(p);
  open_bases(p);
  const std::uint64_t f = top_.at(p);
  sift_active([&](Base& b) {
    if (p - b.s >= lim_.max_record) return true;  // at the record limit: cannot go on
    if (!long_stretch && b.v != m_[p]) {
      // Its value is not here and no long stretch: parked until its value or
      // a long stretch comes.
      park(b);
      return true;
    }
    step(b, f);
    return false;
  });
}

const Base* BasePool::cheaper_than(std::uint64_t best) const {
  const Base* winner = nullptr;
  for (const Base& b : active_) {
    if (b.cost < best) {
      best = b.cost;
      winner = &b;
    }
  }
  return winner;
}

// Boundary p, whose position needs a record: bases opened here. A base worth
// having can be shrunk until its first byte needs a record and holds its
// value, so it opens there, with that byte's value.
void BasePool::open_bases(std::uint64_t p) {
  const std::uint64_t em = lim_.end_marker;
  if (p != em) {
    open_base(m_[p], p, top_.at(p));
    return;
  }
  // A base cannot start at the end-marker offset. One whose first byte of its
  // value lies there starts where the one record on it before that byte
  // starts: a data record from any start the top layer keeps (each is the
  // cheapest for how far back it lies), or a run over the stretch before.
  // Such a base has no inner start before p to go on from. Its length limit
  // counts from its start, so a later start can matter.
  if (p == 0 || p - 1 < first_) return;
  if (m_[p - 1] == m_[p]) {
    // The byte before holds the base's value too: the base starts there. If
    // that byte needs a record, the base was opened with it already.
    if (!pair_.needs(p - 1)) {
      open_base(m_[p], p - 1, top_.at(p - 1));
      step(active_.back(), top_.at(p - 1));
    }
    return;
  }
  const std::uint64_t oldest = p + 1 > lim_.max_record ? p + 1 - lim_.max_record : 0;
  top_.for_each_start([&](const TopLayer::Start& st) {
    if (st.start < oldest || st.start < first_) return;
    open_base_before_marker(st.start, std::uint64_t(st.value + std::int64_t(p)) + DATA_HEADER + RUN_RECORD);
  });
  // Runs: a later start reaches further, an earlier one may cost less, so
  // each start that is the last one at its cost of F.
  std::uint64_t t = p - 1;
  while (t > oldest && t > first_ && m_[t - 1] == m_[p - 1]) --t;
  for (; t < p; ++t) {
    if (t + 1 == p || top_.at(t + 1) > top_.at(t)) {
      open_base_before_marker(t, top_.at(t) + RUN_RECORD + RUN_RECORD);
    }
  }
}

// A base from s whose one inner record ends at the current boundary, the
// end-marker offset, costing `cost` in all.
void BasePool::open_base_before_marker(std::uint64_t s, std::uint64_t cost) {
  Base b;
  b.v = m_[lim_.end_marker];
  b.s = s;
  b.at = lim_.end_marker;
  b.cost = cost;
  b.best = NO_START;
  active_.push_back(b);
}

void BasePool::open_base(std::uint8_t v, std::uint64_t s, std::uint64_t f) {
  Base b;
  b.v = v;
  b.s = b.at = s;
  b.cost = f + RUN_RECORD;
  b.best = std::int64_t(b.cost) - std::int64_t(s);
  active_.push_back(b);
}

// Base b over positions b.at..e-1, which hold one byte value; F is f there.
void BasePool::advance_base(Base& b, std::uint64_t e, std::uint64_t f) const {
  const std::uint64_t em = lim_.end_marker;
  if (e - b.at < 2 || (em >= b.at && em <= e)) {
    while (b.at < e) step(b, f);
    return;
  }
  step(b, f);
  const std::uint64_t k = e - b.at;
  if (m_[b.at - 1] == b.v) {
    // The stretch holds the base's value: L stays, later inner data starts
    // get cheaper.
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

// A parked base brought to boundary p: every position since it was parked
// held another value, in stretches of at most three equal bytes.
void BasePool::catch_up(Base& b, std::uint64_t p) const {
  if (b.at == p) return;
  const std::uint64_t em = lim_.end_marker;
  if (em >= b.at && em <= p) {
    while (b.at < p) step(b, top_.at(b.at));
    return;
  }
  std::uint64_t p0 = p - 1;  // where the stretch holding position p - 1 starts, from b.at on
  while (p0 > b.at && m_[p0 - 1] == m_[p - 1]) --p0;
  if (p0 > b.at) {
    b.run_from = p0;
    b.run_cost = std::uint64_t(b.best) + DATA_HEADER + p0;
    b.run_top = top_.at(p0);
    b.run_ready = true;
  } else if (p0 == b.s || m_[p0 - 1] != m_[p0]) {
    b.run_from = p0;
    b.run_cost = b.cost;
    b.run_top = top_.at(p0);
    b.run_ready = true;
  }  // else the stretch began before the base was parked: its run stands
  b.cost = std::uint64_t(b.best) + DATA_HEADER + p;
  b.at = p;
}

// Keeps the active bases for which `done` (which may step a base or park it)
// says false.
template <class Done>
void BasePool::sift_active(Done done) {
  for (std::size_t k = 0; k < active_.size();) {
    if (done(active_[k])) {
      active_[k] = active_.back();
      active_.pop_back();
    } else {
      ++k;
    }
  }
}

// Parking. A base is parked at a position that does not hold its value,
// outside a stretch of four or more equal bytes. While parked its numbers
// move in a closed form: every position needs an inner record, a run of at
// most three bytes is no cheaper than data, so `best` stays and
// L = best + 5 + boundary. It is resumed at a position holding its value, at
// the fourth byte of a stretch, and at a gap longer than the number parked.
// In unrelated data each position then resumes a few bases, whatever the
// number parked.
//
// Where a stretch starts at b.at and L is already best + 5 + b.at or more,
// an inner run of the stretch can only beat data from its ninth byte on, as
// for bases parked earlier: it goes with them. Otherwise it is recent until
// the next stretch starts.
void BasePool::park(const Base& b) {
  ++parked_count_;
  const bool stretch_starts = b.at == b.s || m_[b.at] != m_[b.at - 1];
  if (stretch_starts && b.cost >= std::uint64_t(b.best) + DATA_HEADER + b.at) {
    park_by_value(b);
  } else {
    recent_.push_back(b);
  }
}

void BasePool::park_by_value(const Base& b) {
  if (!listed_[b.v]) {
    listed_[b.v] = true;
    parked_values_.push_back(b.v);
  }
  parked_[b.v].push_back(b);
}

// Resumes what must be stepped at position p, and says whether p lies in a
// stretch of four or more equal bytes. Recent bases (parked within the
// current stretch) may find an inner run of it cheaper than data from its
// fourth byte on; bases parked earlier, whose run there would start at
// L = best + 5 + stretch start, from its ninth byte on.
bool BasePool::resume_for(std::uint64_t p) {
  std::uint64_t len = 1;  // equal bytes ending at p, counted up to 9
  while (len < 9 && p >= len && m_[p - len] == m_[p]) ++len;
  if (len == 1) {
    for (const Base& b : recent_) park_by_value(b);
    recent_.clear();
  } else if (len >= 4) {
    resume_list(recent_, p);
  }
  if (len >= 9) {
    resume_all(p);
  } else {
    resume_value(m_[p], p);
  }
  return len >= 4;
}

// A parked base resumes at boundary p. One that has reached the record limit
// can only close, which never beats the top layer while parked: it is dropped.
void BasePool::resume_one(Base& b, std::uint64_t p) {
  if (p - b.s >= lim_.max_record) return;
  catch_up(b, p);
  active_.push_back(b);
}

void BasePool::resume_list(std::vector<Base>& parked, std::uint64_t p) {
  for (Base& b : parked) resume_one(b, p);
  parked_count_ -= parked.size();
  parked.clear();
}

// The bases of value v resume at boundary p.
void BasePool::resume_value(std::uint8_t v, std::uint64_t p) {
  resume_list(parked_[v], p);
  for (std::size_t k = 0; k < recent_.size();) {
    if (recent_[k].v != v) {
      ++k;
      continue;
    }
    resume_one(recent_[k], p);
    --parked_count_;
    recent_[k] = recent_.back();
    recent_.pop_back();
  }
}

void BasePool::resume_all(std::uint64_t p) {
  resume_list(recent_, p);
  for (std::uint8_t v : parked_values_) {
    resume_value(v, p);
    listed_[v] = false;
  }
  parked_values_.clear();
}

// An inner run going on into the next position.
bool BasePool::run_goes_on(const Base& b) const {
  const std::uint64_t i = b.at;
  return i < m_.size() && i > b.s && b.run_ready && m_[i] == m_[i - 1];
}

// True when other patches do at least as well as base b in each way it can go
// on: closed, an inner data record going on, an inner run going on. The first
// is a base of b's value opened at b's boundary, after a top layer costing f;
// for the run, also a run on top over the same stretch with a base opened
// after it.
bool BasePool::outdone(const Base& b, std::uint64_t f) const {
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
bool BasePool::covers(const Base& y, const Base& x) const {
  auto run = [&](const Base& b) { return run_goes_on(b) ? std::min(b.cost, b.run_cost) : b.cost; };
  return y.s >= x.s && y.cost <= x.cost && y.best <= x.best && run(y) <= run(x);
}

void BasePool::drop(std::uint64_t i, std::uint64_t f, std::uint8_t v) {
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

// F stays at the top layer's last cost over the gap; closing a base there
// never lowers it. Parked bases resume as they would at positions that need
// a record; once none is parked (at a long stretch, or when the gap has been
// longer than the number parked) each goes on a stretch of equal bytes at a
// time, until it is outdone or reaches the record limit.
void BasePool::cross_gap(std::uint64_t i, std::uint64_t q) {
  const std::uint64_t f = top_.last();
  for (std::uint64_t p = i; p < q; ++p) {
    if (parked_count_ == 0 && active_.empty()) return;
    top_.set(p, f);  // bases resumed here read F at the stretch starts
    bool long_stretch = false;
    if (parked_count_ <= p - i) {
      resume_all(p);
    } else {
      long_stretch = resume_for(p);
    }
    if (parked_count_ == 0) {
      cross_unparked(q, f);
      return;
    }
    sift_active([&](Base& b) {
      if (!long_stretch && b.v != m_[p]) {
        park(b);
        return true;
      }
      if (p - b.s >= lim_.max_record) return true;
      step(b, f);
      return outdone(b, f);
    });
  }
}

// No base is parked: each goes on to boundary q.
void BasePool::cross_unparked(std::uint64_t q, std::uint64_t f) {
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

}  // namespace authoring::creation
