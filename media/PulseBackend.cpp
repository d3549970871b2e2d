/*
 * Runs one PulseAudio stream per port on a threaded main loop. Open connects the context and then
 * the stream, waiting under one deadline until both are ready. Transfer then locks the loop and
 * writes or reads until the whole buffer has moved. Every callback only signals the loop, so the
 * waiting thread re-checks the state itself, and a repeating 50 ms timer wakes it so that
 * deadlines and Interrupt are noticed.
 */
#include "media/PulseBackend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/SoundDevicePort.h"
#include "media/SoundDeviceThread.h"

namespace vox {
namespace {

using TClock = std::chrono::steady_clock;

constexpr std::chrono::seconds ConnectTimeout{3};      // for the server and for the stream to be ready
constexpr std::chrono::seconds StallTimeout{2};        // no audio moving for this long: the device failed
constexpr pa_usec_t WakeIntervalUs = 50'000;           // every wait re-checks its deadline this often
constexpr uint32_t PlaybackLatencyBytes = 2 * 1280;    // two 80 ms blocks queued at the server
constexpr uint32_t CaptureFragmentBytes = 640;         // 40 ms at 8000 samples per second

class TPulsePort : public ISoundPort {
public:
  TPulsePort(TSoundDirection direction, int sampleRate) : direction_(direction), sampleRate_(sampleRate) {}
  ~TPulsePort() override;

