// The module heap: every block of a loaded module comes from it, zero-filled,
// and the whole module is released at once by destroying the heap.
//
// The heap has a ceiling on the bytes it hands out, so that a small hostile
// file whose headers declare huge patterns and samples is rejected instead
// of claiming the machine's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/heap.hpp"

namespace music {

inline constexpr std::size_t MODULE_HEAP_CEILING = std::size_t{256} << 20;  // bytes

class ModuleHeap {
 public:
  explicit ModuleHeap(std::size_t ceiling = MODULE_HEAP_CEILING) : ceiling_(ceiling) {}
  ModuleHeap(const ModuleHeap&) = delete;
  ModuleHeap& operator=(const ModuleHeap&) = delete;

  // Creates the heap (destroying any previous one); false when that fails.
  bool create();
  // Releases every block at once; harmless when idle.
  void destroy();
  bool is_created() const noexcept { return heap_.is_created(); }

  // A zero-filled block, or null when there is no heap, the block would take
  // the heap past its ceiling, or the heap cannot grow. Zero bytes succeed.
  void* allocate(std::size_t bytes);

  // `count` zero-filled T, with the size computed without overflow.
  template <class T>
  T* allocate_array(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
    return static_cast<T*>(allocate(count * sizeof(T)));
  }

  std::size_t used() const noexcept { return used_; }        // bytes handed out
  std::size_t ceiling() const noexcept { return ceiling_; }  // bytes

 private:
  platform::PrivateHeap heap_;
  std::size_t ceiling_;
  std::size_t used_ = 0;
};

}  // namespace music
