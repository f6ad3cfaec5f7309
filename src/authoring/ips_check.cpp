// Walks an IPS file the way walk_records reads it, and says where the patcher
// would fail. Every read is bounded by the span.
#include "authoring/ips_check.hpp"

#include <algorithm>
#include <cstdio>

#include "patch/ips_records.hpp"

namespace authoring {
namespace {

std::string hex(std::uint64_t v) {
  char buf[24];
  // For example, 255 gives "0xFF".
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// The IPS header compared by value, like the patcher's own header check.
bool starts_with_header(std::span<const std::uint8_t> p) {
  // The size is tested first, so a patch shorter than the five header bytes is never read past its
  // end.
  return p.size() >= 5 && p[0] == 0x50 && p[1] == 0x41 && p[2] == 0x54 && p[3] == 0x43 && p[4] == 0x48;
}

// True when the bytes after an end marker read as the rest of a record that
// started at 0x454F46 (its size, its data or run) and more records up to a
// later end marker: a writer put a record where readers see "EOF".
bool reads_as_more_records(std::span<const std::uint8_t> p, std::uint64_t at, std::uint64_t& records) {
  const std::uint64_t size = p.size();
  records = 0;
  // The first pass skips the offset, because the caller has already read the offset that matched
  // the end marker.
  bool first = true;
  for (;;) {
    if (!first) {
      if (size - at < 3) return false;
      std::uint32_t offset = std::uint32_t(p[at]) << 16 | std::uint32_t(p[at + 1]) << 8 | p[at + 2];
      at += 3;
      // The walk succeeds only on reaching a later end marker with at least one record behind it.
      // `records` counts the record at the marker's offset too. For example, that record plus one
      // more gives 2, and the message reports 1 record after it.
      if (offset == patch::IPS_END_MARKER) return records > 0;
    }
    first = false;
    if (size - at < 2) return false;
    std::uint32_t count = std::uint32_t(p[at]) << 8 | p[at + 1];
    at += 2;
    // A size of 0 marks a run: 2 bytes of length and 1 of value follow instead of data. Every
    // advance is checked against what remains, so `at` never passes `size` and `size - at` cannot
    // wrap.
    std::uint64_t body = count > 0 ? count : 3;
    if (size - at < body) return false;
    at += body;
    ++records;
  }
}

// What follows the end marker at `at`: our check block at the very end,
// records a writer put after an offset that reads as "EOF" (a defect), or
// bytes the patcher ignores (a warning).
void check_after_end_marker(std::span<const std::uint8_t> patch, std::uint64_t at, IpsSummary& s) {
  const std::uint64_t size = patch.size();
  std::uint64_t after = size - at;
  // A check block found at the very end is excluded from the bytes after the marker. It must not
  // be read as records or reported as ignored bytes.
  if (auto block = patch::trailing_check_block(patch.subspan(at))) {
    s.check_data = block;
    s.check_block_at = size - patch::CHECK_BLOCK_SIZE;
    after -= patch::CHECK_BLOCK_SIZE;
  }
  std::uint64_t lost = 0;
  // `first(at + after)` stops the record walk before any check block.
  if (after > 0 && reads_as_more_records(patch.first(at + after), at, lost)) {
    s.defect = IpsDefect{s.end_marker,
                         "a record at patch offset " + std::to_string(s.end_marker) + " (" + hex(s.end_marker) +
                             ") writes at target offset 0x454F46, which every IPS reader takes for the end marker "
                             "\"EOF\": it and the " + std::to_string(lost - 1) + " record" + (lost == 2 ? "" : "s") +
                             " after it would be lost. Make the patch from the original and the modified file "
                             "(make-patcher --original A --modified B), which never starts a record at that offset"};
    return;
  }
  if (after > 0) {
    std::string w = std::to_string(after) + " byte" + (after == 1 ? "" : "s") +
                    " after the end marker \"EOF\" (patch offset " + std::to_string(at) +
                    ") are ignored by the patcher";
    if (after == 3) w += "; they may be a truncation length, but the patcher never shortens the target";
    s.warnings.push_back(w);
  }
}

}  // namespace

IpsSummary check_ips(std::span<const std::uint8_t> patch, const std::function<void(const IpsRecordView&)>& each) {
  IpsSummary s;
  const std::uint64_t size = patch.size();
  // Sets the defect and returns the summary as it stands, so counts and warnings gathered before
  // the failure are kept. Records after the failure are never passed to `each`.
  auto fail = [&](std::uint64_t at, const std::string& what) {
    s.defect = IpsDefect{at, what + " at patch offset " + std::to_string(at) + " (" + hex(at) + ")"};
    return s;
  };
  if (!starts_with_header(patch)) {
    return fail(0, "not an IPS patch: it does not begin with \"PATCH\"");
  }
  std::uint64_t at = 5;
  for (;;) {
    const std::uint64_t record = at;
    if (size - at < 3) {
      // At most 2 bytes remain here. None left means the marker is missing.
      if (at == size) return fail(at, "missing end marker \"EOF\": the patch ends after " +
                                          std::to_string(s.records) + " records");
      // The tail counts as a cut marker when the first remaining byte matches the marker's first
      // byte and, if a second byte remains, that one matches the marker's second byte.
      bool cut_marker = patch[at] == 0x45 && (size - at < 2 || patch[at + 1] == 0x4F);
      if (cut_marker) return fail(record, "end marker \"EOF\" cut short");
      return fail(record, "truncated record: its 3-byte offset is cut short");
    }
    std::uint32_t offset = std::uint32_t(patch[at]) << 16 | std::uint32_t(patch[at + 1]) << 8 | patch[at + 2];
    at += 3;
    if (offset == patch::IPS_END_MARKER) {
      s.end_marker = record;
      break;
    }
    if (size - at < 2) return fail(record, "truncated record (target offset " + hex(offset) + "): its size is cut short");
    std::uint32_t count = std::uint32_t(patch[at]) << 8 | patch[at + 1];
    at += 2;
    // `written` is the data size for a plain record and the run length for a run record.
    std::uint64_t written = count;
    const std::uint64_t body = at;
    if (count > 0) {
      if (size - at < count) {
        return fail(record, "truncated record (target offset " + hex(offset) + "): it holds " +
                                std::to_string(count) + " data bytes but only " + std::to_string(size - at) +
                                " follow");
      }
      at += count;
    } else {
      if (size - at < 3) {
        return fail(record, "truncated run-length record (target offset " + hex(offset) +
                                "): its run length and value are cut short");
      }
      written = std::uint32_t(patch[at]) << 8 | patch[at + 1];
      at += 3;
      ++s.run_records;
      if (written == 0) {
        s.warnings.push_back("run-length record at patch offset " + std::to_string(record) + " (target offset " +
                             hex(offset) + ") has run length 0 and writes nothing");
      }
    }
    if (each) {
      bool run = count == 0;
      each(IpsRecordView{record, offset, std::uint32_t(written), run,
                         patch.subspan(run ? body + 2 : body, run ? 1 : count)});
    }
    ++s.records;
    s.bytes_written += written;
    // `target_end` keeps the furthest byte written: offset 0x100 with 16 bytes makes it at least
    // 0x110. A zero-length run moves it nowhere.
    if (written > 0 && offset + written > s.target_end) s.target_end = offset + written;
  }
  if (s.records == 0) s.warnings.push_back("the patch has no records: it changes nothing");
  check_after_end_marker(patch, at, s);
  return s;
}

AppliedIps check_and_apply(std::span<const std::uint8_t> ips, std::span<const std::uint8_t> original) {
  AppliedIps applied;
  std::vector<std::uint8_t>& out = applied.result;
  // The result starts as the original and only grows; nothing is ever cut from its end. Records
  // apply in patch order, so later ones overwrite earlier ones.
  out.assign(original.begin(), original.end());
  applied.summary = check_ips(ips, [&](const IpsRecordView& r) {
    // A zero-length record changes nothing and, for a run, would leave no place to fill.
    if (r.size == 0) return;
    const std::size_t end = std::size_t(r.target_offset) + r.size;
    // A record that reaches past the current end grows the result, and any gap before the record
    // is filled with zeros.
    if (out.size() < end) out.resize(end, 0);
    if (r.run) {
      std::fill(out.begin() + r.target_offset, out.begin() + end, r.data[0]);
    } else {
      std::copy(r.data.begin(), r.data.end(), out.begin() + r.target_offset);
    }
  });
  return applied;
}

std::vector<std::uint8_t> apply_ips(std::span<const std::uint8_t> original, std::span<const std::uint8_t> ips) {
  // The arguments come in the opposite order to check_and_apply. The summary is dropped, so a
  // defect shows only as records left unapplied.
  return check_and_apply(ips, original).result;
}

}  // namespace authoring
