#pragma once
// TSIPSession: one account at one SIP server. It owns the signalling socket, registers the
// account (REGISTER with digest credentials when challenged), handles every datagram that
// arrives on the socket, keeps the lines attached to it and the counters and ports they
// share, sends every SIP text of itself and of its lines, and reports through its events.
//
// Threads: properties, Register, Unregister and destruction belong to the thread that
// constructs the session, and so do OnSIPPacket, OnRegistered, OnUnRegistered and OnError
// (delivered through the event window in the order they were posted). OnInvite and OnCancel
// run on the signalling receive thread. Assign the events before Register.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/MessageWindow.h"
#include "platform/RecursiveLock.h"
#include "platform/Timers.h"

namespace vox {

class TSIPLine;
class TSIPParser;
class TUdpSocket;
struct TPeerInfo;
enum class TRegisterForm;

// Events. Sender is the component that raises the event.
using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TOnSIPPacket = std::function<void(TComponent* Sender, const std::string& Packet)>;
using TOnInvite = std::function<void(TComponent* Sender, const std::string& FriendlyName, const std::string& CallID,
                                     const std::string& Packet)>;
using TOnCancel = std::function<void(TComponent* Sender, const std::string& CallID)>;

// Messages of the session's event window.
constexpr uint32_t WM_SIP_PACKET = 2278;        // wParam: length of the text, which travels with it
constexpr uint32_t WM_SIP_REGISTERED = 2280;
constexpr uint32_t WM_SIP_UNREGISTERED = 2281;
constexpr uint32_t WM_SIP_ERROR = 2282;

constexpr int DefaultSIPPort = 5060;
// The integer value of a port (or counter) kept as text; fallback when the text is not an
// integer (empty included).
int PortTextValue(const std::string& text, int fallback = DefaultSIPPort);

// The last challenge to a REGISTER. An empty Nonce: no challenge answered in this attempt.
struct TChallenge {
  std::string Nonce;
  std::string Realm;
  std::string Opaque;
  std::string Qop;
};

class TSIPSession : public TComponent {
public:
  explicit TSIPSession(TComponent* owner);
  ~TSIPSession() override;
  void Notification(TComponent* component, TOperation operation) override;

  // ----- published properties (thread-safe accessors) -----
  // Local address in Via, Contact and the REGISTER Call-ID; the signalling socket binds to
  // it. Empty: at Register and at opening, the local address of the route to ServerIP.
  std::string LocalIP() const;
  // Changes LocalIP; an open signalling socket is closed and opened again on the new one.
  void SetLocalIP(const std::string& value);
  std::string ServerIP() const;  // dotted IPv4
  void SetServerIP(const std::string& value);
  std::string LocalPort() const;  // default "5060"
  void SetLocalPort(const std::string& value);
  std::string ServerPort() const;  // not an integer (empty included): 5060
  void SetServerPort(const std::string& value);
  std::string UserName() const;
  void SetUserName(const std::string& value);
  std::string Password() const;
  void SetPassword(const std::string& value);
  bool Registered() const;

  TOnSIPPacket OnSIPPacket;      // every SIP text sent or received on the signalling socket
  TNotifyEvent OnRegistered;     // the registration succeeded
  TNotifyEvent OnUnRegistered;   // the registration has ended
  TNotifyEvent OnError;          // the registration failed
  TOnInvite OnInvite;            // an incoming call (signalling receive thread)
  TOnCancel OnCancel;            // an incoming call was cancelled (signalling receive thread)

  // ----- registration -----
  // Opens the signalling socket when closed and sends the first REGISTER of a new attempt;
  // OnError when no registration has succeeded after timeoutMs. Raises "Already
  // registered" while Registered, and the transport's error when the socket cannot open.
  void Register(uint32_t timeoutMs);
  // Sends BYE on every active line and the un-REGISTER; OnUnRegistered at the latest after
  // timeoutMs.
  void Unregister(uint32_t timeoutMs);
  void SendRegister();
  void SendAuthRegister();
  void SendUnregister();
  // The digest response for method with the stored challenge and the account.
  std::string ComputeResponse(const std::string& method) const;
  TChallenge Challenge() const;

  // ----- sending and logging (any thread) -----
  // Sends text as one datagram to ServerIP:ServerPort and hands it to OnSIPPacket, under
  // SessionLock. A closed socket sends nothing but the text is still posted; a ServerIP
  // that is not dotted IPv4 raises the transport's error and posts nothing.
  void SendPacket(const std::string& text);
  void PostSIPPacket(const std::string& text);

