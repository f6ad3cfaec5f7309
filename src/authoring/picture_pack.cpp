// The picture packer: see picture_pack.hpp.
#include "authoring/picture_pack.hpp"

#include <cstdlib>
#include <cstring>

namespace authoring {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the filter's guess for a byte from its neighbours: 0 guesses zero, 1 the byte to the left,
// 2 the byte of the row before, 3 their floored average, 4 whichever neighbour lies nearest to
// left + below - corner, ties going to left, then below; e.g. left 10, below 20, corner 15 gives p
// 15, distances 5, 5, 0, so corner.
int predicted(int filter, int left, int below, int corner) {
  switch (filter) {
    case 1: return left;
    case 2: return below;
    case 3: return (left + below) / 2;
    case 4: {
      const int p = left + below - corner;
      const int a = std::abs(p - left), b = std::abs(p - below), c = std::abs(p - corner);
      return a <= b && a <= c ? left : (b <= c ? below : corner);
    }
    default: return 0;
  }
}

// Each row as a filter byte and its differences, the filter the one whose
// differences (taken as signed) add up to the least.
Bytes filtered_rows(const patch::PictureBits& picture) {
  // Three bytes a pixel, so the left neighbour of byte x is x - 3, the same colour one pixel back;
  // stride also counts the row padding.
  const std::size_t row_bytes = 3 * std::size_t{picture.width};
  const std::size_t stride = picture.stride();
  Bytes rows;
  rows.reserve(picture.height * (row_bytes + 1));
  Bytes trial(row_bytes), best(row_bytes);
  for (std::size_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.bits.data() + y * stride;
    // The first row has no row before it, so its below and corner neighbours count as zero.
    const std::uint8_t* below = y > 0 ? row - stride : nullptr;
    std::uint64_t best_cost = ~std::uint64_t{0};
    int best_filter = 0;
    for (int filter = 0; filter <= 4; ++filter) {
      std::uint64_t cost = 0;
      for (std::size_t x = 0; x < row_bytes; ++x) {
        const int left = x >= 3 ? row[x - 3] : 0;
        const int under = below ? below[x] : 0;
        const int corner = below && x >= 3 ? below[x - 3] : 0;
        trial[x] = static_cast<std::uint8_t>(row[x] - predicted(filter, left, under, corner));
        // The difference is scored as a signed byte, so 0xFF costs 1, not 255.
        cost += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(trial[x])));
      }
      // Strict less keeps the lowest filter on a tie; the swap moves the winner into best and
      // leaves trial to be overwritten by the next filter.
      if (cost < best_cost) {
        best_cost = cost;
        best_filter = filter;
        best.swap(trial);
      }
    }
    rows.push_back(static_cast<std::uint8_t>(best_filter));
    rows.insert(rows.end(), best.begin(), best.end());
  }
  return rows;
}

// A count past a token's nibble of 15: bytes of 255, then the rest.
void put_more(Bytes& out, std::size_t n) {
  // Example: an overflow of 300 writes 255 then 45; exactly 255 writes 255 then 0.
  for (; n >= 255; n -= 255) out.push_back(255);
  out.push_back(static_cast<std::uint8_t>(n));
}

void put_sequence(Bytes& out, const std::uint8_t* literals, std::size_t count, std::size_t distance, std::size_t match) {
  // Token: literal count in the high nibble, match length less PACKED_MIN_MATCH in the low; 15 in
  // either means more bytes follow, and match 0 marks the closing literals with no distance.
  const std::size_t extra = match == 0 ? 0 : match - patch::PACKED_MIN_MATCH;
  out.push_back(static_cast<std::uint8_t>((count < 15 ? count : 15) << 4 | (extra < 15 ? extra : 15)));
  if (count >= 15) put_more(out, count - 15);
  out.insert(out.end(), literals, literals + count);
  if (match == 0) return;
  out.push_back(static_cast<std::uint8_t>(distance));
  out.push_back(static_cast<std::uint8_t>(distance >> 8));
  if (extra >= 15) put_more(out, extra - 15);
}

constexpr unsigned HASH_BITS = 16;
constexpr int CHAIN = 32;  // candidates tried at each place

// Multiplicative hash of four bytes; the top HASH_BITS bits index the head table.
std::uint32_t hash4(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - HASH_BITS);
}

// Greedy matching: at each place the longest match among the last CHAIN
// places with the same hash within reach, else a literal.
void pack_rows(const Bytes& in, Bytes& out) {
  const std::size_t n = in.size();
  // head holds the latest place for each hash and previous links each place to the one before it,
  // so chains run nearest first and end at -1.
  std::vector<std::int64_t> head(std::size_t{1} << HASH_BITS, -1);
  std::vector<std::int64_t> previous(n, -1);
  auto insert = [&](std::size_t at) {
    // Places in the last three bytes have no four bytes to hash and never join a chain.
    if (at + 4 > n) return;
    const std::uint32_t h = hash4(&in[at]);
    previous[at] = head[h];
    head[h] = static_cast<std::int64_t>(at);
  };
  std::size_t literal_start = 0, at = 0;
  while (at < n) {
    std::size_t best = 0, best_distance = 0;
    if (at + patch::PACKED_MIN_MATCH <= n) {
      std::int64_t candidate = head[hash4(&in[at])];
      for (int tries = 0; candidate >= 0 && tries < CHAIN; ++tries, candidate = previous[candidate]) {
        const std::size_t from = static_cast<std::size_t>(candidate);
        // Chains run nearest first, so the first candidate out of reach ends the search.
        if (at - from > patch::PACKED_MAX_DISTANCE) break;
        std::size_t length = 0;
        while (at + length < n && in[from + length] == in[at + length]) ++length;
        // Strict greater keeps the nearest of equally long matches.
        if (length > best) {
          best = length;
          best_distance = at - from;
        }
      }
    }
    // The place joins its chain only after its own search, so a match distance is always at least
    // 1.
    if (best < patch::PACKED_MIN_MATCH) {
      insert(at++);
      continue;
    }
    put_sequence(out, &in[literal_start], at - literal_start, best_distance, best);
    // Every place inside the match joins the chains, for later matches to reach.
    for (std::size_t k = 0; k < best; ++k) insert(at + k);
    at += best;
    literal_start = at;
  }
  if (literal_start < n) put_sequence(out, in.data() + literal_start, n - literal_start, 0, 0);
}

}  // namespace

std::vector<std::uint8_t> pack_picture(const patch::PictureBits& picture) {
  // Magic, then width and height, two bytes each, low byte first.
  Bytes out(std::begin(patch::PACKED_PICTURE_MAGIC), std::end(patch::PACKED_PICTURE_MAGIC));
  for (unsigned side : {picture.width, picture.height}) {
    out.push_back(static_cast<std::uint8_t>(side));
    out.push_back(static_cast<std::uint8_t>(side >> 8));
  }
  pack_rows(filtered_rows(picture), out);
  return out;
}

}  // namespace authoring
