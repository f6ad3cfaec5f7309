// A private heap: zero-filled blocks that are never freed one by one and are
// released together when the heap is destroyed. The Windows backend is a
// Win32 private heap (blocks allocated with HEAP_ZERO_MEMORY and without the
// heap's lock); elsewhere it is an arena of our own.
//
// Only one thread allocates from a heap at a time; the heap has no lock.
#pragma once

#include <cstddef>

namespace platform {

class PrivateHeap {
 public:
  PrivateHeap() = default;
  PrivateHeap(const PrivateHeap&) = delete;
  PrivateHeap& operator=(const PrivateHeap&) = delete;
  ~PrivateHeap() { destroy(); }

  // Creates a growable heap; false when the system refuses. A heap that
  // exists already is destroyed first.
  bool create();
  // Releases every block at once; harmless when there is no heap.
  void destroy();
  bool is_created() const noexcept { return handle_ != nullptr; }

  // A zero-filled block of `bytes` bytes, aligned for any scalar type, or null
  // when there is no heap or it cannot grow. Zero bytes give a valid block.
  void* allocate_zeroed(std::size_t bytes);

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
