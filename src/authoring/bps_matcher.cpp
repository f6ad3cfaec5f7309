// The BPS matcher: one pass over the target, greedy with one step of lazy
// evaluation. At each target position it weighs a few candidate alignments,
// each extended forwards and backwards over the bytes not yet covered:
//
// - the same offset in the source (a source read, which needs no address);
// - the alignments of the last two source copies (after a changed byte or a
//   changed pointer the old alignment usually goes on);
// - the distance of the last target copy (runs and repeated records);
// - the source position last indexed under the window's hash;
// - the target position last filed under it (the target probed so far);
// - the last few target positions filed under the hash of a short window;
// - the places within a few hundred bytes of the last two source alignments
//   where the next 4 target bytes are (code moved by a few bytes).
//
// A candidate's worth is the bytes it covers less the bytes its action takes
// (with the cursor-relative offset), and it is taken when that saves at least
// MIN_GAIN. A short match is held back to see whether one starting a few
// positions later does better.
#include "authoring/bps_matcher.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "authoring/bps_index.hpp"
#include "patch/crc32.hpp"

namespace authoring {
namespace {

constexpr std::int64_t MIN_GAIN = 1;        // bytes a match must save to end a literal stretch
constexpr std::uint64_t LAZY_LIMIT = 128;   // matches this long are taken at once
constexpr std::uint64_t LAZY_STEPS = 2;     // how far ahead a shorter match looks for a better one
constexpr std::uint64_t SHORT_FILE_LIMIT = 64;  // matches up to this long have their positions filed
// Table sizes, each slot 4 bytes: half a byte per source byte, and a quarter
// per target byte for the target's 16-byte table.
constexpr std::uint64_t SOURCE_BYTES_PER_SLOT = 8;
constexpr std::uint64_t TARGET_BYTES_PER_SLOT = 16;
constexpr std::uint64_t SHORT_BYTES_PER_BUCKET = 16 * RecentTable::WAYS;
constexpr std::uint64_t SHORT_BUCKETS = 1u << 20;  // the short matches' table: recent positions are what pays
constexpr unsigned SKIP_SHIFT = 7;           // one more position skipped per 128 unmatched bytes
constexpr std::uint64_t SKIP_MAX = 3;       // at most every 4th position probed
// The search around the alignments of the last two source copies: bytes on
// each side, and at most how many places found there are weighed.
constexpr std::uint64_t NEAR_RADIUS = 256;
constexpr unsigned NEAR_MAX = 16;
// A candidate this long already found makes the short searches (near the
// source alignments, and the short table) pointless at this position.
constexpr std::uint64_t SHORT_SEARCH_LIMIT = 32;
constexpr std::uint64_t PROGRESS_STEP = 4u << 20;
constexpr std::uint64_t CRC_CHUNK = 1u << 20;  // the source's checksum is taken beside its indexing

// The number of equal bytes at a and b, at most `max`.
std::uint64_t forward_length(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t max) {
  std::uint64_t n = 0;
  for (; n + 8 <= max; n += 8) {
    std::uint64_t x = load_u64(a + n) ^ load_u64(b + n);
    if (x != 0) return n + static_cast<unsigned>(std::countr_zero(x)) / 8;
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

// The number of equal bytes just before a and b, at most `max`.
std::uint64_t backward_length(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t max) {
  std::uint64_t n = 0;
  for (; n + 8 <= max; n += 8) {
    std::uint64_t x = load_u64(a - n - 8) ^ load_u64(b - n - 8);
    if (x != 0) return n + static_cast<unsigned>(std::countl_zero(x)) / 8;
  }
  while (n < max && a[-1 - std::int64_t(n)] == b[-1 - std::int64_t(n)]) ++n;
  return n;
}

struct Match {
  BpsAction kind = BpsAction::target_read;  // target_read: no match
  std::uint64_t start = 0;                  // target offset of its first byte
  std::uint64_t from = 0;                   // source or target offset it copies from
  std::uint64_t length = 0;
  std::int64_t gain = 0;                    // bytes saved against writing them literally
};

class Matcher {
 public:
  Matcher(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target, BpsWriter& out,
          const BpsMatchSettings& settings, const BpsCreateProgress& progress)
      : src_(source.data()),
        tgt_(target.data()),
        source_size_(source.size()),
        target_size_(target.size()),
        step_(settings.source_step != 0 ? settings.source_step : default_source_step(source.size())),
        source_table_(source.size() / SOURCE_BYTES_PER_SLOT + 1, source.size(), step_),
        target_table_(target.size() / TARGET_BYTES_PER_SLOT + 1, target.size(), 1),
        short_table_(std::clamp<std::uint64_t>(target.size() / SHORT_BYTES_PER_BUCKET, 1024, SHORT_BUCKETS),
                     target.size()),
        out_(out),
        progress_(progress) {}

  BpsChecksums run() {
    index_source();
    match_target();
    report(source_size_ + target_size_);
    return sums_;
  }

 private:
  void index_source() {
    const std::uint64_t unit = source_table_.unit();
    for (std::uint64_t chunk = 0; chunk < source_size_; chunk += CRC_CHUNK) {
      std::uint64_t end = std::min(source_size_, chunk + CRC_CHUNK);
      sums_.source_crc = patch::crc32(sums_.source_crc, src_ + chunk, static_cast<std::size_t>(end - chunk));
      // Windows that start in this chunk, at multiples of the unit.
      std::uint64_t last = std::min(end, source_size_ >= HASH_WINDOW ? source_size_ - HASH_WINDOW + 1 : 0);
      for (std::uint64_t pos = chunk; pos < last; pos += unit) source_table_.file(window_hash(src_ + pos), pos);
      if (end >= next_report_) report(end);
    }
  }

  void match_target() {
    std::uint64_t p = 0;
    while (p < target_size_) {
      if (source_size_ + p >= next_report_) report(source_size_ + p);
      Match m = best_at(p);
      if (m.gain < MIN_GAIN) {
        // Deep in bytes nothing matches, probe less often: a match found
        // later is extended backwards over the positions skipped.
        p += 1 + std::min<std::uint64_t>((p - literal_start_) >> SKIP_SHIFT, SKIP_MAX);
        continue;
      }
      // Lazy evaluation: a short match gives way to one starting a position
      // or two later that saves more, repeated while a later one wins.
      for (bool moved = true; moved && m.length < LAZY_LIMIT;) {
        moved = false;
        for (std::uint64_t ahead = 1; ahead <= LAZY_STEPS && p + ahead < target_size_; ++ahead) {
          Match next = best_at(p + ahead);
          if (next.gain > m.gain + static_cast<std::int64_t>(ahead) - 1) {
            m = next;
            p += ahead;
            moved = true;
            break;
          }
        }
      }
      emit(m);
      p = m.start + m.length;
    }
    if (literal_start_ < target_size_)
      out_.target_read({tgt_ + literal_start_, static_cast<std::size_t>(target_size_ - literal_start_)});
  }

  // The best candidate at target offset p (gain 0 when there is none); files p
  // in the target's table.
  Match best_at(std::uint64_t p) {
    Match best;
    if (p < source_size_) consider(best, BpsAction::source_read, p, p);
    for (std::int64_t shift : source_shift_) {
      std::uint64_t q = p + static_cast<std::uint64_t>(shift);
      if (shift != 0 && q < source_size_) consider(best, BpsAction::source_copy, p, q);
    }
    if (target_distance_ != 0 && target_distance_ <= p) consider(best, BpsAction::target_copy, p, p - target_distance_);
    if (best.length < SHORT_SEARCH_LIMIT) near_source(best, p);
    if (target_size_ - p >= HASH_WINDOW) {
      std::uint64_t h = window_hash(tgt_ + p);
      std::uint64_t q = source_table_.find(h);
      if (q != PositionTable::NONE && q != p) consider(best, BpsAction::source_copy, p, q);
      q = target_table_.find(h);
      if (q != PositionTable::NONE && q < p) consider(best, BpsAction::target_copy, p, q);
      if (p >= next_to_file_ && (p & (target_table_.unit() - 1)) == 0) target_table_.file(h, p);
    }
    if (target_size_ - p >= 8) {
      std::uint64_t h = short_hash(tgt_ + p);
      std::uint64_t recent[RecentTable::WAYS];
      unsigned n = best.length < SHORT_SEARCH_LIMIT ? short_table_.find(h, recent) : 0;
      for (unsigned i = 0; i < n; ++i)
        if (recent[i] < p) consider(best, BpsAction::target_copy, p, recent[i]);
      if (p >= next_to_file_) short_table_.file(h, p);
    }
    next_to_file_ = std::max(next_to_file_, p + 1);
    return best;
  }

  // Short matches in the source near where the last source copies would go
  // on: code moved by a few bytes, an instruction inserted or dropped.
  void near_source(Match& best, std::uint64_t p) {
    if (target_size_ - p < 4 || source_size_ < 4) return;
    for (unsigned k = 0; k < 2; ++k) {
      if (k == 1 && source_shift_[1] == source_shift_[0]) break;
      // The aligned place itself was weighed already; the search is over
      // the source positions within NEAR_RADIUS of it that have 4 bytes left.
      std::uint64_t at = p + static_cast<std::uint64_t>(source_shift_[k]);
      if (at >= source_size_) continue;
      std::uint64_t lo = at > NEAR_RADIUS ? at - NEAR_RADIUS : 0;
      std::uint64_t hi = std::min(at + NEAR_RADIUS, source_size_ - 3);
      std::uint64_t hits[NEAR_MAX];
      unsigned n = find_near(tgt_ + p, lo, hi, hits);
      for (unsigned i = 0; i < n; ++i)
        if (hits[i] != at) consider(best, BpsAction::source_copy, p, hits[i]);
    }
  }

  // The source positions in [lo, hi) where the 4 bytes at `key` are, at most
  // NEAR_MAX of them, in order.
  unsigned find_near(const std::uint8_t* key, std::uint64_t lo, std::uint64_t hi, std::uint64_t (&out)[NEAR_MAX]) const {
    unsigned n = 0;
    std::uint64_t q = lo;
#if defined(__SSE2__)
    const __m128i b0 = _mm_set1_epi8(static_cast<char>(key[0])), b1 = _mm_set1_epi8(static_cast<char>(key[1]));
    const __m128i b2 = _mm_set1_epi8(static_cast<char>(key[2])), b3 = _mm_set1_epi8(static_cast<char>(key[3]));
    // Sixteen positions at a time while their 19 bytes are in the source.
    for (; q + 16 <= hi && q + 19 <= source_size_; q += 16) {
      const std::uint8_t* w = src_ + q;
      __m128i m = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), b0),
                        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 1)), b1)),
          _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2)), b2),
                        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 3)), b3)));
      for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m)); bits != 0; bits &= bits - 1) {
        out[n++] = q + static_cast<unsigned>(std::countr_zero(bits));
        if (n == NEAR_MAX) return n;
      }
    }
