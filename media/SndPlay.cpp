/*
 * Runs one sound stream at a time and moves 320-byte frames between it and the caller. In capture,
 * buffers circle between the device and this object: each buffer the device returns is cut into
 * frames for the capture queue and handed straight back. In playback, frames are gathered into 80
 * ms blocks and each block goes to a free buffer. The done notice comes back as a posted message
 * carrying the open count. The markers array records, for each buffer, whether the device holds
 * it.
 */
#include "media/SndPlay.h"

#include <cstring>
#include <mutex>

#include "media/SoundBackendChoice.h"
#include "platform/Log.h"

namespace vox {

TSndPlay::TSndPlay(TComponent* owner) : TSndPlay(owner, CreateSoundDevice()) {}

TSndPlay::TSndPlay(TComponent* owner, std::shared_ptr<ISoundDevice> device)
    : TComponent(owner), device_(std::move(device)), window_([this](const TMessage& m) { HandleMessage(m); }) {
  // Every buffer starts out free, so the first StartPlaying finds all 16 available.
  for (auto& marker : markers_) marker.store(MarkerDoneOrFree);
}

TSndPlay::~TSndPlay() { Stop(); }

void TSndPlay::ReportOpenFailure(const char* direction, const std::string& failure) {
  if (failure == lastFailure_) return;  // said once already
  lastFailure_ = failure;
  LogLine(std::string("Sound ") + direction + " device not opened, it stays silent: " + failure);
}

void TSndPlay::StartRecording() {
  if (Mode() != ModeClosed) Stop();
  std::string failure = "no sound device";
  std::unique_ptr<ISoundStream> stream;
  // The stream is opened outside lock_; the done function given to it runs later on the device's
  // thread and calls CaptureDone.
  if (device_) stream = device_->Open(TSoundDirection::Capture, CaptureRate, [this](int i) { CaptureDone(i); }, failure);
  ISoundStream* started = stream.get();
  {
    std::lock_guard<TRecursiveLock> guard(lock_);
    // MarkerNew makes Requeue hand each buffer to the device without first cutting it into frames,
    // since nothing has been recorded into it yet.
    for (auto& marker : markers_) marker.store(MarkerNew);
    stream_ = std::move(stream);
    mode_.store(ModeRecording);
    Requeue();  // all 16 buffers go to the device, no frames are queued
  }
  if (started) {
    // A successful open clears the last reason, so a later failure with the same text is logged
    // again.
    lastFailure_.clear();
    started->Start();
  } else {
    ReportOpenFailure("capture", failure);
  }
}

void TSndPlay::StartPlaying(int sampleRate) {
  if (Mode() != ModeClosed) Stop();
  // Each playback open gets a new number; notices posted by an earlier stream carry an older one,
  // and HandleMessage ignores them.
  const uint32_t open = opens_.fetch_add(1) + 1;
  std::string failure = "no sound device";
  std::unique_ptr<ISoundStream> stream;
  if (device_) {
    stream = device_->Open(
        TSoundDirection::Playback, sampleRate,
        [this, open](int i) { window_.Post(MsgOutputDone, static_cast<uintptr_t>(i), static_cast<intptr_t>(open)); },
        failure);
  }
  ISoundStream* started = stream.get();
  {
    std::lock_guard<TRecursiveLock> guard(lock_);
    for (auto& marker : markers_) marker.store(MarkerDoneOrFree);
    gathered_ = 0;
    stream_ = std::move(stream);
    mode_.store(ModePlaying);
  }
  if (started) {
    lastFailure_.clear();
    started->Start();
  } else {
    ReportOpenFailure("playback", failure);
  }
}

void TSndPlay::Stop() {
  if (Mode() == ModeClosed) return;
  std::unique_ptr<ISoundStream> stream;
  {
    std::lock_guard<TRecursiveLock> guard(lock_);
    mode_.store(ModeClosed);  // before the reset: buffers it returns are neither re-queued nor cut
    stream = std::move(stream_);
    gathered_ = 0;
  }
  stream.reset();  // outside the lock: waits for a running capture notice, which takes the lock
  // The markers are reset only after the stream is destroyed, when by the ISoundStream contract no
  // buffer is touched any more.
  for (auto& marker : markers_) marker.store(MarkerDoneOrFree);
  if (OnStopped) OnStopped(this);
}

int TSndPlay::FrameCount() {
  std::lock_guard<TRecursiveLock> guard(lock_);
  return static_cast<int>(queue_.size());
}

void TSndPlay::ReadFrame(void* destination) {
  std::lock_guard<TRecursiveLock> guard(lock_);
  if (queue_.empty()) return;
  std::memcpy(destination, queue_.front().data(), FrameBytes);
  queue_.pop_front();
}

void TSndPlay::WriteFrame(const void* frame) {
  // This is checked once without the lock to return early, then again under the lock because Stop
  // may have closed the stream in between.
  if (Mode() != ModePlaying) return;
  std::lock_guard<TRecursiveLock> guard(lock_);
  if (Mode() != ModePlaying) return;
  std::memcpy(gather_.data() + gathered_ * FrameBytes, frame, FrameBytes);
  // Example: the first three calls only copy into gather_, and the fourth sends all 1280 bytes as
  // one block.
  if (++gathered_ < GatherFrames) return;
  gathered_ = 0;
  if (!stream_) return;  // silent device
  for (int i = 0; i < BufferCount; ++i) {
    if (markers_[i].load() != MarkerDoneOrFree) continue;
    std::memcpy(buffers_[i].data(), gather_.data(), GatherBytes);
    markers_[i].store(MarkerWithDevice);
    stream_->Queue(i, buffers_[i].data(), GatherBytes);
    return;
  }
  // Every buffer is with the device: the block is dropped.
}

int TSndPlay::BuffersWithDevice() const {
  if (Mode() != ModePlaying) return 0;
  int count = 0;
  for (const auto& marker : markers_) count += marker.load() == MarkerWithDevice ? 1 : 0;
  return count;
}

void TSndPlay::CaptureDone(int index) {
  std::lock_guard<TRecursiveLock> guard(lock_);
  if (index < 0 || index >= BufferCount) return;
  markers_[index].store(MarkerDoneOrFree);
  Requeue();
}

void TSndPlay::Requeue() {
  // Also reached from CaptureDone after Stop has set ModeClosed; in that case nothing is queued.
  if (Mode() != ModeRecording || !stream_) return;
  for (int i = 0; i < BufferCount; ++i) {
    const int marker = markers_[i].load();
    if (marker < MarkerNew) continue;  // with the device
    if (marker == MarkerDoneOrFree) {
      // The buffer always counts as full, whatever the device recorded.
      for (size_t f = 0; f < BufferFrames; ++f) QueueFrame(buffers_[i].data() + f * FrameBytes);
    }
    markers_[i].store(MarkerWithDevice);
    stream_->Queue(i, buffers_[i].data(), BufferBytes);
  }
}

void TSndPlay::QueueFrame(const uint8_t* frame) {
  while (queue_.size() > MaxQueuedFrames - 1) queue_.pop_back();  // the newest makes room
  auto& slot = queue_.emplace_back();
  std::memcpy(slot.data(), frame, FrameBytes);
}

void TSndPlay::HandleMessage(const TMessage& message) {
  if (message.Msg != MsgOutputDone) return;
  if (static_cast<uint32_t>(message.LParam) != opens_.load()) return;  // from an earlier open
  if (message.WParam >= static_cast<uintptr_t>(BufferCount)) return;
  markers_[message.WParam].store(MarkerDoneOrFree);
}

}  // namespace vox
