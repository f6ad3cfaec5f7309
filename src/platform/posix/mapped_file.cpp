// Read-only file mappings over mmap.
#include "platform/mapped_file.hpp"

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>


#include "platform/files.hpp"

namespace platform {

MappedFile MappedFile::open(std::string_view path) {
  // The file layer opens it (its error numbers, its refusal of folders); the
  // mapping outlives the descriptor.
  File file = File::open_existing(path, File::Access::read_only);
  std::uint64_t size = file.size();
  if (size == 0) return MappedFile();
  if (size > SIZE_MAX) throw IoError(8);  // ERROR_NOT_ENOUGH_MEMORY: no room in the address space
  void* view = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED,
                      static_cast<int>(file.native_handle()), 0);
  if (view == MAP_FAILED) throw IoError(errno == ENOMEM ? 8 : 31);  // or ERROR_GEN_FAILURE
  return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size));
}

void MappedFile::unmap() noexcept {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
