#pragma once
// A connected call for the media tests: a session registered at the scripted server on
// 127.0.0.1, a line that calls and is answered with 200 and an SDP pointing at a media peer
// socket (the far end's RTP, a plain UDP socket of the test), and the line's events recorded.
// The sound backend is chosen before the line is made (null unless a test gives another).
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/RtpPacket.h"
#include "media/SoundBackendChoice.h"
#include "sip/ScriptedServer.h"
#include "sip/SIPLine.h"
#include "sip/SIPSession.h"

namespace vox::test {

using TPayload = std::array<uint8_t, RtpPayloadSize>;

struct TRtpSeen {
  TRtpHeader Header;
  TPayload Payload{};
  std::size_t Size = 0;  // bytes of the datagram
  std::string Address;   // sender
  uint16_t Port = 0;
};

class TMediaCall {
public:
  static constexpr uint32_t WaitMs = 5000;  // bound of every wait for a datagram or an event

  explicit TMediaCall(TSoundBackendChoice backend = {TSoundBackend::Null, "", ""});
  ~TMediaCall();

  // Registers the session; then Call, the INVITE answered 200 with SDP, the ACK, OnAnswer.
  void Connect();
  // Registers the session only (the line stays idle).
  void Register();

  TSIPLine& Line() { return *line_; }
  TSIPSession& Session() { return *session_; }
  TScriptedServer& Server() { return server_; }
  TScriptedServer& Media() { return media_; }

  // The next RTP datagram that reaches the media peer, parsed.
  std::optional<TRtpSeen> NextRtp(uint32_t timeoutMs = WaitMs);
  // Drops what the media peer has received so far.
  void DrainRtp();
  // Sends an RTP packet of the given payload type to the line's RTP port from socket (the
  // media peer when none is given).
  void SendRtp(uint8_t payloadType, const TPayload& payload, bool marker = false, TScriptedServer* from = nullptr);

  // Events of the line, in order: "Answer", "HangUp", "Error", "PlayCompleted", "DTMF:<key>".
  std::vector<std::string> Events();
  // Waits until an event equal to name has been recorded (after the first `after` events).
  bool WaitEvent(const std::string& name, uint32_t timeoutMs = WaitMs, std::size_t after = 0);
  // Keys reported through OnDTMF, in order.
  std::string Digits();
  // Whether every event had the line as Sender.
  bool SendersRight();

private:
  void Record(const std::string& event, TComponent* sender);

  TScriptedServer server_;
  TScriptedServer media_;
  std::unique_ptr<TSIPSession> session_;
  std::unique_ptr<TSIPLine> line_;
  TSIPLine* sender_ = nullptr;  // the line, as events must name it; set before any event
  std::mutex lock_;
  std::vector<std::string> events_;  // under lock_
  bool wrongSender_ = false;         // under lock_
};

}  // namespace vox::test
