#include "sip/SIPSession.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "platform/Random.h"
#include "transport/LocalIP.h"
#include "transport/RouteLocalIP.h"
#include "transport/UdpSocket.h"

namespace vox {
namespace {

constexpr int RtpBasePortFirst = 17001;       // odd
constexpr int RtpBasePortStep = 20;           // ports per session
constexpr uint32_t RtpBasePortChoices = 80;   // k in 0..79
// A received SIP datagram may hold up to 65535 bytes (INVITEs and 200s with SDP, several
// Via lines and Record-Route easily pass 1024 bytes).
constexpr size_t MaxSIPDatagramBytes = 65535;
// Kernel receive buffer of the signalling socket: room for a few datagrams of the largest
// size (the system doubles the value it is given and caps it at its maximum).
constexpr int SignalRecvBufBytes = 128 * 1024;

}  // namespace

int PortTextValue(const std::string& text, int fallback) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last) return fallback;
  return value;
}

TSIPSession::TSIPSession(TComponent* owner) : TComponent(owner), maxForwards_("20") {
  localPort_ = std::to_string(DefaultSIPPort);
  Randomize();
  rtpBasePort_ = RtpBasePortFirst + RtpBasePortStep * static_cast<int>(Random(RtpBasePortChoices));
  eventWindow_ = std::make_unique<TMessageWindow>([this](const TMessage& m) { EventWindowProc(m); });
  receiveBuffer_.resize(MaxSIPDatagramBytes);
  signalSocket_ = std::make_unique<TUdpSocket>();
  signalSocket_->OnDataAvailable = [this](TUdpSocket& socket, TPeerInfo& peer) { HandlePacket(socket, peer); };
}

TSIPSession::~TSIPSession() {
  // No timer procedure may run once the session is gone.
  StopTimerField(registerTimer_);
  StopTimerField(unregisterTimer_);
  DetachLinesForDestruction();
  try {
    if (Registered()) SendUnregister();
  } catch (...) {
    // the un-REGISTER cannot be sent (a ServerIP that is not an address): nothing to report
  }
  // Closing waits for the receive thread, which may itself be waiting for SessionLock:
  // the lock is not held here. Messages still waiting for the window are dropped with it.
  signalSocket_.reset();
  eventWindow_.reset();
}

void TSIPSession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::Remove && !IsDesigning()) ForgetLine(component);
}

// ----- properties -----

std::string TSIPSession::LocalIP() const {
  std::lock_guard lock(sessionLock_);
  return localIP_;
}

void TSIPSession::SetLocalIP(const std::string& value) {
  {
    std::lock_guard lock(sessionLock_);
    if (value == localIP_) return;
    localIP_ = value;
  }
  if (!signalSocket_->Active()) return;
  signalSocket_->SetActive(false);  // without the lock: closing waits for the receive thread
  OpenSignalSocket();
}

std::string TSIPSession::ServerIP() const {
  std::lock_guard lock(sessionLock_);
  return serverIP_;
}

void TSIPSession::SetServerIP(const std::string& value) {
  std::lock_guard lock(sessionLock_);
  serverIP_ = value;
}

std::string TSIPSession::LocalPort() const {
  std::lock_guard lock(sessionLock_);
  return localPort_;
}

void TSIPSession::SetLocalPort(const std::string& value) {
  std::lock_guard lock(sessionLock_);
  localPort_ = value;
}

std::string TSIPSession::ServerPort() const {
  std::lock_guard lock(sessionLock_);
  return serverPort_;
}

void TSIPSession::SetServerPort(const std::string& value) {
  std::lock_guard lock(sessionLock_);
  serverPort_ = value;
}

std::string TSIPSession::UserName() const {
  std::lock_guard lock(sessionLock_);
  return userName_;
}

void TSIPSession::SetUserName(const std::string& value) {
  std::lock_guard lock(sessionLock_);
  userName_ = value;
}

std::string TSIPSession::Password() const {
  std::lock_guard lock(sessionLock_);
  return password_;
}

void TSIPSession::SetPassword(const std::string& value) {
  std::lock_guard lock(sessionLock_);
  password_ = value;
}

bool TSIPSession::Registered() const {
  std::lock_guard lock(sessionLock_);
  return registered_;
}

TChallenge TSIPSession::Challenge() const {
  std::lock_guard lock(sessionLock_);
  return challenge_;
}

// ----- the signalling socket -----

std::string TSIPSession::ResolveLocalIP() const {
  // The address of the route to the server can be reached by it; the host name's address
  // may be a loopback one.
  std::string address = GetRouteLocalIP(serverIP_, PortTextValue(serverPort_));
  if (address.empty()) address = GetLocalIP();
  return address;
}

void TSIPSession::PrepareSocketOpening() {
  std::lock_guard lock(sessionLock_);
  localPort_ = std::to_string(PortTextValue(localPort_));
  if (localIP_.empty()) localIP_ = ResolveLocalIP();
  signalSocket_->SetPort(PortTextValue(localPort_));
  signalSocket_->SetBindAddress(localIP_);
}

void TSIPSession::OpenSignalSocket() {
  PrepareSocketOpening();
  signalSocket_->SetActive(true);
  if (signalSocket_->RecvBufSize() != SignalRecvBufBytes) signalSocket_->SetRecvBufSize(SignalRecvBufBytes);
}

void TSIPSession::SendPacket(const std::string& text) {
  std::lock_guard lock(sessionLock_);
  signalSocket_->SendString(text, serverIP_, PortTextValue(serverPort_));
  PostSIPPacket(text);
}

void TSIPSession::PostSIPPacket(const std::string& text) {
  eventWindow_->Post(WM_SIP_PACKET, text.size(), 0, text);
}

// ----- events -----

void TSIPSession::EventWindowProc(const TMessage& message) {
  switch (message.Msg) {
    case WM_SIP_PACKET:
      if (OnSIPPacket) OnSIPPacket(this, message.Text.substr(0, message.WParam));
      break;
    case WM_SIP_REGISTERED:
      if (OnRegistered) OnRegistered(this);
      break;
    case WM_SIP_UNREGISTERED:
      if (OnUnRegistered) OnUnRegistered(this);
      break;
    case WM_SIP_ERROR:
      if (OnError) OnError(this);
      break;
    default:
      break;
  }
}

// ----- lines -----

void TSIPSession::AddLine(TSIPLine* line) {
  std::lock_guard lock(sessionLock_);
  lines_.push_back(line);
}

void TSIPSession::RemoveLine(TSIPLine* line) {
  std::lock_guard lock(sessionLock_);
  const auto it = std::find(lines_.begin(), lines_.end(), line);
  if (it != lines_.end()) lines_.erase(it);
}

}  // namespace vox
