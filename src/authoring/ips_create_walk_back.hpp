// The walk back of patch creation: from the end of a segment down to its
// start, the records whose costs explain F, written straight into the patch.
#pragma once

#include <cstdint>
#include <vector>

#include "authoring/ips_create.hpp"
#include "authoring/ips_create_bases.hpp"
#include "authoring/ips_create_costs.hpp"
#include "authoring/ips_create_pair.hpp"

namespace authoring::creation {

class WalkBack {
 public:
  WalkBack(const FilePair& pair, CreatedIps& out) : pair_(pair), m_(pair.modified), lim_(pair.limits), out_(out) {}

  // Base b, closed at boundary i, gave F there its value: the only choice the
  // costs alone cannot tell, so it is kept.
  void note_close(std::uint64_t i, const Base& b);

  // Appends the records of the segment that ends at boundary `end` to the
  // patch, and forgets the segment's closed bases. Returns F at `end`.
  std::uint64_t finish_segment(std::uint64_t end, const SegmentCosts& costs);

 private:
  struct Record {
    std::uint64_t start, end;
    bool run;
    std::uint8_t value = 0;  // of a run
  };

  // Boundaries lo..hi whose F is the cost of the base of value v opened at s,
  // closed there, and less than any record of the top layer alone gives.
  struct BaseClose {
    std::uint64_t lo, hi, s;
    std::uint8_t v;
  };

  void emit_base(const BaseClose& c, std::uint64_t end, std::uint64_t cost, const SegmentCosts& costs);
  void emit_reversed(const Record& r);

  const FilePair& pair_;
  const Span m_;
  const IpsLimits lim_;
  CreatedIps& out_;
  std::vector<BaseClose> closes_;  // where closed bases gave F, this segment
  std::vector<std::uint64_t> inner_;
};

}  // namespace authoring::creation
