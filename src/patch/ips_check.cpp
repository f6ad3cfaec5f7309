// Walks an IPS file the way walk_records reads it, and says where the patcher
// would fail. Every read is bounded by the span.
#include "patch/ips_check.hpp"

#include <cstdio>

#include "patch/ips_records.hpp"

namespace patch {
namespace {

// Formats v as uppercase hex with a 0x prefix; 24 bytes hold the 18 characters of the largest
// 64-bit value plus the terminator.
std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// The IPS header compared by value, like the patcher's own header check.
bool starts_with_header(std::span<const std::uint8_t> p) {
  return p.size() >= 5 && p[0] == 0x50 && p[1] == 0x41 && p[2] == 0x54 && p[3] == 0x43 && p[4] == 0x48;
}

}  // namespace

// Reads records from offset 5 up to the end marker and calls each, when set, once per record. It
// returns at the first defect, and the counts and warnings then cover only the records read before
// it.
IpsSummary check_ips(std::span<const std::uint8_t> patch, const std::function<void(const IpsRecordView&)>& each) {
  IpsSummary s;
  const std::uint64_t size = patch.size();
  // Stores the defect in s and returns a copy of s, so every early return carries the totals
  // gathered up to the failing record.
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
    // size - at cannot underflow: the header check ensures size >= 5, and each advance of at is
    // checked against the bytes left first.
    if (size - at < 3) {
      if (at == size) return fail(at, "missing end marker \"EOF\": the patch ends after " +
                                          std::to_string(s.records) + " records");
      // Between one and two bytes remain: if they match the start of the end marker, a cut marker
      // is reported rather than a cut offset.
      bool cut_marker = patch[at] == 0x45 && (size - at < 2 || patch[at + 1] == 0x4F);
      if (cut_marker) return fail(record, "end marker \"EOF\" cut short");
      return fail(record, "truncated record: its 3-byte offset is cut short");
    }
    std::uint32_t offset = std::uint32_t(patch[at]) << 16 | std::uint32_t(patch[at + 1]) << 8 | patch[at + 2];
    at += 3;
    // The end marker is recognised by its offset value, so a record whose target offset equals it
    // is read as the end.
    if (offset == IPS_END_MARKER) {
      s.end_marker = record;
      break;
    }
    if (size - at < 2) return fail(record, "truncated record (target offset " + hex(offset) + "): its size is cut short");
    std::uint32_t count = std::uint32_t(patch[at]) << 8 | patch[at + 1];
    at += 2;
    std::uint64_t written = count;
    const std::uint64_t body = at;
    // A zero size marks a run-length record: a big-endian run length and one fill value follow.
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
      // For a run the span is the single fill byte at body + 2; for data it is the count bytes at
      // body.
      bool run = count == 0;
      each(IpsRecordView{record, offset, std::uint32_t(written), run,
                         patch.subspan(run ? body + 2 : body, run ? 1 : count)});
    }
    ++s.records;
    s.bytes_written += written;
    // Tracks the furthest byte written: offset 0x100 with 16 bytes gives 0x110. Zero-length runs
    // are skipped so they do not move it.
    if (written > 0 && offset + written > s.target_end) s.target_end = offset + written;
  }
  if (s.records == 0) s.warnings.push_back("the patch has no records: it changes nothing");
  // at now points just past the end marker, so this counts the trailing bytes.
  std::uint64_t after = size - at;
  if (after > 0) {
    std::string w = std::to_string(after) + " byte" + (after == 1 ? "" : "s") +
                    " after the end marker \"EOF\" (patch offset " + std::to_string(at) +
                    ") are ignored by the patcher";
    if (after == 3) w += "; they may be a truncation length, but the patcher never shortens the target";
    s.warnings.push_back(w);
  }
  return s;
}

}  // namespace patch