  // ----- what the lines share -----
  // Guards Lines, the sending of datagrams and the choice of RTP ports. Recursive.
  TRecursiveLock& SessionLock() const { return sessionLock_; }
  // The attached lines, in attachment order; read it while holding SessionLock.
  const std::vector<TSIPLine*>& Lines() const { return lines_; }
  void AddLine(TSIPLine* line);
  void RemoveLine(TSIPLine* line);
  // The next value of the call sequence counter (atomic; the first call request gets 1).
  int32_t NextCSeq() { return cseqCounter_.fetch_add(1) + 1; }
  // Odd base of the local RTP ports of the lines: 17001 + 20 k, k in 0..79.
  int RtpBasePort() const { return rtpBasePort_; }
  std::string MaxForwards() const { return maxForwards_; }

  // The line that a received message belongs to (by its To and From tags), or none.
  TSIPLine* FindLine(const std::string& text) const;
  // Returns once no received datagram is being handled (at once on the receive thread), so
  // that a line removed from Lines is no longer used by dispatch. Never call it holding
  // SessionLock.
  void WaitForDispatch();

  // ----- calls -----
  // Accepts the incoming INVITE (as OnInvite gave it) on line and sends the 200 OK with the
  // line's SDP answer; the line's next tick connects the call (OnAnswer). Raises "Line is
  // connected to another call", "Rtp Port = 0", or the RTP socket's error (no answer sent).
  void AnswerCall(TSIPLine* line, const std::string& invite);
  // Refuses a pending incoming INVITE with "603 Decline". Touches no line.
  void DeclineCall(const std::string& invite);
  // Replies that dispatch sends for a received request (any thread).
  void SendRinging(const std::string& invite);
  void RejectInvite(const std::string& invite);  // "480 Temporarily Unavailable"
  void AnswerReInvite(const std::string& invite);
  // For a received CANCEL: its 200 OK, then "487 Request Terminated" for the INVITE it ends.
  void SendCancelOk(const std::string& cancel);
  void SendRequestTerminated(const std::string& cancel);

private:
  // Signalling receive thread: one datagram per call.
  void HandlePacket(TUdpSocket& socket, TPeerInfo& peer);
  void HandleRegisterAnswer(const TSIPParser& parser);
  // Messages that concern lines; their handling comes with the line.
  void HandleInfo(const std::string& text, const TSIPParser& parser, TSIPLine* line);
  void HandleBye(const std::string& text, const TSIPParser& parser, TSIPLine* line);
  void HandleCancel(const std::string& text, const TSIPParser& parser, TSIPLine* line);
  void HandleInvite(const std::string& text, const TSIPParser& parser, TSIPLine* line);

  void EventWindowProc(const TMessage& message);
  void RegisterTimerProc();
  void UnregisterTimerProc();

  // Under SessionLock: LocalPort normalised, LocalIP resolved when empty, socket port and
  // bind address set. The socket itself is opened by the caller.
  void PrepareSocketOpening();
  void OpenSignalSocket();
  std::string ResolveLocalIP() const;
  void SendRegisterForm(TRegisterForm form);
  // Takes a timer id out of its field (under SessionLock) and stops it without the lock,
  // since a running timer procedure may be waiting for the lock.
  void StopTimerField(TTimerId& field);
  // Line steps of Unregister and destruction, and the forgetting of a removed line.
  void EndCallsForUnregister();
  void DetachLinesForDestruction();
  void ForgetLine(TComponent* component);

  mutable TRecursiveLock sessionLock_;
  // Held by the signalling receive thread while it handles one datagram.
  TRecursiveLock dispatchLock_;

  // Properties and registration state: under sessionLock_.
  std::string localIP_;
  std::string serverIP_;
  std::string localPort_;
  std::string serverPort_;
  std::string userName_;
  std::string password_;
  const std::string maxForwards_;
  bool registered_ = false;
  bool registerWanted_ = true;
  int32_t registerCSeq_ = 0;
  std::string registerBranch_;
  std::string registerCallID_;
  std::string authHeaderName_;
  TChallenge challenge_;
  TTimerId registerTimer_ = NoTimer;
  TTimerId unregisterTimer_ = NoTimer;
  std::vector<TSIPLine*> lines_;

  std::atomic<int32_t> cseqCounter_{0};
  int rtpBasePort_ = 0;
  std::vector<char> receiveBuffer_;  // signalling receive thread only

  std::unique_ptr<TMessageWindow> eventWindow_;
  std::unique_ptr<TUdpSocket> signalSocket_;
};

}  // namespace vox
