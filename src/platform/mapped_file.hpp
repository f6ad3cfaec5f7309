// A whole file mapped read-only into memory: the patch creator reads both
// files of a pair at random places, and a mapping lets the system keep in
// memory only the pages in use (and drop clean ones under pressure) instead
// of a copy of each file on the heap.
//
// The file must not change while it is mapped: what the mapping shows of a
// file written to meanwhile is undefined, and a file cut short makes reads
// past its new end fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

class MappedFile {
 public:
  // Maps the whole file; throws IoError when it cannot be opened or mapped.
  // An empty file gives an empty view.
  static MappedFile open(std::string_view path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void unmap() noexcept;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