  bool Open(std::string& failure);
  bool Transfer(uint8_t* data, size_t bytes) override;
  void Interrupt() override;
  std::string Failure() const override { return failure_; }

private:
  // Callbacks run on the loop's thread, and waking the waiter is all they do.
  static void Signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }
  static void OnContextState(pa_context*, void* loop) { Signal(static_cast<pa_threaded_mainloop*>(loop)); }
  static void OnStreamState(pa_stream*, void* loop) { Signal(static_cast<pa_threaded_mainloop*>(loop)); }
  static void OnStreamData(pa_stream*, size_t, void* loop) { Signal(static_cast<pa_threaded_mainloop*>(loop)); }
  static void OnWake(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  std::string ContextError() const { return pa_strerror(pa_context_errno(context_)); }
  // With the loop locked: true when the stream is ready to move audio, else sets failure_.
  bool StreamUsable();
  bool PlaybackLocked(const uint8_t* data, size_t bytes);
  bool CaptureLocked(uint8_t* data, size_t bytes);

  const TSoundDirection direction_;
  const int sampleRate_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* wake_ = nullptr;
  // The fields below are guarded by the loop's lock.
  bool interrupted_ = false;
  const uint8_t* fragment_ = nullptr;  // a peeked capture fragment not yet used up
  size_t fragmentBytes_ = 0;
  size_t fragmentUsed_ = 0;
  // True while a fragment from pa_stream_peek is held; it must be released with pa_stream_drop
  // before the next peek and before the stream is disconnected.
  bool holdingFragment_ = false;
  std::string failure_;
};

void TPulsePort::OnWake(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self) {
  auto* port = static_cast<TPulsePort*>(self);
  // Rescheduling from inside the callback makes the wake repeat every 50 ms for the port's whole
  // life.
  pa_context_rttime_restart(port->context_, event, pa_rtclock_now() + WakeIntervalUs);
  Signal(port->loop_);
}

// Each early return leaves whatever was made so far to the destructor, which frees only the
// pointers that are set.
bool TPulsePort::Open(std::string& failure) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    failure = "pulse: cannot create the client loop";
    return false;
  }
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "voxbench");
  if (!context_) {
    failure = "pulse: cannot create the client context";
    return false;
  }
  pa_context_set_state_callback(context_, OnContextState, loop_);
  // With NOAUTOSPAWN no server is started; connection progress is reported through OnContextState.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    failure = "pulse: no sound server (" + ContextError() + ")";
    return false;
  }
  if (pa_threaded_mainloop_start(loop_) < 0) {
    failure = "pulse: cannot start the client loop";
    return false;
  }
  // From here on the loop's thread is running, so the context and the stream are touched only
  // under its lock.
  pa_threaded_mainloop_lock(loop_);
  wake_ = pa_context_rttime_new(context_, pa_rtclock_now() + WakeIntervalUs, OnWake, this);
  // One deadline covers both the context and the stream becoming ready, 3 seconds in all.
  const auto deadline = TClock::now() + ConnectTimeout;
  pa_context_state_t state;
  while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(state)) {
      failure = "pulse: no sound server (" + ContextError() + ")";
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    if (TClock::now() >= deadline) {
      failure = "pulse: the sound server did not answer";
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }

  const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(sampleRate_), 1};
  const bool capture = direction_ == TSoundDirection::Capture;
  stream_ = pa_stream_new(context_, capture ? "voxbench capture" : "voxbench playback", &spec, nullptr);
  if (!stream_) {
    failure = "pulse: cannot create a stream (" + ContextError() + ")";
    pa_threaded_mainloop_unlock(loop_);
    return false;
  }
  pa_stream_set_state_callback(stream_, OnStreamState, loop_);
  pa_buffer_attr attr;
  std::memset(&attr, 0xFF, sizeof attr);  // (uint32_t)-1: the server's choice
  int result;
  if (capture) {
    // Only the field for this direction is set; every other field keeps the server's choice.
    attr.fragsize = CaptureFragmentBytes;
    pa_stream_set_read_callback(stream_, OnStreamData, loop_);
    result = pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY);
  } else {
    attr.tlength = PlaybackLatencyBytes;
    pa_stream_set_write_callback(stream_, OnStreamData, loop_);
    result = pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
  }
  if (result < 0) {
    failure = "pulse: cannot connect the stream (" + ContextError() + ")";
    pa_threaded_mainloop_unlock(loop_);
    return false;
  }
  pa_stream_state_t streamState;
  // The wait returns on a stream state change, on the 50 ms wake or on any other signal, so the
  // deadline is checked at least that often.
  while ((streamState = pa_stream_get_state(stream_)) != PA_STREAM_READY) {
    if (!PA_STREAM_IS_GOOD(streamState)) {
      failure = "pulse: the stream failed (" + ContextError() + ")";
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    if (TClock::now() >= deadline) {
      failure = "pulse: the sound server did not set up the stream";
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_threaded_mainloop_unlock(loop_);
  return true;
}

// The stream and context are released under the loop's lock, and the loop thread is stopped only
// after that lock is let go.
TPulsePort::~TPulsePort() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    // A fragment that was peeked but not used up is dropped before the stream is disconnected.
    if (holdingFragment_) pa_stream_drop(stream_);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (wake_) pa_threaded_mainloop_get_api(loop_)->time_free(wake_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void TPulsePort::Interrupt() {
  pa_threaded_mainloop_lock(loop_);
  // The flag is never cleared: every later Transfer with bytes to move returns false, and failure_
  // is left empty.
  interrupted_ = true;
  Signal(loop_);
  pa_threaded_mainloop_unlock(loop_);
}

bool TPulsePort::StreamUsable() {
  if (interrupted_) return false;
  // Either the context or the stream leaving the ready state ends the port; the context's error
  // text is used for both.
  if (pa_context_get_state(context_) != PA_CONTEXT_READY || pa_stream_get_state(stream_) != PA_STREAM_READY) {
    failure_ = "pulse: lost the sound server (" + ContextError() + ")";
    return false;
  }
  return true;
}

bool TPulsePort::Transfer(uint8_t* data, size_t bytes) {
  pa_threaded_mainloop_lock(loop_);
  const bool ok = direction_ == TSoundDirection::Capture ? CaptureLocked(data, bytes) : PlaybackLocked(data, bytes);
  pa_threaded_mainloop_unlock(loop_);
  return ok;
}

bool TPulsePort::PlaybackLocked(const uint8_t* data, size_t bytes) {
  // The stall deadline restarts after every write, so the port fails only after 2 seconds with no
  // progress at all; a slow server that keeps taking audio does not fail.
  auto stallDeadline = TClock::now() + StallTimeout;
  while (bytes > 0) {
    if (!StreamUsable()) return false;
    // (size_t)-1 is how the library reports an error here.
    const size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<size_t>(-1)) {
      failure_ = "pulse: " + ContextError();
      return false;
    }
    if (writable > 0) {
      // Rounded down to whole samples: a writable size of 1 gives 0, and the loop waits.
      const size_t count = std::min(writable, bytes) & ~size_t{1};
      if (count > 0) {
        if (pa_stream_write(stream_, data, count, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
          failure_ = "pulse: " + ContextError();
          return false;
        }
        data += count;
        bytes -= count;
        stallDeadline = TClock::now() + StallTimeout;
        continue;
      }
    }
    if (TClock::now() >= stallDeadline) {
      failure_ = "pulse: the sound server stopped taking audio";
      return false;
    }
    // The write callback, the wake timer or Interrupt ends this wait.
    pa_threaded_mainloop_wait(loop_);
  }
  return true;
}

// Fragments can be larger or smaller than the request. With 640-byte fragments, a 1280-byte
// request uses two, while a 320-byte request copies half of one and keeps the rest for the next
// call.
bool TPulsePort::CaptureLocked(uint8_t* data, size_t bytes) {
  auto stallDeadline = TClock::now() + StallTimeout;
  while (bytes > 0) {
    if (!StreamUsable()) return false;
    if (!holdingFragment_) {
      const void* fragment = nullptr;
      size_t length = 0;
      if (pa_stream_peek(stream_, &fragment, &length) < 0) {
        failure_ = "pulse: " + ContextError();
        return false;
      }
      if (length == 0) {  // nothing recorded yet
        if (TClock::now() >= stallDeadline) {
          failure_ = "pulse: the sound server stopped sending audio";
          return false;
        }
        pa_threaded_mainloop_wait(loop_);
        continue;
      }
      fragment_ = static_cast<const uint8_t*>(fragment);  // null: a hole, read as silence
      fragmentBytes_ = length;
      fragmentUsed_ = 0;
      holdingFragment_ = true;
      stallDeadline = TClock::now() + StallTimeout;
    }
    const size_t count = std::min(bytes, fragmentBytes_ - fragmentUsed_);
    if (fragment_) {
      std::memcpy(data, fragment_ + fragmentUsed_, count);
    } else {
      std::memset(data, 0, count);
    }
    data += count;
    bytes -= count;
    fragmentUsed_ += count;
    // Only a fully used fragment is released; a partly used one stays held across calls, guarded
    // by the loop's lock.
    if (fragmentUsed_ == fragmentBytes_) {
      pa_stream_drop(stream_);
      holdingFragment_ = false;
      fragment_ = nullptr;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<ISoundStream> TPulseSoundDevice::Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                                      std::string& failure) {
  auto port = std::make_unique<TPulsePort>(direction, sampleRate);
  // On failure the port is destroyed here, releasing whatever Open had created.
  if (!port->Open(failure)) return nullptr;
  return std::make_unique<TSoundDeviceThread>(std::move(port), std::move(done),
                                              direction == TSoundDirection::Capture ? "pulse capture" : "pulse playback");
}

}  // namespace vox
