// The private heap as a Win32 heap: growable, blocks zero-filled and
// allocated without the heap's lock (only one thread allocates).
#include <windows.h>

#include "platform/heap.hpp"

namespace platform {

bool PrivateHeap::create() {
  destroy();
  handle_ = HeapCreate(0, 0, 0);
  return handle_ != nullptr;
}

void PrivateHeap::destroy() {
  if (handle_ == nullptr) return;
  HeapDestroy(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

void* PrivateHeap::allocate_zeroed(std::size_t bytes) {
  if (handle_ == nullptr) return nullptr;
  return HeapAlloc(static_cast<HANDLE>(handle_), HEAP_ZERO_MEMORY | HEAP_NO_SERIALIZE, bytes);
}

}  // namespace platform
