#pragma once
// The blocking side of a backend: one open device in one direction, moving whole buffers.
// TSoundDeviceThread drives a port from a thread of its own and turns it into an ISoundStream.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vox {

class ISoundPort {
public:
  // Closes the device.
  virtual ~ISoundPort() = default;

  // Capture: fills all bytes with recorded samples; playback: plays all bytes. Returns within
  // about the time the audio lasts (a device that stops answering counts as failed after a
  // bounded wait). False when the device failed (Failure() says why) or Interrupt was called.
  virtual bool Transfer(uint8_t* data, size_t bytes) = 0;

  // From any thread: makes a running Transfer return false soon, and every later one at once.
  virtual void Interrupt() = 0;

  // Why the last Transfer failed; empty when it was interrupted.
  virtual std::string Failure() const = 0;
};

}  // namespace vox
