#pragma once
// An auto-reset event: Set wakes one waiter (or the next one to wait) and clears itself.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vox {

class TAutoResetEvent {
public:
  explicit TAutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  TAutoResetEvent(const TAutoResetEvent&) = delete;
  TAutoResetEvent& operator=(const TAutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits until the event is set or the time-out passes; true when it was set (and is now clear).
  bool WaitFor(uint32_t timeoutMs);
  // Takes the set state without waiting.
  bool TryTake();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace vox
