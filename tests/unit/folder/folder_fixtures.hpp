// Small folder payloads for the folder patch's tests: entries made from
// bytes, encoded by the payload writer, and fields changed afterwards with
// the payload's CRC-32 made to match again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/bps_create.hpp"
#include "authoring/folder_payload_writer.hpp"
#include "patch/crc32.hpp"

namespace folderfix {

using Bytes = std::vector<std::uint8_t>;

// The file the tests' payloads name the folder by: one the patch does not carry.
inline constexpr char ANCHOR[] = "game.exe";

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline patch::FileCheck check_of(const Bytes& b) { return {b.size(), patch::crc32(0, b.data(), b.size())}; }

inline authoring::FolderPayloadEntry added(const std::string& path, const std::string& contents) {
  authoring::FolderPayloadEntry e;
  e.entry.action = patch::FolderAction::add;
  e.entry.path = path;
  e.data = bytes(contents);
  e.entry.after = check_of(e.data);
  return e;
}

inline authoring::FolderPayloadEntry removed(const std::string& path, const std::string& contents) {
  authoring::FolderPayloadEntry e;
  e.entry.action = patch::FolderAction::remove;
  e.entry.path = path;
  e.entry.before = check_of(bytes(contents));
  return e;
}

inline authoring::FolderPayloadEntry changed(const std::string& path, const std::string& before,
                                             const std::string& after) {
  authoring::FolderPayloadEntry e;
  e.entry.action = patch::FolderAction::change;
  e.entry.path = path;
  e.entry.before = check_of(bytes(before));
  e.entry.after = check_of(bytes(after));
  e.data = authoring::create_bps(bytes(before), bytes(after));
  return e;
}

// The payload's own CRC-32 made to match its bytes again.
inline void refresh_crc(Bytes& payload) {
  const std::uint32_t crc = patch::crc32(0, payload.data(), payload.size() - 4);
  for (int k = 0; k < 4; ++k) payload[payload.size() - 4 + k] = static_cast<std::uint8_t>(crc >> (8 * k));
}

inline void set_le(Bytes& payload, std::size_t at, std::uint64_t value, int size) {
  for (int k = 0; k < size; ++k) payload[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

}  // namespace folderfix
