#pragma once
// Hands work from any thread to the thread that created the queue, in the order it was
// queued, through the platform's message delivery (the creating thread pumps it).
#include <deque>
#include <functional>
#include <mutex>

#include "platform/MessageWindow.h"

namespace vox::cli {

class TMainThreadQueue {
public:
  TMainThreadQueue() : window_([this](const TMessage&) { RunOne(); }) {}

  void Post(std::function<void()> work) {
    // One message per item, queued under the same lock so both orders agree.
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(work));
    window_.Post(1);
  }

private:
  void RunOne() {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (items_.empty()) return;
      work = std::move(items_.front());
      items_.pop_front();
    }
    work();
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  TMessageWindow window_;
};

}  // namespace vox::cli
