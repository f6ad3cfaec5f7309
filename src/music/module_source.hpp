// Module sources: where the loader reads a module from. Three kinds: a memory
// block, a file and a raw-data resource linked into the program. The loader
// reads sequentially and seeks in two ways only, from the start and relative
// to the current position.
//
// Every kind follows the memory rules, so a module reads the same from any of
// them, even when it is cut short:
// - read(n) copies what the source still has of the n bytes and fills the
//   rest of the destination with zeros; when anything was copied the
//   position moves on by the full n, otherwise it stays;
// - a seek target outside 0..size leaves the position where it is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.hpp"

namespace music {

enum class SeekOrigin { start, current };

class ModuleSource {
 public:
  virtual ~ModuleSource() = default;
  virtual void open() = 0;
  virtual void read(void* destination, std::uint32_t count) = 0;
  virtual void seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual void close() = 0;
};

// A block of memory, read in place; the block must outlive the loading.
class MemorySource : public ModuleSource {
 public:
  MemorySource(const void* base, std::uint32_t size) : base_(static_cast<const std::uint8_t*>(base)), size_(size) {}
  void open() override {}
  void read(void* destination, std::uint32_t count) override;
  void seek(std::int64_t offset, SeekOrigin origin) override;
  void close() override {}

  std::int64_t position() const noexcept { return position_; }
  std::uint32_t size() const noexcept { return size_; }

 protected:
  MemorySource() = default;
  void reset(const void* base, std::uint32_t size) {
    base_ = static_cast<const std::uint8_t*>(base);
    size_ = size;
    position_ = 0;
  }

 private:
  const std::uint8_t* base_ = nullptr;
  std::uint32_t size_ = 0;
  std::int64_t position_ = 0;  // may pass size_ after a read that came up short
};

// A raw-data resource (RT_RCDATA on Windows; the registry of linked blobs
// elsewhere), read in place. A resource that is not found reads as empty.
class ResourceSource : public MemorySource {
 public:
  // `module`: the module handle holding the resource (Windows); `name`: a
  // name or a numeric identifier as a pointer value below 65536.
  ResourceSource(const void* module, const char* name) : module_(module), name_(name) {}
  void open() override;

 private:
  const void* module_;
  const char* name_;
};

// A file, opened for reading only. A file that cannot be opened reads as
// empty. Never throws.
class FileSource : public ModuleSource {
 public:
  explicit FileSource(std::string path) : path_(std::move(path)) {}
  void open() override;
  void read(void* destination, std::uint32_t count) override;
  void seek(std::int64_t offset, SeekOrigin origin) override;
  void close() override;

  std::int64_t position() const noexcept { return position_; }

 private:
  std::string path_;
  platform::File file_;
  std::uint64_t size_ = 0;
  std::int64_t position_ = 0;
  std::int64_t file_position_ = -1;  // where the OS file stands; -1 unknown
};

}  // namespace music
