// The memory, resource and file sources of a module.
#include "music/module_source.hpp"

#include <algorithm>
#include <cstring>

#include "platform/resources.hpp"

namespace music {

namespace {

// The new position of a seek, or the old one when the target lies outside
// 0..size. Computed in 64 bits: a header size near 4 GiB does not wrap.
std::int64_t seek_target(std::int64_t position, std::uint64_t size, std::int64_t offset, SeekOrigin origin) {
  const std::int64_t target = origin == SeekOrigin::start ? offset : position + offset;
  if (target < 0 || static_cast<std::uint64_t>(target) > size) return position;
  return target;
}

}  // namespace

void MemorySource::read(void* destination, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t copied = 0;
  if (position_ < size_) copied = static_cast<std::uint32_t>(std::min<std::int64_t>(count, size_ - position_));
  if (copied != 0) std::memcpy(out, base_ + position_, copied);
  // What the source does not have reads as zeros, never as what the
  // destination held before (a previous module's header, say).
  if (count > copied) std::memset(out + copied, 0, count - copied);
  // The position moves on by the full count whenever anything was copied.
  if (copied != 0) position_ += count;
}

void MemorySource::seek(std::int64_t offset, SeekOrigin origin) {
  position_ = seek_target(position_, size_, offset, origin);
}

void ResourceSource::open() {
  const platform::RawResource found = platform::find_raw_resource(module_, name_);
  reset(found.data, found.data != nullptr ? found.size : 0);
}

void FileSource::open() {
  close();
  try {
    file_ = platform::File::open_existing(path_, platform::File::Access::read_only);
    const auto size = platform::file_size(path_);
    size_ = size ? *size : 0;
    file_position_ = 0;
  } catch (const platform::IoError&) {
    size_ = 0;
  }
}

void FileSource::read(void* destination, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t copied = 0;
  if (file_.is_open() && static_cast<std::uint64_t>(position_) < size_) {
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size_ - position_));
    try {
      if (file_position_ != position_) {
        file_.seek(static_cast<std::uint64_t>(position_));
        file_position_ = position_;
      }
      while (copied < wanted) {
        const std::size_t got = file_.read_some(out + copied, wanted - copied);
        if (got == 0) break;
        copied += static_cast<std::uint32_t>(got);
      }
    } catch (const platform::IoError&) {
      // A failing read gives what came before it, like a file cut short.
    }
    file_position_ = copied == wanted ? position_ + copied : -1;
  }
  if (count > copied) std::memset(out + copied, 0, count - copied);
  if (copied != 0) position_ += count;
}

void FileSource::seek(std::int64_t offset, SeekOrigin origin) {
  position_ = seek_target(position_, size_, offset, origin);
}

void FileSource::close() {
  if (file_.is_open()) {
    try {
      file_.close();
    } catch (const platform::IoError&) {
    }
  }
  file_ = platform::File();
  position_ = 0;
  file_position_ = -1;
  size_ = 0;
}

}  // namespace music
