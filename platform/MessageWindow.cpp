/*
 * Keeps one queue per thread, created on first use through a thread_local. It maps window ids to
 * shared handlers and holds pending messages in posting order. Windows register with their
 * constructing thread's queue and keep it alive through a shared_ptr. Posting from any thread
 * appends a message and wakes waiters and the hook, and delivery runs handlers on the owning
 * thread without the lock held.
 */
#include "platform/MessageWindow.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace vox {

class TThreadQueue {
public:
  uint64_t AddWindow(TMessageWindow::THandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids start at 1 and are never reused.
    const uint64_t id = ++lastId_;
    handlers_.emplace(id, std::make_shared<TMessageWindow::THandler>(std::move(handler)));
    return id;
  }

  void RemoveWindow(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.erase(id);
    // Pending messages of the removed window are dropped too.
    std::erase_if(pending_, [id](const Entry& e) { return e.window == id; });
  }

  void Post(uint64_t id, TMessage message) {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(Entry{id, std::move(message)});
      // The hook is copied and run after the lock is released, so a hook that posts again does not
      // block on this queue's mutex.
      hook = wakeHook_;
    }
    cv_.notify_all();
    if (hook) hook();
  }

  int Deliver() {
    size_t count;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The count is fixed at the start, so messages posted by handlers wait for the next call.
      count = pending_.size();
    }
    int delivered = 0;
    for (; count > 0; --count) {
      Entry entry;
      std::shared_ptr<TMessageWindow::THandler> handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.empty()) break;  // a handler destroyed windows and their messages
        entry = std::move(pending_.front());
        pending_.pop_front();
        auto it = handlers_.find(entry.window);
        // A message for a removed window is skipped but still uses up one of the counted slots.
        if (it == handlers_.end()) continue;
        // The shared_ptr keeps the handler alive even if it destroys its own window while running.
        handler = it->second;
      }
      (*handler)(entry.message);
      ++delivered;
    }
    return delivered;
  }

  // Waits until a message is pending or the deadline passes.
  void WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_until(lock, deadline, [this] { return !pending_.empty(); });
  }

  void SetWakeHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeHook_ = std::move(hook);
  }

private:
  struct Entry {
    uint64_t window = 0;
    TMessage message;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Entry> pending_;
  std::unordered_map<uint64_t, std::shared_ptr<TMessageWindow::THandler>> handlers_;
  std::function<void()> wakeHook_;
  uint64_t lastId_ = 0;
};

namespace {

const std::shared_ptr<TThreadQueue>& CurrentQueue() {
  thread_local std::shared_ptr<TThreadQueue> queue = std::make_shared<TThreadQueue>();
  return queue;
}

}  // namespace

TMessageWindow::TMessageWindow(THandler handler) : queue_(CurrentQueue()), id_(queue_->AddWindow(std::move(handler))) {}

TMessageWindow::~TMessageWindow() { queue_->RemoveWindow(id_); }

void TMessageWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam, std::string text) {
  queue_->Post(id_, TMessage{msg, wParam, lParam, std::move(text)});
}

int ProcessMessages() { return CurrentQueue()->Deliver(); }

bool ProcessMessagesUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ProcessMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake at least every 10 ms so that conditions changed by other threads are seen too.
    CurrentQueue()->WaitUntil(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
  }
}

void SetWakeHook(std::function<void()> hook) { CurrentQueue()->SetWakeHook(std::move(hook)); }

}  // namespace vox
