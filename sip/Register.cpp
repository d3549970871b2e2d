// Registration of the session: the REGISTER requests, their timers and the digest response.
#include <mutex>

#include "platform/DateTimeText.h"
#include "platform/Exception.h"
#include "sip/Digest.h"
#include "sip/MD5String.h"
#include "sip/RegisterText.h"
#include "sip/SIPSession.h"
#include "transport/UdpSocket.h"

namespace vox {

// Throws while already registered; otherwise starts a fresh attempt with a new Call-ID, sends the
// first REGISTER and arms a timeout.
void TSIPSession::Register(uint32_t timeoutMs) {
  {
    std::lock_guard lock(sessionLock_);
    if (registered_) throw Exception("Already registered");
  }
  // The timer of an earlier attempt must not outlive its id (it could run after the
  // session is gone, or end this new attempt).
  StopTimerField(registerTimer_);

  // Held until the timer is stored, so that an answer handled meanwhile finds it.
  std::lock_guard lock(sessionLock_);
  localPort_ = std::to_string(PortTextValue(localPort_));
  if (localIP_.empty()) localIP_ = ResolveLocalIP();
  // A new Call-ID for each attempt, from the MD5 of the current date, time and local IP.
  registerCallID_ = MD5String(ShortDateText() + LongTimeText() + "@" + localIP_);
  ++registerCSeq_;
  registerWanted_ = true;
  SendRegister();
  // On expiry RegisterTimerProc reports WM_SIP_ERROR unless registered_ was set by then.
  registerTimer_ = StartOneShotTimer(timeoutMs, [this] { RegisterTimerProc(); });
}

void TSIPSession::SendRegister() {
  // Register and Unregister reach these senders while already holding sessionLock_, so the lock is
  // taken a second time on the same thread.
  std::lock_guard lock(sessionLock_);
  registerBranch_ = NewBranchOtherThan(registerBranch_);
  if (!signalSocket_->Active()) OpenSignalSocket();
  // An earlier attempt's nonce and header name are reset so neither is carried into this attempt's
  // credentials.
  challenge_.Nonce.clear();
  authHeaderName_ = "Authorization";
  SendRegisterForm(TRegisterForm::First);
}

void TSIPSession::SendAuthRegister() {
  std::lock_guard lock(sessionLock_);
  registerBranch_ = NewBranchOtherThan(registerBranch_);
  // Each request of an attempt takes the next CSeq: a first REGISTER sent as 5 is followed by 6.
  ++registerCSeq_;
  SendRegisterForm(TRegisterForm::WithCredentials);
}

// Marks registration as unwanted before ending the calls, then sends the expires-0 REGISTER and
// arms its own timeout.
void TSIPSession::Unregister(uint32_t timeoutMs) {
  {
    std::lock_guard lock(sessionLock_);
    registerWanted_ = false;
  }
  EndCallsForUnregister();
  StopTimerField(unregisterTimer_);  // as in Register: no timer id is ever lost

  std::lock_guard lock(sessionLock_);
  SendUnregister();
  // When it fires, UnregisterTimerProc clears registered_ and posts WM_SIP_UNREGISTERED.
  unregisterTimer_ = StartOneShotTimer(timeoutMs, [this] { UnregisterTimerProc(); });
}

void TSIPSession::SendUnregister() {
  std::lock_guard lock(sessionLock_);
  registerBranch_ = NewBranchOtherThan(registerBranch_);
  ++registerCSeq_;
  SendRegisterForm(TRegisterForm::Ending);
}

void TSIPSession::SendRegisterForm(TRegisterForm form) {
  std::lock_guard lock(sessionLock_);
  TRegisterFields fields;
  fields.ServerIP = serverIP_;
  fields.LocalIP = localIP_;
  fields.LocalPort = localPort_;
  fields.UserName = userName_;
  fields.MaxForwards = maxForwards_;
  fields.Branch = registerBranch_;
  fields.CallID = registerCallID_;
  fields.CSeq = registerCSeq_;
  // Credentials are built only for the two later forms; the first REGISTER carries none.
  if (form != TRegisterForm::First) {
    const TNoQopPart noQop = form == TRegisterForm::Ending ? TNoQopPart::Nothing : TNoQopPart::EmptyOpaque;
    fields.Credentials =
        BuildCredentialsLine(authHeaderName_, userName_, challenge_.Realm, challenge_.Nonce, serverIP_,
                             ComputeResponse("REGISTER"), DigestQopPart(challenge_.Qop, challenge_.Opaque, noQop));
  }
  SendPacket(BuildRegisterText(fields, form));
}

std::string TSIPSession::ComputeResponse(const std::string& method) const {
  std::lock_guard lock(sessionLock_);
  return DigestResponse(method, serverIP_, userName_, challenge_.Realm, password_, challenge_.Qop, challenge_.Nonce,
                        challenge_.Opaque);
}

void TSIPSession::RegisterTimerProc() {
  std::lock_guard lock(sessionLock_);
  // An answer that set registered_ in time makes the expiry do nothing; otherwise the attempt is
  // given up and reported.
  if (registered_) return;
  registerWanted_ = false;
  eventWindow_->Post(WM_SIP_ERROR);
}

void TSIPSession::UnregisterTimerProc() {
  std::lock_guard lock(sessionLock_);
  registered_ = false;
  eventWindow_->Post(WM_SIP_UNREGISTERED);
}

void TSIPSession::StopTimerField(TTimerId& field) {
  TTimerId id;
  {
    std::lock_guard lock(sessionLock_);
    id = field;
    field = NoTimer;
  }
  // StopTimer runs after sessionLock_ is released; the timer procedures take that lock themselves.
  StopTimer(id);
}

}  // namespace vox
