#include "platform/AutoResetEvent.h"

#include <chrono>

namespace vox {

void TAutoResetEvent::Set() {
  // Notified under the lock: a waiter that wakes may destroy the event at once, so Set must
  // be done with it before the waiter can take the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  cv_.notify_one();
}

void TAutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool TAutoResetEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) return false;
  set_ = false;
  return true;
}

bool TAutoResetEvent::TryTake() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool was = set_;
  set_ = false;
  return was;
}

}  // namespace vox
