// The private heap as an arena: large zero-filled chunks from the system,
// handed out by bumping a pointer, all returned together on destroy.
#include "platform/heap.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace platform {

namespace {

constexpr std::size_t ALIGNMENT = 16;
constexpr std::size_t CHUNK_SIZE = std::size_t{1} << 20;

// A chunk's header; its blocks follow it, from HEADER_SIZE on.
struct Chunk {
  Chunk* next;
  std::size_t capacity;  // bytes after the header
  std::size_t used;      // bytes handed out
};
constexpr std::size_t HEADER_SIZE = (sizeof(Chunk) + ALIGNMENT - 1) & ~(ALIGNMENT - 1);

struct Arena {
  Chunk* chunks = nullptr;  // newest first
};

Chunk* new_chunk(std::size_t capacity) {
  if (capacity > SIZE_MAX - HEADER_SIZE) return nullptr;
  // calloc: the system's pages arrive zeroed, so big chunks cost nothing
  // until they are touched.
  void* memory = std::calloc(1, HEADER_SIZE + capacity);
  if (memory == nullptr) return nullptr;
  Chunk* chunk = static_cast<Chunk*>(memory);
  chunk->next = nullptr;
  chunk->capacity = capacity;
  chunk->used = 0;
  return chunk;
}

}  // namespace

bool PrivateHeap::create() {
  destroy();
  handle_ = new (std::nothrow) Arena;
  return handle_ != nullptr;
}

void PrivateHeap::destroy() {
  if (handle_ == nullptr) return;
  Arena* arena = static_cast<Arena*>(handle_);
  for (Chunk* chunk = arena->chunks; chunk != nullptr;) {
    Chunk* next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  delete arena;
  handle_ = nullptr;
}

void* PrivateHeap::allocate_zeroed(std::size_t bytes) {
  if (handle_ == nullptr) return nullptr;
  Arena* arena = static_cast<Arena*>(handle_);
  if (bytes > SIZE_MAX - ALIGNMENT) return nullptr;
  const std::size_t rounded = (bytes + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
  Chunk* chunk = arena->chunks;
  if (chunk == nullptr || chunk->capacity - chunk->used < rounded) {
    // A block larger than a chunk gets a chunk of its own, kept behind the
    // current one so the current chunk's free space is not lost.
    const bool own = rounded > CHUNK_SIZE / 2;
    Chunk* fresh = new_chunk(own ? rounded : CHUNK_SIZE);
    if (fresh == nullptr) return nullptr;
    if (own && chunk != nullptr) {
      fresh->next = chunk->next;
      chunk->next = fresh;
    } else {
      fresh->next = chunk;
      arena->chunks = fresh;
    }
    chunk = fresh;
  }
  void* block = reinterpret_cast<unsigned char*>(chunk) + HEADER_SIZE + chunk->used;
  chunk->used += rounded;
  return block;
}

}  // namespace platform
