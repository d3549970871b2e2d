#pragma once
// TControlThread: the worker thread of a TSIPLine. Every 20 ms (a periodic pulse on an
// absolute schedule, waited for with a 20 ms time-out) it runs one tick: the step of the
// line's call state (send the INVITE, watch the answer and the INVITE time-out, end a call
// on a busy tone, send one RTP packet of microphone audio, filler or playback audio), then
// the answer step, the key step (OnDTMF) and the media request step. An exception of a tick
// is dropped; the next tick runs as usual.
//
// The capture device and the playback stream are used by this thread alone. The capture
// device exists while the thread runs; the playback stream from the first media request
// until the thread object is destroyed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AutoResetEvent.h"
#include "platform/MemoryStream.h"

namespace vox {

class TSIPLine;
class TSndPlay;

class TControlThread {
public:
  static constexpr uint32_t TickMs = 20;  // period of the tick and time-out of its wait
  static constexpr uint8_t FillerByte = 0x7F;  // every byte of a filler payload
  static constexpr int CatchUpFrames = 6;      // a capture backlog of this many is sent at once
  static constexpr uint32_t BusyToneLimit = 20;  // busy-tone detections beyond which a call ends

  // Created suspended, for line (which outlives it).
  explicit TControlThread(TSIPLine& line);
  // Asks the thread to end and waits until it has.
  ~TControlThread();
  TControlThread(const TControlThread&) = delete;
  TControlThread& operator=(const TControlThread&) = delete;

  void Start();
  // Asks the loop to end after its current tick and wait.
  void Terminate();
  // Waits at most timeoutMs for the thread to end; true when it has (or never started).
  bool WaitFor(uint32_t timeoutMs);

  // The playback stream of WAV and speech audio (worker thread).
  TMemoryStream& PlaybackStream();

private:
  void Execute();
  void Tick();
  void DialingStep();
  void InvitingStep();
  void InCallStep();
  void PlayingStep();
  void IdleStep();
  void AnswerStep();
  void DtmfStep();
  // Loads a requested WAV file or text into the playback stream and moves the call to
  // Playing; the last step of a tick.
  void MediaRequestStep();
  void LoadWavSource(const std::string& fileName);
  void LoadSpeechSource(const std::string& text);

  bool BusyToneHeard();
  void SendFiller();
  void SendCapturedFrame();

  TSIPLine& line_;
  std::atomic<bool> terminated_{false};
  TAutoResetEvent timerSignal_;
  std::unique_ptr<TSndPlay> capture_;
  std::unique_ptr<TMemoryStream> playback_;

  std::mutex endLock_;
  std::condition_variable endChanged_;
  bool ended_ = true;  // under endLock_: no thread runs
  std::thread thread_;
};

}  // namespace vox
