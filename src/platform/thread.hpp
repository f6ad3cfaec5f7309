// Threads and sleeping for the music player's output thread. The Windows
// backend uses CreateThread (the MinGW build has no std::thread); elsewhere
// POSIX threads.
#pragma once

#include <cstdint>

namespace platform {

// One joinable thread. Not copyable; at most one thread per object.
class Thread {
 public:
  using Entry = void (*)(void* context);

  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `entry(context)` on a new thread, running at once; false when the
  // system refuses (nothing runs then).
  bool start(Entry entry, void* context);
  // Raises the thread to the highest priority the system gives a normal
  // process (time-critical on Windows). Best effort: false when refused.
  bool set_time_critical();
  // Waits without a time limit for the thread to end and releases its
  // handle; harmless when there is no thread.
  void join();
  bool is_started() const noexcept { return started_; }

 private:
  std::uintptr_t handle_ = 0;
  bool started_ = false;
};

// Suspends the calling thread for about `ms` milliseconds.
void sleep_ms(std::uint32_t ms);

}  // namespace platform
