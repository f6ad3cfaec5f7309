// libFuzzer target: the folder payload's reader.
//
// The first byte chooses how the rest becomes a payload:
//   0xF0  the rest is a payload whose size field and CRC-32 the target fills
//         in, so that the fuzzer gets past the payload's own check;
//   0xF1  the rest describes the anchor and entries, which the payload
//         writer lays out (the paths sorted unless the flags byte's bit 0 is
//         set):
//           flags, anchor size, anchor, then per entry: action (low two
//           bits), path size, path, before size, before bytes, after size,
//           after bytes
//         a changed file gets a real BPS patch, so payloads reach the checks
//         of paths, names and data; paths are fuzzed bytes, which a
//         dictionary-free fuzzer soon turns into "..", ':' and '\\'.
//   else  the input is the payload as it is.
// The payload is held in a buffer of exactly its size, so AddressSanitizer
// sees any read outside it. For every payload read without a defect:
//   - laid out again from its entries, it is the same bytes (one layout);
//   - each path and the anchor, joined to a folder and normalised by std::filesystem, stays
//     below the folder and is unchanged by the normalising; it holds no ':'
//     or '\\' and no control character;
//   - no two paths name one file on Windows, and none is another's folder;
//   - the anchor is no file the patch adds or removes, and no folder of one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "authoring/bps_create.hpp"
#include "authoring/folder_payload_writer.hpp"
#include "patch/crc32.hpp"
#include "patch/folder_payload.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "folder_payload_fuzz: %s\n", what.c_str());
  std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  Bytes bytes(std::size_t n) {
    n = std::min(n, size_ - at_);
    Bytes out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

patch::FileCheck check_of(const Bytes& b) { return {b.size(), patch::crc32(0, b.data(), b.size())}; }

Bytes from_entries(Input in) {
  const std::uint8_t flags = in.byte();
  const Bytes anchor_bytes = in.bytes(in.byte());
  const std::string anchor(anchor_bytes.begin(), anchor_bytes.end());
  std::vector<authoring::FolderPayloadEntry> entries;
  while (in.more() && entries.size() < 64) {
    authoring::FolderPayloadEntry e;
    e.entry.action = static_cast<patch::FolderAction>(in.byte() & 3);
    const Bytes path = in.bytes(in.byte());
    e.entry.path.assign(path.begin(), path.end());
    const Bytes before = in.bytes(in.byte());
    const Bytes after = in.bytes(in.byte());
    switch (e.entry.action) {
      case patch::FolderAction::change:
        e.entry.before = check_of(before);
        e.entry.after = check_of(after);
        e.data = authoring::create_bps(before, after);
        break;
      case patch::FolderAction::add:
        e.entry.after = check_of(after);
        e.data = after;
        break;
      case patch::FolderAction::remove:
        e.entry.before = check_of(before);
        break;
      default:  // action 0, which the reader refuses
        e.data = after;
        break;
    }
    entries.push_back(std::move(e));
  }
  if (!(flags & 1)) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.entry.path < b.entry.path; });
  }
  return authoring::encode_folder_payload(std::move(entries), anchor);
}

Bytes filled_in(const std::uint8_t* data, std::size_t size) {
  Bytes payload(data, data + size);
  if (payload.size() < patch::FOLDER_HEADER_SIZE + patch::FOLDER_CRC_SIZE) return payload;
  for (int k = 0; k < 8; ++k) payload[patch::folder_field::PAYLOAD_SIZE + k] = static_cast<std::uint8_t>(size >> (8 * k));
  const std::uint32_t crc = patch::crc32(0, payload.data(), size - 4);
  for (int k = 0; k < 4; ++k) payload[size - 4 + k] = static_cast<std::uint8_t>(crc >> (8 * k));
  return payload;
}

// The path read independently: below the folder, and already in normal form.
void check_path(const std::string& path) {
  namespace fs = std::filesystem;
  for (unsigned char c : path) {
    if (c < 0x20 || c == ':' || c == '\\') finding("a path with a forbidden character passed: " + path);
  }
  const fs::path root("/folder");
  const fs::path joined = (root / fs::path(path)).lexically_normal();
  if (joined != root / fs::path(path)) finding("a path that normalising changes passed: " + path);
  if (joined.lexically_relative(root).empty() || *joined.lexically_relative(root).begin() == "..") {
    finding("a path out of the folder passed: " + path);
  }
}

void check_accepted(const Bytes& payload, const std::vector<patch::FolderEntry>& entries, const std::string& anchor) {
  std::vector<authoring::FolderPayloadEntry> again;
  std::set<std::string> keys;
  check_path(anchor);
  const std::string anchor_key = patch::folder_case_key(anchor);
  for (const patch::FolderEntry& e : entries) {
    const std::string key = patch::folder_case_key(e.path);
    if (key == anchor_key && e.action != patch::FolderAction::change) finding("the anchor is added or removed: " + anchor);
    if (key.rfind(anchor_key + "/", 0) == 0 || anchor_key.rfind(key + "/", 0) == 0) {
      finding("the anchor and a path are file and folder: " + anchor + ", " + e.path);
    }
    check_path(e.path);
    if (!keys.insert(patch::folder_case_key(e.path)).second) finding("two paths name one file: " + e.path);
    const std::span<const std::uint8_t> data = patch::folder_entry_data(payload, e);
    again.push_back({e, Bytes(data.begin(), data.end())});
  }
  for (const std::string& key : keys) {
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      if (keys.count(key.substr(0, slash))) finding("a file is another path's folder: " + key);
    }
  }
  // The payload is its size field's bytes; what follows is not its own.
  std::uint64_t size = 0;
  for (int k = 7; k >= 0; --k) size = size << 8 | payload[patch::folder_field::PAYLOAD_SIZE + k];
  const Bytes own(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
  if (authoring::encode_folder_payload(std::move(again), anchor) != own) finding("the layout is not the writer's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;
  Bytes payload;
  if (size > 0 && data[0] == 0xF0) {
    payload = filled_in(data + 1, size - 1);
  } else if (size > 0 && data[0] == 0xF1) {
    payload = from_entries(Input(data + 1, size - 1));
  } else {
    payload.assign(data, data + size);
  }
  // Exactly its size, so that a read past the end is a finding.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), exact.get());
  std::vector<patch::FolderEntry> entries;
  std::string anchor;
  const patch::FolderOutcome outcome = patch::read_folder_payload({exact.get(), payload.size()}, entries, &anchor);
  if (outcome.ok()) {
    check_accepted(payload, entries, anchor);
  } else {
    (void)patch::folder_outcome_text(outcome, entries);
  }
  return 0;
}
