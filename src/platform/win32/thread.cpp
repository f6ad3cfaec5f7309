// Threads over CreateThread, and Sleep.
#include <windows.h>

#include <new>

#include "platform/thread.hpp"

namespace platform {

namespace {

struct Start {
  Thread::Entry entry;
  void* context;
};

// The start record is allocated by start() and freed by the new thread, so
// start() need not wait for the thread to read it.
DWORD WINAPI run(LPVOID parameter) {
  Start start = *static_cast<Start*>(parameter);
  delete static_cast<Start*>(parameter);
  start.entry(start.context);
  return 0;
}

}  // namespace

bool Thread::start(Entry entry, void* context) {
  if (started_) return false;
  auto* record = new (std::nothrow) Start{entry, context};
  if (record == nullptr) return false;
  HANDLE thread = CreateThread(nullptr, 0, run, record, 0, nullptr);
  if (thread == nullptr) {
    delete record;
    return false;
  }
  handle_ = reinterpret_cast<std::uintptr_t>(thread);
  started_ = true;
  return true;
}

bool Thread::set_time_critical() {
  return started_ && SetThreadPriority(reinterpret_cast<HANDLE>(handle_), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

void Thread::join() {
  if (!started_) return;
  HANDLE thread = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  handle_ = 0;
  started_ = false;
}

void sleep_ms(std::uint32_t ms) { Sleep(ms); }

}  // namespace platform
