// The bases of patch creation: run records written first, with records
// written over them wherever the modified byte differs from the run's value.
// The pool keeps every base still worth extending at the pass's boundary;
// bases whose numbers follow a closed form for a while are parked and brought
// up to date only when they can matter again.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "authoring/ips_create_costs.hpp"
#include "authoring/ips_create_pair.hpp"

namespace authoring::creation {

constexpr std::uint64_t NO_COST = UINT64_MAX / 4;
constexpr std::int64_t NO_START = INT64_MAX / 4;  // no inner data record can start

// A base run of value v opened at boundary s, brought to boundary `at` (every
// position in [s, at) stepped). Its cost L is that of F at s, the base, and
// the inner records for every position below `at` whose byte is not v.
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

// One position more under base b; f is F at b's boundary.
void step_base(Base& b, std::uint64_t f, Span modified, std::uint64_t end_marker);

class BasePool {
 public:
  BasePool(const FilePair& pair, TopLayer& top) : pair_(pair), m_(pair.modified), lim_(pair.limits), top_(top) {}

  // A segment starts at boundary `first`: no base is open.
  void reset(std::uint64_t first);
  bool empty() const { return active_.empty() && parked_count_ == 0; }

  // Position p needs a record: bases open at p, and every open base is
  // stepped over p, parked, or dropped at the record limit.
  void take(std::uint64_t p);
  // The first open base closing below `best` at the pass's boundary, if any.
  // Parked bases cannot: an inner data record of theirs costs no less than a
  // data record from the same start on top.
  const Base* cheaper_than(std::uint64_t best) const;
  // After boundary i, whose F is f and whose last byte is v: drops the bases
  // that cannot go on, are outdone, or are covered by a later base of v.
  void drop(std::uint64_t i, std::uint64_t f, std::uint8_t v);
  // Positions i..q-1 need nothing: the open bases go on over them.
  void cross_gap(std::uint64_t i, std::uint64_t q);

 private:
  void step(Base& b, std::uint64_t f) const { step_base(b, f, m_, lim_.end_marker); }
  void open_bases(std::uint64_t p);
  void open_base(std::uint8_t v, std::uint64_t s, std::uint64_t f);
  void open_base_before_marker(std::uint64_t s, std::uint64_t cost);
  void advance_base(Base& b, std::uint64_t e, std::uint64_t f) const;
  void catch_up(Base& b, std::uint64_t p) const;
  template <class Done>
  void sift_active(Done done);
  void park(const Base& b);
  void park_by_value(const Base& b);
  bool resume_for(std::uint64_t p);
  void resume_one(Base& b, std::uint64_t p);
  void resume_list(std::vector<Base>& parked, std::uint64_t p);
  void resume_value(std::uint8_t v, std::uint64_t p);
  void resume_all(std::uint64_t p);
  bool run_goes_on(const Base& b) const;
  bool outdone(const Base& b, std::uint64_t f) const;
  bool covers(const Base& y, const Base& x) const;
  void cross_unparked(std::uint64_t q, std::uint64_t f);

  const FilePair& pair_;
  const Span m_;
  const IpsLimits lim_;
  TopLayer& top_;
  std::uint64_t first_ = 0;                     // the segment's first boundary
  std::vector<Base> active_;                    // open bases, stepped every position
  std::array<std::vector<Base>, 256> parked_;   // open bases parked, by value
  std::size_t parked_count_ = 0;
  std::vector<std::uint8_t> parked_values_;     // values that may have bases parked
  std::array<bool, 256> listed_{};              // in parked_values_
  std::vector<Base> recent_;                    // parked within the current stretch
  std::vector<std::size_t> same_;               // active bases of one value, by index
};

}  // namespace authoring::creation
