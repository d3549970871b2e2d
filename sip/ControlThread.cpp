#include "sip/ControlThread.h"

#include <array>
#include <exception>

#include "media/G711.h"
#include "media/SndPlay.h"
#include "platform/Exception.h"
#include "platform/TickCount.h"
#include "platform/Timers.h"
#include "sip/SIPLine.h"
#include "transport/UdpSocket.h"

namespace vox {
namespace {

constexpr uint32_t MsPerSecond = 1000;
constexpr size_t PayloadBytes = TSIPLine::RtpPayloadBytes;  // 160 A-law bytes, 20 ms

}  // namespace

TControlThread::TControlThread(TSIPLine& line) : line_(line) {}

TControlThread::~TControlThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TControlThread::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(endLock_);
    ended_ = false;
  }
  thread_ = std::thread([this] { Execute(); });
}

void TControlThread::Terminate() { terminated_.store(true); }

bool TControlThread::WaitFor(uint32_t timeoutMs) {
  std::unique_lock lock(endLock_);
  return endChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
}

TMemoryStream& TControlThread::PlaybackStream() {
  if (!playback_) playback_ = std::make_unique<TMemoryStream>();
  return *playback_;
}

void TControlThread::Execute() {
  // The pulse keeps an absolute 20 ms schedule, so the time a tick takes does not shift
  // the ticks after it.
  const TTimerId pulse = StartPeriodicPulse(TickMs, timerSignal_);
  capture_ = std::make_unique<TSndPlay>(nullptr);
  while (!terminated_.load()) {
    try {
      Tick();
    } catch (...) {
      // an error ends this tick only; the state stays as the tick left it
    }
    // The signal keeps a pulse that comes while the tick runs, so the wait's time-out only
    // stands in for a pulse that never comes. A time-out of one period would race the pulse
    // and tick twice in a row.
    timerSignal_.WaitFor(2 * TickMs);
  }
  capture_.reset();
  StopTimer(pulse);
  line_.SetCallState(TSIPLine::Idle);
  std::lock_guard lock(endLock_);
  ended_ = true;
  endChanged_.notify_all();
}

void TControlThread::Tick() {
  switch (line_.GetCallState()) {
    case TSIPLine::Dialing:
      DialingStep();
      break;
    case TSIPLine::Inviting:
      InvitingStep();
      break;
    case TSIPLine::InCall:
      InCallStep();
      break;
    case TSIPLine::Playing:
      PlayingStep();
      break;
    case TSIPLine::Idle:
      IdleStep();
      break;
    default:
      throw Exception("unknown call state");
  }
  AnswerStep();
  DtmfStep();
  MediaRequestStep();
}

void TControlThread::DialingStep() {
  line_.inviteTime_.store(GetTickCount());
  line_.SendInvite();  // when it cannot be sent the state stays Dialing: tried again next tick
  line_.SetCallState(TSIPLine::Inviting);
}

void TControlThread::InvitingStep() {
  const std::string code = line_.LastResponseCode();
  const char first = code.empty() ? '\0' : code[0];
  if (first == '4' || first == '5' || first == '6') {
    line_.SetCallState(TSIPLine::Idle);
    if (line_.OnError) line_.OnError(&line_);
  } else if (code == "200") {
    if (line_.RemoteRtpPort() == 0 || !line_.rtpSocket_->Active()) line_.SetCallState(TSIPLine::Idle);
  } else if (code == "183") {
    if (line_.rtpSocket_->Active()) SendFiller();  // early media: no time-out any more
  } else {
    const uint32_t elapsedMs = GetTickCount() - line_.inviteTime_.load();
    if (elapsedMs / MsPerSecond >= static_cast<uint32_t>(line_.InviteTimeout())) {
      line_.SendBye();
      line_.SetCallState(TSIPLine::Idle);
      if (line_.OnError) line_.OnError(&line_);
    }
  }
}

void TControlThread::InCallStep() {
  if (!line_.Active()) {
    line_.SetCallState(TSIPLine::Idle);
    return;
  }
  if (BusyToneHeard()) {
    line_.SendBye();  // raises OnHangUp: the call was connected
    line_.SetCallState(TSIPLine::Idle);
    return;
  }
  if (!line_.MicrophoneEnabled()) {
    SendFiller();
    return;
  }
  if (capture_->Mode() != TSndPlay::ModeRecording) capture_->StartRecording();
  if (capture_->FrameCount() < 1) return;  // nothing captured yet: nothing sent
  SendCapturedFrame();
  // A backlog is sent at once until fewer than CatchUpFrames remain queued.
  while (capture_->FrameCount() >= CatchUpFrames) SendCapturedFrame();
}

void TControlThread::PlayingStep() {
  if (!line_.Active()) {
    line_.SetCallState(TSIPLine::Idle);
    return;
  }
  if (BusyToneHeard()) return;
  if (playback_ && playback_->Position() < playback_->Size()) {
    std::array<uint8_t, PayloadBytes> payload{};
    playback_->Read(payload.data(), static_cast<int64_t>(payload.size()));
    line_.SendRtp(payload.data());
    return;
  }
  line_.SetCallState(TSIPLine::InCall);
  if (line_.OnPlayCompleted) line_.OnPlayCompleted(&line_);
}

void TControlThread::IdleStep() {
  if (line_.MicrophoneEnabled() && capture_->Mode() == TSndPlay::ModeRecording) capture_->Stop();
}

void TControlThread::AnswerStep() {
  if (line_.GetCallState() != TSIPLine::Inviting || line_.LastResponseCode() != "200") return;
  line_.SetCallState(TSIPLine::InCall);
  line_.ClearBusyCount();  // a ringback tone heard before the answer does not end the call
  line_.SetConnected(true);  // raises OnAnswer
}

void TControlThread::DtmfStep() {
  if (!line_.dtmfSignal_.TryTake()) return;
  std::string digit;
  {
    std::lock_guard lock(line_.lock_);
    digit = line_.digits_.TakePending();
  }
  // A signal without a waiting key is used up without effect.
  if (!digit.empty() && line_.OnDTMF) line_.OnDTMF(&line_, digit);
}

bool TControlThread::BusyToneHeard() {
  std::lock_guard lock(line_.lock_);
  return line_.digits_.BusyCount() > BusyToneLimit;
}

void TControlThread::SendFiller() {
  std::array<uint8_t, PayloadBytes> filler;
  filler.fill(FillerByte);
  line_.SendRtp(filler.data());
}

void TControlThread::SendCapturedFrame() {
  std::array<int16_t, PacketSamples> samples{};
  capture_->ReadFrame(samples.data());
  std::array<uint8_t, PacketSamples> payload;
  EncodeFrameALaw(samples, payload);  // each sample through u-law to A-law
  line_.SendRtp(payload.data());
}

}  // namespace vox
