// The module heap over the platform's private heap, with its ceiling.
#include "music/module_heap.hpp"

namespace music {

bool ModuleHeap::create() {
  used_ = 0;
  return heap_.create();
}

void ModuleHeap::destroy() {
  heap_.destroy();
  used_ = 0;
}

void* ModuleHeap::allocate(std::size_t bytes) {
  if (bytes > ceiling_ - used_) return nullptr;  // used_ never exceeds ceiling_
  void* block = heap_.allocate_zeroed(bytes);
  if (block != nullptr) used_ += bytes;
  return block;
}

}  // namespace music
