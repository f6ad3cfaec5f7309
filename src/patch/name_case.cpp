// The code units' upper case, looked up in the generated table of rows.
#include "patch/name_case.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace patch {
namespace {

// Code units first, first + every, ... up to last upcase to unit + delta
// (modulo 0x10000).
struct CaseRow {
  std::uint16_t first;
  std::uint16_t last;
  std::uint16_t delta;
  std::uint16_t every;  // 1, or 2 for rows of alternating upper and lower case
};
static_assert(sizeof(CaseRow) == 8);

constexpr CaseRow CASE_ROWS[] = {
#include "patch/name_case_table.inc"
};

constexpr bool rows_sorted_apart() {
  for (std::size_t i = 0; i < std::size(CASE_ROWS); ++i) {
    const CaseRow& row = CASE_ROWS[i];
    if (row.first > row.last || (row.every != 1 && row.every != 2)) return false;
    if (i > 0 && CASE_ROWS[i - 1].last >= row.first) return false;
  }
  return true;
}
static_assert(rows_sorted_apart(), "name_case_table.inc: rows out of order or overlapping");

}  // namespace

char32_t name_upcase(char32_t c) {
  if (c >= 0x10000) return c;
  // The last row that begins at or before c.
  const CaseRow* row = std::upper_bound(std::begin(CASE_ROWS), std::end(CASE_ROWS), c,
                                        [](char32_t unit, const CaseRow& r) { return unit < r.first; });
  if (row == std::begin(CASE_ROWS)) return c;
  --row;
  if (c > row->last || (c - row->first) % row->every != 0) return c;
  return static_cast<std::uint16_t>(c + row->delta);
}

}  // namespace patch
