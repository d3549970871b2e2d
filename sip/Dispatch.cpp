// Dispatch of the datagrams received on the signalling socket (signalling receive thread),
// and the handling of the answers to REGISTER.
#include <exception>
#include <mutex>

#include "platform/Log.h"
#include "sip/SIPParser.h"
#include "sip/SIPSession.h"
#include "transport/UdpSocket.h"

namespace vox {
namespace {

std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

void TSIPSession::HandlePacket(TUdpSocket& socket, TPeerInfo&) {
  std::lock_guard dispatching(dispatchLock_);  // a line found below stays attached meanwhile
  try {
    const std::string serverIP = ServerIP();
    int length = 0;
    if (!socket.ReadPacket(receiveBuffer_.data(), static_cast<int>(receiveBuffer_.size()), serverIP,
                           PortTextValue(ServerPort()), length)) {
      return;  // nothing was read
    }
    if (socket.PeerInfo().Address != serverIP) return;  // only the server is listened to
    const std::string text(receiveBuffer_.data(), static_cast<size_t>(length));

    PostSIPPacket(text);
    TSIPLine* line = FindLine(text);
    const TSIPParser parser(text);
    const std::string method = parser.GetCSeqMethod();
    if (method == "REGISTER") {
      HandleRegisterAnswer(parser);
    } else if (method == "INFO") {
      HandleInfo(text, parser, line);
    } else if (method == "BYE") {
      HandleBye(text, parser, line);
    } else if (method == "CANCEL") {
      HandleCancel(text, parser, line);
    } else if (method == "INVITE") {
      HandleInvite(text, parser, line);
    }
    // any other method (ACK, OPTIONS, NOTIFY, none): dropped without a reply
  } catch (const std::exception& e) {
    LogLine(std::string("SIP session: a received message was not handled: ") + e.what());
  }
}

void TSIPSession::HandleRegisterAnswer(const TSIPParser& parser) {
  const std::string status = parser.GetStatusCode();
  std::unique_lock lock(sessionLock_);
  if (status == "401") {
    const bool challenged = !challenge_.Nonce.empty();
    challenge_ = TChallenge{parser.GetWwwNonce(), parser.GetWwwRealm(), parser.GetWwwOpaque(), parser.GetWwwQop()};
    if (!challenged) {
      SendAuthRegister();
      return;
    }
    // The credentials were refused.
    registered_ = false;
    lock.unlock();
    StopTimerField(registerTimer_);
    eventWindow_->Post(WM_SIP_ERROR);
  } else if (status == "407") {
    if (!challenge_.Nonce.empty()) return;  // a running attempt ends by its time-out
    challenge_ =
        TChallenge{parser.GetProxyNonce(), parser.GetProxyRealm(), parser.GetProxyOpaque(), parser.GetProxyQop()};
    authHeaderName_ = "Proxy-Authorization";
    SendAuthRegister();
  } else if (status == "200") {
    // A 200 without an Expires header counts as not "0".
    if (Trimmed(parser.GetExpires()) != "0" && registerWanted_) {
      registered_ = true;
      lock.unlock();
      StopTimerField(registerTimer_);
      eventWindow_->Post(WM_SIP_REGISTERED);
    } else {
      registered_ = false;
      lock.unlock();
      StopTimerField(unregisterTimer_);
      eventWindow_->Post(WM_SIP_UNREGISTERED);
    }
  }
}

}  // namespace vox
