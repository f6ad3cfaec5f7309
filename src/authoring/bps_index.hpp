// The hash tables the BPS matcher finds copies through: a window's hash maps
// to one position (the last one filed there), 32 bits a slot.
//
// A slot holds position / unit + 1 (0: empty), where the unit is a power of
// two chosen so that every position of the file fits; only multiples of the
// unit are filed. The table is allocated zero-filled and untouched, so slots
// never written cost no memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace authoring {

// Bytes hashed at each position. Shorter windows find shorter matches and
// meet more false candidates.
inline constexpr unsigned HASH_WINDOW = 16;

inline std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The hash of HASH_WINDOW bytes at p: two words, each multiplied and mixed
// so that every byte reaches the high bits the table's slot is taken from.
inline std::uint64_t window_hash(const std::uint8_t* p) {
  std::uint64_t h = load_u64(p) * 0x9E3779B97F4A7C15u ^ load_u64(p + 8);
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93u;
  return h ^ (h >> 29);
}

// Bytes hashed for the short matches found in the target alone (words and
// records repeated in new text), at positions with 8 bytes left to load.
inline constexpr unsigned SHORT_WINDOW = 6;

// The hash of SHORT_WINDOW bytes at p: shifting left drops the bytes past
// the window, multiplying carries the rest into the high bits.
inline std::uint64_t short_hash(const std::uint8_t* p) {
  return (load_u64(p) << (64 - 8 * SHORT_WINDOW)) * 0x9E3779B97F4A7C15u;
}

class PositionTable {
 public:
  static constexpr std::uint64_t NONE = ~std::uint64_t{0};

  // A table of `slots` slots (at least one) for positions below `limit`, in
  // units of at least `unit` (a power of two).
  PositionTable(std::uint64_t slots, std::uint64_t limit, std::uint64_t unit);

  std::uint64_t unit() const { return std::uint64_t{1} << shift_; }
  std::uint64_t slot_count() const { return slots_; }

  void file(std::uint64_t hash, std::uint64_t position) {
    slot_[slot_of(hash)] = static_cast<std::uint32_t>((position >> shift_) + 1);
  }
  // Files `position` first in the `ways` slots from `first`, moving the
  // others along (the last one falls out).
  void file_bucket(std::uint64_t first, unsigned ways, std::uint64_t position) {
    std::uint32_t* b = slot_.get() + first;
    for (unsigned i = ways - 1; i > 0; --i) b[i] = b[i - 1];
    b[0] = static_cast<std::uint32_t>((position >> shift_) + 1);
  }
  unsigned find_bucket(std::uint64_t first, unsigned ways, std::uint64_t* out) const {
    const std::uint32_t* b = slot_.get() + first;
    unsigned n = 0;
    for (; n < ways && b[n] != 0; ++n) out[n] = std::uint64_t(b[n] - 1) << shift_;
    return n;
  }
  // The position last filed under this hash's slot, or NONE.
  std::uint64_t find(std::uint64_t hash) const {
    std::uint32_t v = slot_[slot_of(hash)];
    return v == 0 ? NONE : std::uint64_t(v - 1) << shift_;
  }

 private:
  // The hash's high bits scaled to the slot count (no division, any count).
  std::uint64_t slot_of(std::uint64_t hash) const {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(hash) * slots_) >> 64);
  }

  struct Free {
    void operator()(std::uint32_t* p) const;
  };
  std::unique_ptr<std::uint32_t[], Free> slot_;
  std::uint64_t slots_;
  unsigned shift_ = 0;
};

// A table that keeps the last WAYS positions filed under each slot, newest
// first: for short windows, whose most recent occurrence is often not the
// one that matches furthest. Beside each position it keeps 8 more bits of
// its hash, so most positions that cannot match are passed over without
// reading the file there.
class RecentTable {
 public:
  static constexpr unsigned WAYS = 8;

  RecentTable(std::uint64_t buckets, std::uint64_t limit);

  void file(std::uint64_t hash, std::uint64_t position) {
    std::uint64_t first = bucket_of(hash) * WAYS;
    table_.file_bucket(first, WAYS, position);
    std::uint8_t* t = tag_.get() + first;
    std::memmove(t + 1, t, WAYS - 1);
    t[0] = tag_of(hash);
  }
  // Fills `out` with the positions filed under this hash's bucket whose tag
  // agrees, newest first; returns how many there are.
  unsigned find(std::uint64_t hash, std::uint64_t (&out)[WAYS]) const {
    std::uint64_t first = bucket_of(hash) * WAYS;
    std::uint64_t all[WAYS];
    unsigned n = table_.find_bucket(first, WAYS, all);
    const std::uint8_t* t = tag_.get() + first;
    const std::uint8_t tag = tag_of(hash);
    unsigned k = 0;
    for (unsigned i = 0; i < n; ++i)
      if (t[i] == tag) out[k++] = all[i];
    return k;
  }

 private:
  std::uint64_t bucket_of(std::uint64_t hash) const {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(hash) * buckets_) >> 64);
  }
  // Bits the bucket is not chosen by (the hash's high bits choose it).
  static std::uint8_t tag_of(std::uint64_t hash) { return static_cast<std::uint8_t>((hash * 0xD6E8FEB86659FD93u) >> 56); }

  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  PositionTable table_;
  std::uint64_t buckets_;
  std::unique_ptr<std::uint8_t[], Free> tag_;
};

}  // namespace authoring
