// The position tables' storage.
#include "authoring/bps_index.hpp"

#include <cstdlib>
#include <new>

namespace authoring {

PositionTable::PositionTable(std::uint64_t slots, std::uint64_t limit, std::uint64_t unit)
    : slots_(slots == 0 ? 1 : slots) {
  while ((std::uint64_t{1} << shift_) < unit) ++shift_;
  // Slot values run 1 .. (limit - 1) / unit + 1, which must stay below 2^32.
  while (limit > 0 && ((limit - 1) >> shift_) >= 0xFFFFFFFFu) ++shift_;
  // calloc hands out fresh zero pages for large blocks without touching them.
  void* p = std::calloc(static_cast<std::size_t>(slots_), sizeof(std::uint32_t));
  if (p == nullptr) throw std::bad_alloc();
  slot_.reset(static_cast<std::uint32_t*>(p));
}

RecentTable::RecentTable(std::uint64_t buckets, std::uint64_t limit)
    : table_(buckets * WAYS, limit, 1), buckets_(table_.slot_count() / WAYS) {
  void* p = std::calloc(static_cast<std::size_t>(table_.slot_count()), 1);
  if (p == nullptr) throw std::bad_alloc();
  tag_.reset(static_cast<std::uint8_t*>(p));
}

void RecentTable::Free::operator()(std::uint8_t* p) const { std::free(p); }

void PositionTable::Free::operator()(std::uint32_t* p) const { std::free(p); }

}  // namespace authoring
