// The texts of the I/O errors, shared by both backends.
#include "platform/files.hpp"

#include <algorithm>
#include <cstring>

namespace platform {

std::string io_error_text(int code) {
  switch (code) {
    case IO_FILE_NOT_FOUND: return "File not found";
    case IO_INVALID_FILENAME: return "Invalid filename";
    case IO_TOO_MANY_OPEN_FILES: return "Too many open files";
    case IO_ACCESS_DENIED: return "File access denied";
    case IO_END_OF_FILE: return "End of file";
    case IO_DISK_FULL: return "Disk full";
    // Codes without a case of their own, such as IO_FILE_EXISTS (80), come out as "I/O error 80".
    default: return "I/O error " + std::to_string(code);
  }
}

// The return address of this constructor, which points into the code that built the error.
IoError::IoError(int code) : code_(code), address_(__builtin_return_address(0)) {
  std::string text = io_error_text(code);
  // Cut to 31 bytes so the terminator fits the 32-byte buffer that what() returns.
  std::size_t n = std::min(text.size(), sizeof text_ - 1);
  std::memcpy(text_, text.data(), n);
  text_[n] = '\0';
}

}  // namespace platform
