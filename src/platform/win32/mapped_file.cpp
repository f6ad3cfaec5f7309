// Read-only file mappings over CreateFileMappingW and MapViewOfFile.
#include "platform/mapped_file.hpp"

#include <windows.h>

#include <cstdint>

#include "platform/files.hpp"

namespace platform {

MappedFile MappedFile::open(std::string_view path) {
  // The file layer opens it (its error numbers, its refusal of folders); the
  // view outlives both handles.
  File file = File::open_existing(path, File::Access::read_only);
  std::uint64_t size = file.size();
  if (size == 0) return MappedFile();  // an empty file cannot be mapped
  if (size > SIZE_MAX) throw IoError(ERROR_NOT_ENOUGH_MEMORY);
  HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(file.native_handle()), nullptr, PAGE_READONLY, 0,
                                      0, nullptr);
  if (mapping == nullptr) throw IoError(static_cast<int>(GetLastError()));
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  DWORD err = GetLastError();
  CloseHandle(mapping);
  if (view == nullptr) throw IoError(static_cast<int>(err));
  return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size));
}

void MappedFile::unmap() noexcept {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
