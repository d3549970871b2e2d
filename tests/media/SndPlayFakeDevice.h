#pragma once
// A sound device for tests: it keeps every queued buffer until the test hands one back
// (CompleteNext), from whatever thread the test calls it on, like a device's own thread.
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/SoundDevice.h"

namespace vox::test {

class TFakeSoundDevice : public ISoundDevice {
public:
  struct TState {
    std::mutex mutex;        // guards every field below but done's call
    std::mutex callbackMutex;  // held while a done function runs; a closing stream takes it
    struct TPending {
      int index;
      uint8_t* data;
      size_t bytes;
    };
    std::deque<TPending> pending;
    TBufferDone done;
    bool open = false;
    bool started = false;
    std::vector<std::string> events;             // "open capture 8000", "close playback", ...
    std::vector<std::vector<uint8_t>> played;    // playback blocks handed back, in order
  };

  std::string Name() const override { return "fake"; }

  std::unique_ptr<ISoundStream> Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                     std::string& failure) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::string name = direction == TSoundDirection::Capture ? "capture" : "playback";
    if (failOpen_) {
      failure = "fake: no " + name + " device";
      state_->events.push_back("failed " + name);
      return nullptr;
    }
    state_->events.push_back("open " + name + " " + std::to_string(sampleRate));
    state_->pending.clear();
    state_->done = std::move(done);
    state_->open = true;
    state_->started = false;
    return std::make_unique<TStream>(state_, name);
  }

  void FailOpen(bool fail) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    failOpen_ = fail;
  }

  // Hands the oldest queued buffer back. Capture: fills it with `fill` first (its size must
  // be the buffer's); playback: records its bytes as played. False when none is queued.
  bool CompleteNext(const std::vector<uint8_t>& fill = {}) {
    std::lock_guard<std::mutex> callback(state_->callbackMutex);
    TBufferDone done;
    TState::TPending next{};
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (!state_->open || !state_->started || state_->pending.empty()) return false;
      next = state_->pending.front();
      state_->pending.pop_front();
      if (fill.empty()) {
        state_->played.emplace_back(next.data, next.data + next.bytes);
      } else if (fill.size() == next.bytes) {
        std::memcpy(next.data, fill.data(), fill.size());
      } else {
        return false;
      }
      done = state_->done;
    }
    done(next.index);
    return true;
  }

  size_t QueuedCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pending.size();
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->events;
  }
  std::vector<std::vector<uint8_t>> Played() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->played;
  }
  // The bytes of the queued buffers, oldest first.
  std::vector<std::vector<uint8_t>> Queued() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& p : state_->pending) blocks.emplace_back(p.data, p.data + p.bytes);
    return blocks;
  }

private:
  class TStream : public ISoundStream {
  public:
    TStream(std::shared_ptr<TState> state, std::string name) : state_(std::move(state)), name_(std::move(name)) {}
    ~TStream() override {
      std::lock_guard<std::mutex> callback(state_->callbackMutex);  // waits for a running done
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->open = false;
      state_->pending.clear();
      state_->done = nullptr;
      state_->events.push_back("close " + name_);
    }
    void Queue(int index, uint8_t* data, size_t bytes) override {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->pending.push_back({index, data, bytes});
    }
    void Start() override {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->started = true;
    }

  private:
    std::shared_ptr<TState> state_;
    std::string name_;
  };

  std::shared_ptr<TState> state_ = std::make_shared<TState>();
  bool failOpen_ = false;  // guarded by state_->mutex
};

}  // namespace vox::test
