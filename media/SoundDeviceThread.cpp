/*
 * Runs one worker thread that takes the queued buffers in order, hands each to the blocking port
 * and reports its index through the done callback. Queue and the worker meet only through mutex_,
 * pending_ and stopping_; the destructor sets stopping_, drops the unsent buffers, wakes and
 * interrupts the worker, and joins it before the port is closed.
 */
#include "media/SoundDeviceThread.h"

#include "platform/Log.h"

namespace vox {

TSoundDeviceThread::TSoundDeviceThread(std::unique_ptr<ISoundPort> port, TBufferDone done, std::string name)
    : port_(std::move(port)), done_(std::move(done)), name_(std::move(name)) {}

TSoundDeviceThread::~TSoundDeviceThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    pending_.clear();
  }
  wake_.notify_all();
  port_->Interrupt();
  if (thread_.joinable()) thread_.join();
  port_.reset();  // closes the device after its last transfer
}

void TSoundDeviceThread::Queue(int index, uint8_t* data, size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    pending_.push_back(TPending{index, data, bytes});
  }
  wake_.notify_one();
}

void TSoundDeviceThread::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

bool TSoundDeviceThread::Take(TPending& pending) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
  if (stopping_) return false;
  pending = pending_.front();
  pending_.pop_front();
  return true;
}

void TSoundDeviceThread::Run() {
  TPending pending{};
  while (Take(pending)) {
    // A failed transfer ends the thread for good, so buffers queued after it are never reported.
    if (!port_->Transfer(pending.data, pending.bytes)) {
      const std::string failure = port_->Failure();
      if (!failure.empty()) LogLine("Sound device " + name_ + " failed, now silent: " + failure);
      return;
    }
    done_(pending.index);
  }
}

}  // namespace vox
