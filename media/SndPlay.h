#pragma once
// TSndPlay: one sound device stream, capture (microphone) or playback (speakers), never both.
//
// Audio crosses the interface in frames of 320 bytes: 160 signed 16-bit little-endian mono
// samples, 20 ms at 8000 samples per second.
//
// Capture: 16 buffers of 120 ms (6 frames) go round the device. Each filled buffer is cut
// into frames that join the capture queue; the queue holds at most 9 frames: once full, the
// oldest 8 stay and the ninth place holds the latest frame. FrameCount / ReadFrame take
// frames from the head, under the object's lock; the device's thread fills the queue.
//
// Playback: WriteFrame gathers 4 frames (80 ms) and hands them as one block to the first
// free buffer of 16; with all 16 at the device the block is dropped. The device's notice
// that a block is done reaches the thread that created the object as a posted message
// (platform/MessageWindow.h): that thread must pump its messages (ProcessMessages, or a
// toolkit's wake hook) for buffers to come free again.
//
// A device that cannot be opened leaves the object silent in the mode asked for: nothing is
// captured or played; the reason is logged once. Nothing here throws.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "media/SoundDevice.h"
#include "platform/Component.h"
#include "platform/MessageWindow.h"
#include "platform/RecursiveLock.h"

namespace vox {

class TSndPlay : public TComponent {
public:
  static constexpr size_t FrameSamples = 160;
  static constexpr size_t FrameBytes = FrameSamples * SoundBytesPerSample;  // 320, 20 ms
  static constexpr int CaptureRate = 8000;                                   // samples per second
  static constexpr int BufferCount = 16;
  static constexpr size_t BufferFrames = 6;
  static constexpr size_t BufferBytes = BufferFrames * FrameBytes;  // 1920, 120 ms
  static constexpr size_t GatherFrames = 4;
  static constexpr size_t GatherBytes = GatherFrames * FrameBytes;  // 1280, 80 ms
  static constexpr size_t MaxQueuedFrames = 9;                      // 180 ms

  // Mode values.
  static constexpr uint8_t ModeClosed = 0;
  static constexpr uint8_t ModePlaying = 1;
  static constexpr uint8_t ModeRecording = 2;

  // The message that carries a playback buffer-done notice (WParam: buffer, LParam: open count).
  static constexpr uint32_t MsgOutputDone = 0x3BD;

  // Uses the device that CreateSoundDevice() chooses (SoundBackendChoice.h).
  explicit TSndPlay(TComponent* owner = nullptr);
  // Uses the given device (a test double, or a backend made with MakeSoundDevice).
  TSndPlay(TComponent* owner, std::shared_ptr<ISoundDevice> device);
  ~TSndPlay() override;

  // Opens the capture stream at 8000 samples per second (stopping first when open).
  void StartRecording();
  // Opens the playback stream at sampleRate (stopping first when open).
  void StartPlaying(int sampleRate);
  // Closes whichever stream is open; frames already queued stay readable. Then OnStopped.
  void Stop();

  // Frames waiting in the capture queue.
  int FrameCount();
  // Moves the oldest queued frame (FrameBytes) into destination; leaves it as it was when
  // the queue is empty.
  void ReadFrame(void* destination);
  // Queues one frame (FrameBytes) for playback; ignored unless playing.
  void WriteFrame(const void* frame);

  uint8_t Mode() const { return mode_.load(); }
  // Playback blocks handed to the device whose done notice has not been handled yet.
  int BuffersWithDevice() const;

  // Raised after Stop has closed an open stream, on the thread that called Stop.
  std::function<void(TSndPlay* sender)> OnStopped;

private:
  // Buffer markers.
  static constexpr int MarkerWithDevice = 0;
  static constexpr int MarkerNew = 99;        // capture: not yet given to the device
  static constexpr int MarkerDoneOrFree = 100;  // capture: filled, frames not queued; playback: free

  void CaptureDone(int index);  // the device's thread
  void Requeue();               // under lock_
  void QueueFrame(const uint8_t* frame);  // under lock_
  void HandleMessage(const TMessage& message);  // the creating thread
  void ReportOpenFailure(const char* direction, const std::string& failure);

  std::shared_ptr<ISoundDevice> device_;
  TRecursiveLock lock_;  // guards the capture queue, stream_, the gathering buffer and the re-queueing
  std::unique_ptr<ISoundStream> stream_;
  std::array<std::atomic<int>, BufferCount> markers_;
  std::array<std::array<uint8_t, BufferBytes>, BufferCount> buffers_{};
  std::array<uint8_t, GatherBytes> gather_{};
  size_t gathered_ = 0;
  std::deque<std::array<uint8_t, FrameBytes>> queue_;
  std::atomic<uint8_t> mode_{ModeClosed};
  std::atomic<uint32_t> opens_{0};  // tells done notices of an earlier playback open apart
  std::string lastFailure_;         // the owner's thread
  TMessageWindow window_;           // last: created on the constructing thread, gone first
};

}  // namespace vox
