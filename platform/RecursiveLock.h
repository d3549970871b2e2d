#pragma once
// A recursive lock (the critical section of the components). Lockable, so
// std::lock_guard / std::unique_lock work with it.
#include <mutex>

namespace vox {

class TRecursiveLock {
public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

private:
  std::recursive_mutex mutex_;
};

}  // namespace vox
