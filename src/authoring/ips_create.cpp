// Creating the smallest IPS patch in at most two layers by dynamic
// programming: one pass forward over the positions settles F, the least cost
// of covering every position below each boundary (ips_create_costs.hpp); the
// bases, runs with records written over them, go along in their own pool
// (ips_create_bases.hpp); at the end of each segment the walk back recovers
// the records (ips_create_walk_back.hpp). docs/patch-creation.md derives the
// method, says why its result is the least, and works one example through.
#include "authoring/ips_create.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "authoring/ips_create_bases.hpp"
#include "authoring/ips_create_costs.hpp"
#include "authoring/ips_create_pair.hpp"
#include "authoring/ips_create_walk_back.hpp"

namespace authoring {
namespace {

using creation::BasePool;
using creation::FilePair;
using creation::Span;
using creation::TopLayer;
using creation::WalkBack;

std::string offset_text(std::uint64_t v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llu (0x%llX)", static_cast<unsigned long long>(v),
                static_cast<unsigned long long>(v));
  return buf;
}

// The forward pass: position by position, F and the bases; a segment ends
// wherever no record of an optimal patch can span the positions between.
class Creator {
 public:
  Creator(Span original, Span modified, const IpsLimits& limits)
      : pair_{original, modified, limits},
        o_(original),
        m_(modified),
        n_(original.size()),
        size_(modified.size()),
        lim_(limits),
        top_(limits),
        bases_(pair_, top_),
        walk_(pair_, out_) {}

  CreatedIps run() {
    out_.ips = {0x50, 0x41, 0x54, 0x43, 0x48};
    std::uint64_t q = next_need(0);
    if (q < size_) {
      begin_segment(q > 0 ? q - 1 : 0, 0);
      std::uint64_t i = segment_first_;
      for (;;) {
        q = next_need(i);
        if (q == size_) break;
        if (q > i) {
          bases_.cross_gap(i, q);
          if (i > segment_first_ && bases_.empty() && is_cut(i, q)) {
            std::uint64_t cost = walk_.finish_segment(i, top_.segment());
            begin_segment(q - 1, cost);
            i = q - 1;
          }
          skip_gap(i, q);
          i = q;
        }
        take_needed(i);
        ++i;
      }
      walk_.finish_segment(i, top_.segment());
    } else {
      out_.warnings.push_back("the original and the modified file are identical: the patch has no records");
    }
    out_.ips.insert(out_.ips.end(), {0x45, 0x4F, 0x46});
    return std::move(out_);
  }

 private:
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
    top_.begin(first, cost);
    run_start_ = first;
    last_taken_ = UINT64_MAX;
    bases_.reset(first);
  }

  // Positions i..q-1 need nothing: F stays what it is at i.
  void skip_gap(std::uint64_t i, std::uint64_t q) {
    top_.hold(i, q);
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
    bases_.take(p);
    const std::uint64_t i = p + 1;
    std::uint64_t best = top_.cheapest(i, run_start_);
    if (const creation::Base* winner = bases_.cheaper_than(best)) {
      best = winner->cost;
      walk_.note_close(i, *winner);
    }
    top_.settle(i, best);
    bases_.drop(i, best, m_[p]);
  }

  const FilePair pair_;
  const Span o_, m_;
  const std::uint64_t n_, size_;
  const IpsLimits lim_;
  CreatedIps out_;
  TopLayer top_;
  BasePool bases_;
  WalkBack walk_;
  std::uint64_t segment_first_ = 0;
  std::uint64_t run_start_ = 0;   // first position of the run of equal modified bytes
  std::uint64_t last_taken_ = 0;  // the last position the pass went through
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

}  // namespace authoring
