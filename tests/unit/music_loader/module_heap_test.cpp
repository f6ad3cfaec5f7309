// The module heap and set_tempo.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "music/module_heap.hpp"
#include "music/records.hpp"

namespace music {
namespace {

// Each block is checked all-zero and then filled with 0xAB, so a later block overlapping an
// earlier one would fail its own zero check. The sizes run from 1 byte to 5 MiB (5 << 20).
TEST(ModuleHeap, BlocksAreZeroFilledAlignedAndDistinct) {
  ModuleHeap heap;
  ASSERT_TRUE(heap.create());
  const std::size_t sizes[] = {1, 7, 16, 1000, 300000, 5 << 20, 3};
  std::uint8_t* previous = nullptr;
  for (std::size_t size : sizes) {
    auto* block = static_cast<std::uint8_t*>(heap.allocate(size));
    ASSERT_NE(block, nullptr) << size;
    // The 16-byte alignment must hold for odd sizes such as 1, 7 and 3 as well.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size << " at " << i;
    std::memset(block, 0xAB, size);  // the next blocks must not overlap it
    EXPECT_NE(block, previous);
    previous = block;
  }
}

// A request for zero bytes still gets a non-null pointer, for plain and array requests alike.
TEST(ModuleHeap, ZeroByteAllocationsSucceed) {
  ModuleHeap heap;
  ASSERT_TRUE(heap.create());
  EXPECT_NE(heap.allocate(0), nullptr);
  EXPECT_NE(heap.allocate_array<std::uint32_t>(0), nullptr);
}

// With a ceiling of 1000, 600 + 401 would pass it, while 600 + 400 lands on it exactly and is
// allowed. used() is then 1000, so refused requests add nothing and sizes count as asked, not
// rounded up to 16.
TEST(ModuleHeap, CeilingRejectsWhatWouldPassIt) {
  ModuleHeap heap(1000);
  ASSERT_TRUE(heap.create());
  EXPECT_NE(heap.allocate(600), nullptr);
  EXPECT_EQ(heap.allocate(401), nullptr);
  EXPECT_NE(heap.allocate(400), nullptr);
  EXPECT_EQ(heap.allocate(1), nullptr);
  EXPECT_EQ(heap.used(), 1000u);
}

TEST(ModuleHeap, ArraySizesDoNotOverflow) {
  ModuleHeap heap;
  ASSERT_TRUE(heap.create());
  // SIZE_MAX / 4 elements of 8 bytes overflow size_t, so the request must be refused, not wrapped
  // to a small size.
  EXPECT_EQ(heap.allocate_array<std::uint64_t>(SIZE_MAX / 4), nullptr);
  EXPECT_EQ(heap.allocate(SIZE_MAX), nullptr);
}

// allocate returns null both before create and after destroy.
TEST(ModuleHeap, NothingWithoutAHeapAndAFreshStartAfterDestroy) {
  ModuleHeap heap(100);
  EXPECT_EQ(heap.allocate(1), nullptr);
  ASSERT_TRUE(heap.create());
  EXPECT_NE(heap.allocate(100), nullptr);
  heap.destroy();
  EXPECT_FALSE(heap.is_created());
  EXPECT_EQ(heap.allocate(1), nullptr);
  ASSERT_TRUE(heap.create());
  EXPECT_NE(heap.allocate(100), nullptr);  // the ceiling counts from the new heap
}

TEST(SetTempo, TicksAreWholeFramesOfTwoAndAHalfSecondsOverBpm) {
  const struct {
    std::uint32_t bpm, frames;
  } cases[] = {{125, 960}, {130, 923}, {32, 3750}, {0, 120000}, {255, 470}, {1, 120000}};
  for (const auto& c : cases) {
    SongState song{};
    set_tempo(song, c.bpm);
    EXPECT_EQ(song.samples_per_tick, c.frames) << "bpm " << c.bpm;
  }
}

TEST(EmptySample, PlaysNothing) {
  EXPECT_EQ(empty_sample.length, 0u);
  EXPECT_EQ(empty_sample.loop_kind, LOOP_NONE);
  EXPECT_EQ(empty_sample.volume, 0);
  // data must be non-null, with SAMPLE_SPARE_VALUES zero values behind a length of 0.
  ASSERT_NE(empty_sample.data, nullptr);
  for (std::uint32_t i = 0; i < SAMPLE_SPARE_VALUES; ++i) EXPECT_EQ(empty_sample.data[i], 0);
}

}  // namespace
}  // namespace music
