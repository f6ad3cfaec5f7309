// Hand-made BPS patches for the reader's tests: actions written one by one
// (or as raw bytes, for defects no creator would write), the header and the
// patch's own CRC-32 filled in, and where each action begins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/bps_format.hpp"
#include "patch/crc32.hpp"

namespace bpstest {

using Bytes = std::vector<std::uint8_t>;
using patch::BpsAction;

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The encoding written out from the definition with a 128-bit value, so that
// it can also encode numbers that a 64-bit reader must refuse.
inline Bytes wide_number(unsigned __int128 v) {
  Bytes out;
  for (;;) {
    std::uint8_t x = v & 0x7F;
    v >>= 7;
    if (v == 0) {
      out.push_back(0x80 | x);
      return out;
    }
    out.push_back(x);
    v -= 1;
  }
}
inline const unsigned __int128 TWO_64 = static_cast<unsigned __int128>(1) << 64;

// Relative offsets: move a cursor forwards or backwards by `d`.
inline std::uint64_t fwd(std::uint64_t d) { return d << 1; }
inline std::uint64_t back(std::uint64_t d) { return d << 1 | 1; }

struct Action {
  BpsAction kind = BpsAction::source_read;
  std::uint64_t length = 0;
  std::uint64_t relative = 0;  // source and target copies
  Bytes data;                  // target reads
  Bytes raw;                   // when not empty: these bytes instead of an action
};

inline Action source_read(std::uint64_t n) { return {BpsAction::source_read, n, 0, {}, {}}; }
inline Action target_read(const Bytes& data) { return {BpsAction::target_read, data.size(), 0, data, {}}; }
inline Action target_read(const std::string& text) { return target_read(bytes(text)); }
inline Action source_copy(std::uint64_t n, std::uint64_t relative) { return {BpsAction::source_copy, n, relative, {}, {}}; }
inline Action target_copy(std::uint64_t n, std::uint64_t relative) { return {BpsAction::target_copy, n, relative, {}, {}}; }
inline Action raw(const Bytes& b) { return {BpsAction::source_read, 0, 0, {}, b}; }

struct PatchPlan {
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  std::string metadata;
  std::vector<Action> actions;
  std::uint32_t source_crc = 0;
  std::uint32_t target_crc = 0;
};

struct Encoded {
  Bytes bytes;
  std::vector<std::uint64_t> action_at;  // where each action begins
  std::uint64_t actions_end = 0;         // where the footer begins
};

inline void append_le32(Bytes& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

inline Encoded encode(const PatchPlan& plan) {
  Encoded e;
  Bytes& b = e.bytes;
  b.assign(std::begin(patch::BPS_MAGIC), std::end(patch::BPS_MAGIC));
  patch::append_bps_number(b, plan.source_size);
  patch::append_bps_number(b, plan.target_size);
  patch::append_bps_number(b, plan.metadata.size());
  b.insert(b.end(), plan.metadata.begin(), plan.metadata.end());
  for (const Action& a : plan.actions) {
    e.action_at.push_back(b.size());
    if (!a.raw.empty()) {
      b.insert(b.end(), a.raw.begin(), a.raw.end());
      continue;
    }
    patch::append_bps_number(b, patch::bps_action_number(a.kind, a.length));
    if (a.kind == BpsAction::target_read) b.insert(b.end(), a.data.begin(), a.data.end());
    if (a.kind == BpsAction::source_copy || a.kind == BpsAction::target_copy) patch::append_bps_number(b, a.relative);
  }
  e.actions_end = b.size();
  append_le32(b, plan.source_crc);
  append_le32(b, plan.target_crc);
  append_le32(b, patch::crc32(0, b.data(), b.size()));
  return e;
}

// A patch from `source` to `target` with the CRC-32s filled in.
inline Encoded patch_for(const Bytes& source, const Bytes& target, std::vector<Action> actions,
                         std::string metadata = {}) {
  PatchPlan plan;
  plan.source_size = source.size();
  plan.target_size = target.size();
  plan.metadata = std::move(metadata);
  plan.actions = std::move(actions);
  plan.source_crc = patch::crc32(0, source.data(), source.size());
  plan.target_crc = patch::crc32(0, target.data(), target.size());
  return encode(plan);
}

// The patch's own CRC-32 recomputed after its bytes were changed.
inline void reseal(Bytes& patch) {
  const std::size_t covered = patch.size() - 4;
  std::uint32_t crc = patch::crc32(0, patch.data(), covered);
  for (int k = 0; k < 4; ++k) patch[covered + k] = static_cast<std::uint8_t>(crc >> (8 * k));
}

}  // namespace bpstest
