/*
 * Keeps a caller to real time by waiting on a condition variable until an absolute deadline,
 * computed from the bytes released so far. Interrupt sets a flag under the mutex and wakes the
 * wait.
 */
#include "media/SoundDevicePacer.h"

namespace vox {

// A rate of zero or less becomes 1, so the division in Wait is never by zero.
TSoundDevicePacer::TSoundDevicePacer(int bytesPerSecond) : bytesPerSecond_(bytesPerSecond > 0 ? bytesPerSecond : 1) {}

bool TSoundDevicePacer::Wait(size_t bytes) {
  const auto now = TClock::now();
  if (!started_) {
    started_ = true;
    start_ = now;
    bytesDue_ = 0;
  }
  bytesDue_ += bytes;
  auto deadline = start_ + std::chrono::duration_cast<TClock::duration>(
                               std::chrono::nanoseconds(bytesDue_ * 1'000'000'000ull / bytesPerSecond_));
  if (now - deadline > MaxLag) {  // far behind: a new schedule from now
    start_ = now;
    bytesDue_ = bytes;
    deadline = start_ + std::chrono::duration_cast<TClock::duration>(
                            std::chrono::nanoseconds(bytesDue_ * 1'000'000'000ull / bytesPerSecond_));
  }
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_until(lock, deadline, [this] { return interrupted_; });
  return !interrupted_;
}

void TSoundDevicePacer::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  wake_.notify_all();
}

}  // namespace vox
