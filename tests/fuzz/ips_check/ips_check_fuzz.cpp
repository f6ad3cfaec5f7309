// libFuzzer target: make-patcher's IPS validation on arbitrary bytes.
//
// check_ips must never read outside the bytes it is given (AddressSanitizer
// watches a buffer of exactly the input's size), and what it says must agree
// with a plain reading of the records as the patcher reads them: whether the
// end marker is reached, where the first defect's record begins, the counts
// of records, run-length records and bytes written, the offset of the end
// marker, the end of the written range, and every record the listing sees.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "authoring/ips_check.hpp"
#include "patch/ips_records.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "ips_check_fuzz: %s\n", what);
  std::abort();
}

struct Record {
  std::uint64_t at;       // where the record begins in the patch
  std::uint32_t offset;   // target offset
  std::uint32_t written;  // data size or run length
  bool run;
  std::uint64_t body;     // offset of the data bytes, or of the run value
};

struct Reading {
  bool reached_end = false;
  std::uint64_t end_marker = 0;
  std::uint64_t failing_record = 0;  // where the record that could not be read begins
  std::vector<Record> records;
};

Reading read_records(const std::uint8_t* p, std::size_t n) {
  Reading r;
  std::uint64_t at = 5;
  for (;;) {
    const std::uint64_t start = at;
    r.failing_record = start;
    if (n - at < 3) return r;
    const std::uint32_t offset = std::uint32_t(p[at]) << 16 | std::uint32_t(p[at + 1]) << 8 | p[at + 2];
    at += 3;
    if (offset == patch::IPS_END_MARKER) {
      r.reached_end = true;
      r.end_marker = start;
      return r;
    }
    if (n - at < 2) return r;
    const std::uint32_t size = std::uint32_t(p[at]) << 8 | p[at + 1];
    at += 2;
    if (size > 0) {
      if (n - at < size) return r;
      r.records.push_back({start, offset, size, false, at});
      at += size;
    } else {
      if (n - at < 3) return r;
      r.records.push_back({start, offset, std::uint32_t(p[at]) << 8 | p[at + 1], true, at + 2});
      at += 3;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that a read past its end is seen.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  const std::span<const std::uint8_t> patch_bytes(bytes.get(), size);

  std::vector<authoring::IpsRecordView> seen;
  const authoring::IpsSummary s = authoring::check_ips(patch_bytes, [&](const authoring::IpsRecordView& v) { seen.push_back(v); });

  const bool header = size >= 5 && std::memcmp(data, "PATCH", 5) == 0;
  if (!header) {
    if (s.ok() || s.defect->offset != 0) finding("a file without the header is not refused at offset 0");
    if (!seen.empty()) finding("records listed of a file without the header");
    return 0;
  }
  const Reading r = read_records(bytes.get(), size);
  // A record at 0x454F46 reads as the end marker; the records that go on
  // after it (up to a later end marker, before any check block of ours at the
  // very end) are lost to every reader, and that is a defect of its own.
  bool hidden_records = false;
  if (r.reached_end) {
    std::size_t tail_end = size;
    if (auto block = patch::trailing_check_block(patch_bytes.subspan(r.end_marker + 3))) tail_end -= patch::CHECK_BLOCK_SIZE;
    std::vector<std::uint8_t> rest(bytes.get(), bytes.get() + tail_end);
    rest[r.end_marker + 2] ^= 1;  // no longer "EOF": read on as a record there
    const Reading on = read_records(rest.data(), rest.size());
    hidden_records = on.reached_end && on.records.size() > r.records.size();
  }
  if (s.ok() != (r.reached_end && !hidden_records)) finding("ok() disagrees with reading the records to the end marker");
  if (hidden_records && s.defect->offset != r.end_marker) finding("the hidden records' defect is not at the end marker");
  if (!s.ok() && !hidden_records && s.defect->offset != r.failing_record) {
    finding("the defect is not at the record that cannot be read");
  }
  if (r.reached_end && s.end_marker != r.end_marker) finding("end marker offset");
  if (s.defect && s.defect->text.empty()) finding("a defect without words");
  if (seen.size() != r.records.size() || s.records != r.records.size()) finding("record count");

  std::uint64_t runs = 0, written = 0, target_end = 0;
  for (std::size_t i = 0; i < r.records.size(); ++i) {
    const Record& want = r.records[i];
    const authoring::IpsRecordView& got = seen[i];
    if (got.patch_offset != want.at || got.target_offset != want.offset || got.size != want.written ||
        got.run != want.run) {
      finding("a listed record differs from the record read");
    }
    const std::size_t span_size = want.run ? 1 : want.written;
    if (got.data.size() != span_size || got.data.data() != bytes.get() + want.body) finding("a record's bytes");
    runs += want.run;
    written += want.written;
    if (want.written > 0) target_end = std::max<std::uint64_t>(target_end, std::uint64_t{want.offset} + want.written);
  }
  if (s.run_records != runs) finding("run-length record count");
  if (s.bytes_written != written) finding("bytes written");
  if (s.target_end != target_end) finding("end of the written range");
  return 0;
}
