// A bounded little-endian reader over a block of bytes: a read past the end
// yields zeros and is remembered, so no parser reads outside its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace music {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t u8(std::size_t offset) const {
    if (offset >= size_) {
      overrun_ = true;
      return 0;
    }
    return data_[offset];
  }
  std::uint16_t u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(u8(offset) | u8(offset + 1) << 8);
  }
  std::uint32_t u32(std::size_t offset) const {
    return static_cast<std::uint32_t>(u16(offset)) | static_cast<std::uint32_t>(u16(offset + 2)) << 16;
  }

  // Sequential reading from a cursor.
  std::uint8_t next_u8() { return u8(cursor_++); }
  std::size_t cursor() const noexcept { return cursor_; }
  bool exhausted() const noexcept { return cursor_ >= size_; }

  std::size_t size() const noexcept { return size_; }
  bool overrun() const noexcept { return overrun_; }  // some read went past the end

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t cursor_ = 0;
  mutable bool overrun_ = false;
};

}  // namespace music
