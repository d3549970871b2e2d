// Call control of the line: starting and ending calls, the INVITE, BYE and ACK it sends, the
// acceptance of an incoming INVITE, media requests, and the Active and Connected flags.
#include <mutex>
#include <shared_mutex>

#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/TickCount.h"
#include "sip/CallIdentifiers.h"
#include "sip/CallMessages.h"
#include "sip/CallReplies.h"
#include "sip/Digest.h"
#include "sip/RegisterText.h"
#include "sip/SIPLine.h"
#include "sip/SIPParser.h"
#include "sip/Sdp.h"
#include "transport/UdpSocket.h"

namespace vox {
namespace {

constexpr uint32_t SsrcRandomRange = 5000;  // 0..4999, plus the tick count
constexpr const char* NoSession = "SIP session not assigned.";

// The session values every request of the line reads.
struct TAccount {
  std::string ServerIP;
  std::string UserName;
  std::string Password;
  std::string LocalIP;
  std::string LocalPort;
  TChallenge Challenge;

  explicit TAccount(const TSIPSession& s)
      : ServerIP(s.ServerIP()), UserName(s.UserName()), Password(s.Password()), LocalIP(s.LocalIP()),
        LocalPort(s.LocalPort()), Challenge(s.Challenge()) {}
};

// The credentials line: the line's header name and nonce, the rest from the session's last
// REGISTER challenge. Empty while headerName is.
std::string Credentials(const std::string& method, const std::string& headerName, const std::string& nonce,
                        const TAccount& a) {
  if (headerName.empty()) return {};
  const std::string response = DigestResponse(method, a.ServerIP, a.UserName, a.Challenge.Realm, a.Password,
                                              a.Challenge.Qop, nonce, a.Challenge.Opaque);
  return BuildCredentialsLine(headerName, a.UserName, a.Challenge.Realm, nonce, a.ServerIP, response,
                              DigestQopPart(a.Challenge.Qop, a.Challenge.Opaque, TNoQopPart::EmptyOpaque));
}

}  // namespace

void TSIPLine::Call() {
  if (Session() == nullptr) throw Exception(NoSession);
  {
    std::lock_guard lock(lock_);
    authHeaderName_.clear();
    digits_.ClearBusyCount();  // a busy tone of an earlier call does not end this one
  }
  SetCallState(Dialing);
}

void TSIPLine::HangUp() { SendBye(); }

void TSIPLine::SendBye() {
  SetCallState(Idle);
  inviteTime_.store(GetTickCount());
  {
    std::shared_lock use(sessionUse_);
    // Without a session the call ends here, and nothing is sent.
    if (TSIPSession* session = session_.load()) {
      const TAccount account(*session);
      const int32_t cseq = session->NextCSeq();
      TByeFields f;
      {
        std::lock_guard lock(lock_);
        if (byeTarget_.empty()) byeTarget_ = "sip:" + account.UserName + "@" + account.LocalIP;
        sequenceNumber_ = cseq;
        // Within a dialog the BYE goes to the far end's Contact along the dialog's route.
        f.Target = remoteTarget_.empty() ? byeTarget_ : remoteTarget_;
        f.Branch = branch_;
        f.PhoneNumber = phoneNumber_;
        f.RemoteTag = remoteTag_;
        f.LocalTag = localTag_;
        f.RouteLine = routeLine_;
        f.CallID = callID_;
        f.MaxForwards = maxForwards_;
      }
      f.LocalIP = account.LocalIP;
      f.LocalPort = account.LocalPort;
      f.ServerIP = account.ServerIP;
      f.UserName = account.UserName;
      f.CSeq = cseq;
      session->SendPacket(BuildByeText(f));
    }
  }
  SetActive(false);
  SetConnected(false);
}

void TSIPLine::SendInvite() {
  std::shared_lock use(sessionUse_);
  TSIPSession* session = session_.load();
  if (session == nullptr) throw Exception(NoSession);
  const TAccount account(*session);
  {
    std::lock_guard lock(lock_);
    branch_ = NewBranchOtherThan(branch_);
    callID_ = NewCallID();
  }
  ssrc_.store(Random(SsrcRandomRange) + GetTickCount());
  const int32_t cseq = session->NextCSeq();
  TInviteFields f;
  {
    std::lock_guard lock(lock_);
    sequenceNumber_ = cseq;
    lastResponseCode_.clear();
    remoteTarget_.clear();  // a new call: the earlier dialog's target and route are gone
    routeLine_.clear();
    f.PhoneNumber = phoneNumber_;
    f.LocalTag = localTag_;
    f.Branch = branch_;
    f.CallID = callID_;
    f.MaxForwards = maxForwards_;
    f.Credentials = Credentials("INVITE", authHeaderName_, nonce_, account);
  }
  f.ServerIP = account.ServerIP;
  f.UserName = account.UserName;
  f.LocalIP = account.LocalIP;
  f.LocalPort = account.LocalPort;
  f.CSeq = cseq;
  f.Sdp = BuildSdpOffer({sdpSessionNumber_, account.LocalIP, RtpPort()});
  session->SendPacket(BuildInviteText(f));
}

std::string TSIPLine::BuildAuthorization(const std::string& method) const {
  std::shared_lock use(sessionUse_);
  const TSIPSession* session = session_.load();
  if (session == nullptr) throw Exception(NoSession);
  const TAccount account(*session);
  std::lock_guard lock(lock_);
  return Credentials(method, authHeaderName_, nonce_, account);
}

void TSIPLine::SendAck(const TSIPParser& response) {
  std::shared_lock use(sessionUse_);
  TSIPSession* session = session_.load();
  if (session == nullptr) throw Exception(NoSession);
  const std::string fallback = "sip:" + PhoneNumber() + "@" + session->ServerIP();
  session->SendPacket(BuildAckText(response, fallback));
}

void TSIPLine::SendByeOk(const TSIPParser& request) {
  std::shared_lock use(sessionUse_);
  TSIPSession* session = session_.load();
  if (session == nullptr) throw Exception(NoSession);
  session->SendPacket(BuildByeOkText(request));
}

void TSIPLine::AcceptInvite(const TSIPParser& invite) {
  {
    std::lock_guard lock(lock_);
    callID_ = invite.GetCallID();
    authHeaderName_.clear();
    nonce_ = invite.GetWwwNonce();
    if (nonce_.empty()) nonce_ = invite.GetProxyNonce();
    branch_ = NewBranchOtherThan(branch_);
    digits_.ClearBusyCount();  // a busy tone of an earlier call does not end this one
  }
  SetCallState(Idle);
  SetRemoteRtpAddress(invite.GetSdpAddress());
  StoreRtpPort(PortTextValue(invite.GetSdpAudioPort(), 0));
  {
    std::lock_guard lock(lock_);
    localTag_ = NewLocalTag();
    remoteTag_ = invite.GetFromTag();
    // The caller's target and route set (in the order received) for our BYE.
    remoteTarget_ = invite.GetContactUri();
    routeLine_ = RouteLineInReceivedOrder(invite);
  }
  if (RemoteRtpPort() == 0) return;
  SetPhoneNumber(invite.GetFromUser());
  SetActive(true);
  OpenMedia();
  SetLastResponseCode("200");
  SetCallState(Inviting);
}

void TSIPLine::PlayWavFile(const std::string& fileName) {
  {
    std::lock_guard lock(lock_);
    textToSpeak_.clear();
  }
  if (!Active()) throw Exception("Line is not active");
  {
    std::lock_guard lock(lock_);
    wavFileName_ = fileName;
  }
  mediaRequest_.Set();
}

void TSIPLine::Speak(const std::string& text) {
  {
    std::lock_guard lock(lock_);
    wavFileName_.clear();
  }
  if (!Active()) throw Exception("Line is not active");
  {
    std::lock_guard lock(lock_);
    textToSpeak_ = text;
  }
  mediaRequest_.Set();
}

void TSIPLine::SetActive(bool value) {
  std::lock_guard socketLock(rtpSocketLock_);
  if (active_.load() == value) return;
  active_.store(value);
  if (value) return;  // the caller opens the socket itself
  remoteRtpPort_.store(0);
  rtpSocket_->SetActive(false);
}

void TSIPLine::SetConnected(bool value) {
  if (connected_.exchange(value) == value) return;
  if (value) {
    if (OnAnswer) OnAnswer(this);
  } else if (OnHangUp) {
    OnHangUp(this);
  }
}

void TSIPLine::StoreRtpPort(int port) {
  std::lock_guard socketLock(rtpSocketLock_);
  SetRtpPort(port);
}

void TSIPLine::OpenMedia() {
  std::lock_guard socketLock(rtpSocketLock_);
  OpenRtpSocket();
}

}  // namespace vox
