// The least patch sizes, found by trying every record on small files: with
// records side by side, in two layers (records laid on one run), and over
// every sequence of records in any order. Shared by the authoring tests and
// the patch-creation fuzz target; no test framework here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "authoring/ips_create.hpp"

namespace authoring_test {

using Bytes = std::vector<unsigned char>;

inline bool needs(const Bytes& o, const Bytes& m, std::size_t p) { return p >= o.size() || o[p] != m[p]; }

// The least patch size over every choice of disjoint records, found by trying
// every start for every end (quadratic: small files only).
inline std::uint64_t least_patch_size(const Bytes& o, const Bytes& m, const authoring::IpsLimits& lim) {
  const std::uint64_t INF = std::numeric_limits<std::uint64_t>::max() / 2;
  std::vector<std::uint64_t> f(m.size() + 1, INF);
  f[0] = 0;
  for (std::size_t i = 1; i <= m.size(); ++i) {
    if (!needs(o, m, i - 1)) f[i] = f[i - 1];
    bool one_value = true;
    for (std::size_t s = i; s-- > 0 && i - s <= lim.max_record;) {
      one_value = one_value && m[s] == m[i - 1];
      if (s == lim.end_marker || f[s] >= INF) continue;
      f[i] = std::min(f[i], f[s] + 5 + (i - s));
      if (one_value) f[i] = std::min(f[i], f[s] + 8);
    }
  }
  return f[m.size()] + 8;
}

// The least patch size in two layers: disjoint records, where a run record
// may carry disjoint records inside it, written after it. For every base start
// and value the inner records are chosen by the same quadratic search.
inline std::uint64_t least_layered_patch_size(const Bytes& o, const Bytes& m, const authoring::IpsLimits& lim) {
  const std::uint64_t INF = std::numeric_limits<std::uint64_t>::max() / 4;
  const std::size_t n = m.size();
  // base[s][i - s]: the least cost of a base run over [s, i) and what lies on it
  std::vector<std::vector<std::uint64_t>> base(n);
  for (std::size_t s = 0; s < n; ++s) {
    if (s == lim.end_marker) continue;
    const std::size_t longest = std::min<std::size_t>(lim.max_record, n - s);
    base[s].assign(longest + 1, INF);
    for (int v = 0; v < 256; ++v) {
      if (std::find(m.begin() + s, m.begin() + s + longest, v) == m.begin() + s + longest) continue;
      std::vector<std::uint64_t> g(longest + 1, INF);
      g[0] = 0;
      for (std::size_t j = s + 1; j <= s + longest; ++j) {
        std::uint64_t& gj = g[j - s];
        if (m[j - 1] == v) gj = g[j - 1 - s];
        bool one = true;  // m[t, j) is one value
        for (std::size_t t = j; t-- > s;) {
          one = one && m[t] == m[j - 1];
          if (t == lim.end_marker) continue;
          gj = std::min(gj, g[t - s] + 5 + (j - t));
          if (one) gj = std::min(gj, g[t - s] + 8);
        }
        base[s][j - s] = std::min(base[s][j - s], 8 + gj);
      }
    }
  }
  std::vector<std::uint64_t> f(n + 1, INF);
  f[0] = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (!needs(o, m, i - 1)) f[i] = f[i - 1];
    bool one = true;
    for (std::size_t s = i; s-- > 0 && i - s <= lim.max_record;) {
      one = one && m[s] == m[i - 1];
      if (s == lim.end_marker) continue;
      f[i] = std::min(f[i], f[s] + 5 + (i - s));
      if (one) f[i] = std::min(f[i], f[s] + 8);
      f[i] = std::min(f[i], f[s] + base[s][i - s]);
    }
  }
  return f[n] + 8;
}

// The least patch size over every sequence of records, in any order and
// overlapping in any way: a shortest path over the target's contents, for
// files of a few bytes and values. Data records write the modified bytes (any
// other bytes would have to be overwritten again); runs write any value of
// the modified file.
inline std::uint64_t least_patch_size_any_order(const Bytes& o, const Bytes& m, const authoring::IpsLimits& lim) {
  const std::size_t n = m.size();
  std::vector<int> values(m.begin(), m.end());
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  const int unwritten = 256;  // a byte past the original's end not yet written
  auto key = [](const std::vector<int>& b) {
    std::string k;
    for (int x : b) k.push_back(static_cast<char>(x == 256 ? 0 : x + 1));
    return k;
  };
  std::vector<int> first(n), goal(m.begin(), m.end());
  for (std::size_t p = 0; p < n; ++p) first[p] = p < o.size() ? o[p] : unwritten;
  const std::string goal_key = key(goal);
  std::map<std::string, std::uint64_t> dist;
  using Entry = std::pair<std::uint64_t, std::vector<int>>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  dist[key(first)] = 0;
  queue.push({0, first});
  while (!queue.empty()) {
    auto [d, b] = queue.top();
    queue.pop();
    const std::string k = key(b);
    if (dist[k] < d) continue;
    if (k == goal_key) return d + 8;
    auto reach = [&](const std::vector<int>& next, std::uint64_t cost) {
      auto [it, fresh] = dist.try_emplace(key(next), cost);
      if (fresh || cost < it->second) {
        it->second = cost;
        queue.push({cost, next});
      }
    };
    for (std::size_t s = 0; s < n; ++s) {
      if (s == lim.end_marker) continue;
      for (std::size_t e = s + 1; e <= n && e - s <= lim.max_record; ++e) {
        std::vector<int> next = b;
        std::copy(m.begin() + s, m.begin() + e, next.begin() + s);
        reach(next, d + 5 + (e - s));
        for (int v : values) {
          std::fill(next.begin() + s, next.begin() + e, v);
          reach(next, d + 8);
        }
      }
    }
  }
  return std::numeric_limits<std::uint64_t>::max();
}

}  // namespace authoring_test
