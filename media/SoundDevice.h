#pragma once
// The sound device interface: what TSndPlay needs from a sound card, and nothing more.
//
// A device opens streams of signed 16-bit little-endian mono samples, one direction each.
// The caller owns every buffer. It hands a buffer to the stream with Queue; the stream works
// through its buffers in the order they were queued (capture: fills the whole buffer;
// playback: plays its bytes) and reports each one back by calling the done function given
// to Open, on a thread of its own. The done function may queue buffers again from inside.
//
// Backends (one file each): pulse, alsa, null and file; SoundBackendChoice.h picks one.
// Only the backend sources include a sound library's headers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vox {

enum class TSoundDirection { Capture, Playback };

// Every stream carries 16-bit mono samples.
constexpr size_t SoundBytesPerSample = 2;

// Reports one buffer back: its index as given to Queue.
using TBufferDone = std::function<void(int index)>;

class ISoundStream {
public:
  // Closes the stream. Once it returns, the done function is not running and never runs
  // again, and no buffer is touched; buffers still queued are forgotten, not reported.
  // Never call it from inside the done function.
  virtual ~ISoundStream() = default;

  // Hands one buffer to the stream. Safe from any thread, also from inside the done function.
  virtual void Queue(int index, uint8_t* data, size_t bytes) = 0;
  // Starts the flow of buffers (capture: recording begins). Called once, after Open.
  virtual void Start() = 0;
};

class ISoundDevice {
public:
  virtual ~ISoundDevice() = default;
  // The backend's name as VOXBENCH_AUDIO spells it.
  virtual std::string Name() const = 0;
  // Opens a stream at sampleRate samples per second. Returns nullptr and sets failure to a
  // one-line reason when the device cannot be opened. Never throws. Every wait inside is
  // bounded.
  virtual std::unique_ptr<ISoundStream> Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                             std::string& failure) = 0;
};

}  // namespace vox
