#pragma once
// Real-time pace for the devices without a clock of their own (null and file): audio is
// released on an absolute schedule (first call + bytes so far / bytes per second), so the
// time spent between calls does not add up to drift. A caller more than a second behind
// starts a new schedule from now instead of catching up in a burst.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vox {

class TSoundDevicePacer {
public:
  explicit TSoundDevicePacer(int bytesPerSecond);

  // Waits until audio of `bytes` more bytes is due; false when interrupted.
  bool Wait(size_t bytes);
  // From any thread: ends a running Wait and makes every later one return false at once.
  void Interrupt();

private:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds MaxLag{1};

  const int bytesPerSecond_;
  bool started_ = false;    // used by the waiting thread alone
  TClock::time_point start_{};
  uint64_t bytesDue_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;  // guarded by mutex_
};

}  // namespace vox
