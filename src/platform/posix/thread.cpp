// Threads over POSIX threads, and nanosleep.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/thread.hpp"

namespace platform {

namespace {

struct Start {
  Thread::Entry entry;
  void* context;
};

void* run(void* parameter) {
  Start start = *static_cast<Start*>(parameter);
  delete static_cast<Start*>(parameter);
  start.entry(start.context);
  return nullptr;
}

}  // namespace

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

bool Thread::start(Entry entry, void* context) {
  if (started_) return false;
  auto* record = new (std::nothrow) Start{entry, context};
  if (record == nullptr) return false;
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, run, record) != 0) {
    delete record;
    return false;
  }
  handle_ = static_cast<std::uintptr_t>(thread);
  started_ = true;
  return true;
}

bool Thread::set_time_critical() {
  // Here the thread feeds the virtual device only, which never runs dry, and
  // a real-time thread on a shared test machine would starve its neighbours:
  // the request is refused, as Windows may refuse it.
  return false;
}

void Thread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  handle_ = 0;
  started_ = false;
}

void sleep_ms(std::uint32_t ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
