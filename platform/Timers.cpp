/*
 * A single service thread, started on first use, runs all timers. timers_ holds each entry by id
 * and schedule_ orders ids by due time, and both change only under mutex_. A due one-shot is
 * removed and its procedure runs with the lock released. A periodic entry is rescheduled and sets
 * its event. Stop removes an entry and waits until a one-shot that is already running has
 * finished.
 */
#include "platform/Timers.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vox {
namespace {

using Clock = std::chrono::steady_clock;

class TTimerService {
public:
  TTimerService() : thread_([this] { Run(); }) {}

  ~TTimerService() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  TTimerId Add(Clock::duration delay, Clock::duration period, std::function<void()> procedure, TAutoResetEvent* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    const TTimerId id = ++lastId_;
    const Clock::time_point due = Clock::now() + delay;
    timers_.emplace(id, Entry{due, period, std::move(procedure), event});
    schedule_.emplace(due, id);
    // Wakes Run so a new timer that is due sooner than the current earliest is not waited past.
    cv_.notify_all();
    return id;
  }

  void Stop(TTimerId id) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = timers_.find(id);
    if (it != timers_.end()) {
      Unschedule(id, it->second.due);
      timers_.erase(it);
    }
    // A procedure that stops a timer runs on this thread, and waiting there would never end.
    if (std::this_thread::get_id() == thread_.get_id()) return;
    cv_.wait(lock, [&] { return running_ != id; });
  }

private:
  struct Entry {
    Clock::time_point due;
    Clock::duration period;  // zero: one-shot
    std::function<void()> procedure;
    // Non-null only for periodic timers.
    TAutoResetEvent* event;
  };

  void Unschedule(TTimerId id, Clock::time_point due) {
    // Several timers may share a due time, so the match is by id within that range.
    auto [first, last] = schedule_.equal_range(due);
    for (auto it = first; it != last; ++it) {
      if (it->second == id) {
        schedule_.erase(it);
        return;
      }
    }
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (schedule_.empty()) {
        // After every wait the loop starts over, because the schedule may have changed or the wake
        // may be spurious.
        cv_.wait(lock);
        continue;
      }
      const auto [due, id] = *schedule_.begin();
      if (Clock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      schedule_.erase(schedule_.begin());
      Entry& entry = timers_.at(id);
      if (entry.period != Clock::duration::zero()) {
        // Next pulse on the absolute grid; pulses missed by a stalled machine are skipped.
        Clock::time_point next = entry.due + entry.period;
        const Clock::time_point now = Clock::now();
        // For a period of 20 and a due time of 100, next is 120. At now 175, (175-120)/20 + 1 = 3
        // periods are added, giving 180.
        if (next <= now) next += ((now - next) / entry.period + 1) * entry.period;
        entry.due = next;
        schedule_.emplace(next, id);
        entry.event->Set();
        continue;
      }
      // The procedure is moved out and the entry erased before the call, so a Stop during the call
      // finds nothing and waits only on running_.
      std::function<void()> procedure = std::move(entry.procedure);
      timers_.erase(id);
      running_ = id;
      lock.unlock();
      try {
        procedure();
      } catch (...) {
        // a timer procedure's error ends that procedure only
      }
      lock.lock();
      running_ = NoTimer;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<TTimerId, Entry> timers_;
  std::multimap<Clock::time_point, TTimerId> schedule_;
  TTimerId lastId_ = 0;
  TTimerId running_ = NoTimer;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after every other member exists
};

TTimerService& Service() {
  static TTimerService service;
  return service;
}

}  // namespace

TTimerId StartOneShotTimer(uint32_t delayMs, std::function<void()> procedure) {
  return Service().Add(std::chrono::milliseconds(delayMs), Clock::duration::zero(), std::move(procedure), nullptr);
}

TTimerId StartPeriodicPulse(uint32_t periodMs, TAutoResetEvent& event) {
  // A period of 0 becomes 1 ms, so the skip arithmetic never divides by zero.
  const auto period = std::chrono::milliseconds(periodMs == 0 ? 1 : periodMs);
  return Service().Add(period, period, {}, &event);
}

void StopTimer(TTimerId id) {
  if (id == NoTimer) return;
  Service().Stop(id);
}

}  // namespace vox