#endif
    std::uint32_t want;
    std::memcpy(&want, key, 4);
    for (; q < hi; ++q) {
      std::uint32_t v;
      std::memcpy(&v, src_ + q, 4);
      if (v == want) {
        out[n++] = q;
        if (n == NEAR_MAX) break;
      }
    }
    return n;
  }

  // Weighs target offset p aligned with `ref` in the source (or the target,
  // for a target copy).
  void consider(Match& best, BpsAction kind, std::uint64_t p, std::uint64_t ref) {
    const bool in_target = kind == BpsAction::target_copy;
    const std::uint8_t* base = in_target ? tgt_ : src_;
    std::uint64_t room = std::min(target_size_ - p, in_target ? target_size_ - ref : source_size_ - ref);
    std::uint64_t forward = forward_length(tgt_ + p, base + ref, room);
    if (forward == 0) return;
    std::uint64_t back = backward_length(tgt_ + p, base + ref, std::min(p - literal_start_, ref));
    Match m{kind, p - back, ref - back, forward + back, 0};
    std::int64_t cost = bps_action_size(m.length);
    if (kind == BpsAction::source_copy) cost += bps_number_size(patch::bps_relative_number(out_.source_cursor(), m.from));
    if (kind == BpsAction::target_copy) cost += bps_number_size(patch::bps_relative_number(out_.target_cursor(), m.from));
    m.gain = static_cast<std::int64_t>(m.length) - cost;
    if (m.gain > best.gain || (m.gain == best.gain && m.length > best.length)) best = m;
  }

  void emit(const Match& m) {
    if (m.start > literal_start_)
      out_.target_read({tgt_ + literal_start_, static_cast<std::size_t>(m.start - literal_start_)});
    switch (m.kind) {
      case BpsAction::source_read:
        out_.source_read(m.length);
        break;
      case BpsAction::source_copy: {
        out_.source_copy(m.from, m.length);
        std::int64_t shift = static_cast<std::int64_t>(m.from - m.start);
        if (shift != source_shift_[0]) {
          source_shift_[1] = source_shift_[0];
          source_shift_[0] = shift;
        }
        break;
      }
      case BpsAction::target_copy:
        out_.target_copy(m.from, m.length);
        target_distance_ = m.start - m.from;
        break;
      case BpsAction::target_read:
        break;
    }
    literal_start_ = m.start + m.length;
    // The positions a short match covers go into the short table too, so
    // the next repeat of a word finds its nearest occurrence.
    if (m.length <= SHORT_FILE_LIMIT) {
      std::uint64_t last = std::min(literal_start_, target_size_ >= 8 ? target_size_ - 7 : 0);
      for (std::uint64_t q = std::max(next_to_file_, m.start); q < last; ++q) short_table_.file(short_hash(tgt_ + q), q);
      next_to_file_ = std::max(next_to_file_, literal_start_);
    }
  }

  // Reports `done` and takes the target's checksum up to where matching is.
  void report(std::uint64_t done) {
    std::uint64_t target_done = done > source_size_ ? done - source_size_ : 0;
    if (target_done > target_crc_at_) {
      sums_.target_crc = patch::crc32(sums_.target_crc, tgt_ + target_crc_at_,
                                      static_cast<std::size_t>(target_done - target_crc_at_));
      target_crc_at_ = target_done;
    }
    next_report_ = done + PROGRESS_STEP;
    if (progress_ && !progress_(done, source_size_ + target_size_)) throw BpsCreateCancelled();
  }

  const std::uint8_t* src_;
  const std::uint8_t* tgt_;
  std::uint64_t source_size_;
  std::uint64_t target_size_;
  std::uint64_t step_;
  PositionTable source_table_;
  PositionTable target_table_;
  RecentTable short_table_;
  BpsWriter& out_;
  const BpsCreateProgress& progress_;

  std::uint64_t literal_start_ = 0;         // the first target byte no action makes yet
  std::int64_t source_shift_[2] = {0, 0};   // source offset less target offset of recent source copies
  std::uint64_t target_distance_ = 0;       // how far back the last target copy reached (0: none yet)
  std::uint64_t next_to_file_ = 0;          // positions below were filed when first probed
  std::uint64_t next_report_ = 0;
  std::uint64_t target_crc_at_ = 0;
  BpsChecksums sums_;
};

}  // namespace

std::uint64_t default_source_step(std::uint64_t) {
  // Twice as many positions as the table has slots: the last one filed
  // under a slot stays, and a match of 19 bytes or more has four positions
  // to be found at.
  return 4;
}

BpsChecksums match_pair(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
                        BpsWriter& out, const BpsMatchSettings& settings, const BpsCreateProgress& progress) {
  return Matcher(source, target, out, settings, progress).run();
}

}  // namespace authoring
