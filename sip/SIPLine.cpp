// The line component: construction and destruction in their orders, its properties, the
// session it works on and the choice of its local RTP port.
#include "sip/SIPLine.h"

#include <mutex>

#include "media/SndPlay.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/TickCount.h"
#include "sip/ControlThread.h"
#include "sip/CallIdentifiers.h"
#include "sip/Sdp.h"
#include "transport/UdpSocket.h"

namespace vox {
namespace {

constexpr int PlaybackRate = 8000;          // samples per second
constexpr uint32_t WorkerEndWaitMs = 100;   // the destructor's wait before it frees the worker
constexpr int RtpPortCandidates = 300;      // ports above the session's base port tried
constexpr uint32_t SsrcRandomRange = 5000;  // 0..4999, plus the tick count

}  // namespace

TSIPLine::TSIPLine(TComponent* owner) : TComponent(owner) {
  playback_ = std::make_unique<TSndPlay>(nullptr);
  playback_->StartPlaying(PlaybackRate);
  // The signals and the lock are members; the texts start empty, the atomics at their
  // initial values (state Idle, no remote port, counters 0).
  localTag_ = NewLocalTag();
  worker_ = std::make_unique<TControlThread>(*this);
  rtpSocket_ = std::make_unique<TUdpSocket>();
  rtpSocket_->OnDataAvailable = [this](TUdpSocket& sender, TPeerInfo& peer) { HandleRtpPacket(sender, peer); };
  ssrc_.store(Random(SsrcRandomRange) + GetTickCount());
  sdpSessionNumber_ = SdpSessionNumber(Random(SsrcRandomRange), GetTickCount());
  if (!IsDesigning() && !(owner != nullptr && owner->IsDesigning())) worker_->Start();
}

TSIPLine::~TSIPLine() {
  worker_->Terminate();
  worker_->WaitFor(WorkerEndWaitMs);
  worker_.reset();  // waits until the thread has ended; it leaves the line Idle
  // Out of the session's list first, and no received message handled with it any more:
  // dispatch uses the line it found without a lock.
  TSIPSession* session = Session();
  if (session != nullptr) {
    session->RemoveLine(this);
    session->WaitForDispatch();
  }
  if (Active()) {
    try {
      HangUp();
    } catch (const std::exception& e) {
      LogLine(std::string("SIP line: the BYE of a destroyed line was not sent: ") + e.what());
    }
  }
  rtpSocket_.reset();  // closes the socket, its receive thread first
  if (session != nullptr) session->RemoveFreeNotification(this);
  playback_.reset();
}

void TSIPLine::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::Remove && component != nullptr && component == Session()) {
    // The session is being destroyed: forget it without RemoveLine.
    std::unique_lock use(sessionUse_);
    session_.store(nullptr);
  }
}

void TSIPLine::ForgetSession(TSIPSession* session) {
  std::unique_lock use(sessionUse_);
  if (session_.load() == session) session_.store(nullptr);
}

// ----- properties -----

std::string TSIPLine::PhoneNumber() const {
  std::lock_guard lock(lock_);
  return phoneNumber_;
}

void TSIPLine::SetPhoneNumber(const std::string& value) {
  std::lock_guard lock(lock_);
  phoneNumber_ = value;
}

std::string TSIPLine::LocalTag() const {
  std::lock_guard lock(lock_);
  return localTag_;
}

std::string TSIPLine::RemoteTag() const {
  std::lock_guard lock(lock_);
  return remoteTag_;
}

std::string TSIPLine::CallID() const {
  std::lock_guard lock(lock_);
  return callID_;
}

std::string TSIPLine::LastResponseCode() const {
  std::lock_guard lock(lock_);
  return lastResponseCode_;
}

int TSIPLine::RtpPort() const { return rtpSocket_->Port(); }

// ----- the session -----

void TSIPLine::SetSession(TSIPSession* value) {
  TSIPSession* current = Session();
  if (value == current) return;
  if (current != nullptr) {
    current->RemoveLine(this);
    current->RemoveFreeNotification(this);
  }
  {
    std::unique_lock use(sessionUse_);
    session_.store(value);
  }
  if (value == nullptr) return;
  value->FreeNotification(this);  // each is told when the other goes
  value->AddLine(this);
  if (!IsDesigning()) PickRtpPort();
}

void TSIPLine::PickRtpPort() {
  TSIPSession* session = Session();
  if (session == nullptr) return;
  {
    std::lock_guard sessionLock(session->SessionLock());
    const int base = session->RtpBasePort();
    int i = base;
    while (i < base + RtpPortCandidates) {
      for (const TSIPLine* line : session->Lines()) {
        if (line->rtpSocket_->Port() == i + 1) {
          ++i;
          break;
        }
      }
      if (i % 2 != 0) break;
      ++i;
    }
    rtpSocket_->SetPort(i + 1);
  }
  SetRemoteRtpAddress(session->ServerIP());
}

// ----- what dispatch and the session write -----

std::string TSIPLine::AuthHeaderName() const {
  std::lock_guard lock(lock_);
  return authHeaderName_;
}

void TSIPLine::SetChallenge(const std::string& headerName, const std::string& nonce) {
  std::lock_guard lock(lock_);
  authHeaderName_ = headerName;
  nonce_ = nonce;
}

void TSIPLine::SetNonce(const std::string& nonce) {
  std::lock_guard lock(lock_);
  nonce_ = nonce;
}

void TSIPLine::SetLastResponseCode(const std::string& code) {
  std::lock_guard lock(lock_);
  lastResponseCode_ = code;
}

void TSIPLine::SetRemoteTag(const std::string& tag) {
  std::lock_guard lock(lock_);
  remoteTag_ = tag;
}

void TSIPLine::SetRemoteRtpAddress(const std::string& address) {
  std::lock_guard lock(lock_);
  remoteRtpAddress_ = address;
}

void TSIPLine::SetDialogRoute(const std::string& target, const std::string& routeLine) {
  std::lock_guard lock(lock_);
  remoteTarget_ = target;
  routeLine_ = routeLine;
}

void TSIPLine::ClearBusyCount() {
  std::lock_guard lock(lock_);
  digits_.ClearBusyCount();
}

std::string TSIPLine::SdpAnswer() const {
  TSIPSession* session = Session();
  return BuildSdpAnswer({sdpSessionNumber_, session != nullptr ? session->LocalIP() : std::string(), RtpPort()});
}

}  // namespace vox
