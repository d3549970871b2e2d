#pragma once
// Call scenarios of a TSIPLine on a TSIPSession against the scripted server (the SIP server
// on 127.0.0.1) and a media peer socket that stands for the far end's RTP. A table row is a
// list of steps (calls on the line and the session, datagrams expected from the session,
// texts the server sends, events awaited) and the line and session events it must end with.
//
// Templates: {port} the session's local port, {server} the server's port, {rtpport} the
// line's RTP port, {mediaip} and {mediaport} the far end's media address and port. Captured
// values: {branchX} a branch, {callidX} and {tagX} 32 hex digits, {numX} decimal digits; the
// first occurrence of a name takes the value, later ones must repeat it, and a branch must
// differ from every branch captured before. {len} matches any Content-Length; every datagram
// from the session must have a Content-Length equal to its body's size. In texts the server
// sends, captured names are replaced by their values and {len} by the body's size.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "sip/ScriptedServer.h"
#include "sip/SIPLine.h"
#include "sip/SIPSession.h"

namespace vox::test {

enum class TCallDo {
  Register,        // Register; the REGISTER challenged (401, qop auth) and then accepted
  Call,            // line Call()
  HangUp,          // line HangUp()
  AnswerInvite,    // session AnswerCall(line, the INVITE that OnInvite gave)
  AnswerRefused,   // the same raises the message in Text
  DeclineInvite,   // session DeclineCall(that INVITE)
  DetachSession,   // line SetSession(nullptr)
  DestroyLine,     // destroy the line
  Expect,          // the next datagram from the session matches the template in Text
  ExpectNothing,   // the session has sent nothing more (after a marker it logs and ignores)
  QuietFor,        // no datagram from the session and no event within Ms
  Respond,         // answer the last datagram: status line, then header lines (Text)
  RespondSdp,      // the same, with the far end's SDP as body
  Send,            // the server sends Text to the session
  SendFromFarEnd,  // Text sent from 127.0.0.2, around the server
  ReceiveDigits,   // line ReceiveDigit of each key of Text, Ms apart (keys closer than 80 ms are one)
  WaitEvent,       // the next event is Text
  ExpectRtp,       // a filler packet of the line reaches the media peer
};

struct TCallStep {
  TCallDo Do;
  std::string Text;
  uint32_t Ms = 0;
};

struct TCallScenario {
  std::string Name;
  std::vector<TCallStep> Steps;
  std::vector<std::string> Events;  // every event raised, in order
  int InviteTimeout = 30;           // seconds
  std::string MediaAddress = "127.0.0.1";
  bool HandleInvite = true;         // the session's OnInvite is assigned
};

inline void PrintTo(const TCallScenario& scenario, std::ostream* out) { *out << scenario.Name; }

class TCallScenarioRunner {
public:
  explicit TCallScenarioRunner(const TCallScenario& scenario);
  ~TCallScenarioRunner();
  void Run();

  // The far end's SDP (media address and port of the row).
  std::string FarEndSdp() const;

private:
  void RunStep(const TCallStep& step);
  void RegisterSession();
  void ExpectFromSession(const std::string& pattern);
  void ExpectNothingMore();
  void ExpectQuiet(uint32_t ms);
  void ExpectRtp();
  void WaitForEvent(const std::string& name);
  void AddEvent(const std::string& name, bool rightSender);
  size_t EventCount();
  // The template with known and captured values put in, {len} set from the body.
  std::string Expand(const std::string& pattern) const;
  bool Match(const std::string& pattern, const std::string& text, std::string& why);
  std::string Known(const std::string& name) const;

  const TCallScenario& scenario_;
  TScriptedServer server_;
  TScriptedServer media_;
  std::unique_ptr<TScriptedServer> farEnd_;
  std::unique_ptr<TSIPSession> session_;
  std::unique_ptr<TSIPLine> line_;
  std::string localPort_;
  int rtpPort_ = 0;
  std::map<std::string, std::string> captured_;

  std::mutex eventsLock_;
  std::vector<std::string> events_;  // under eventsLock_
  bool wrongSender_ = false;         // under eventsLock_
  std::string invite_;               // under eventsLock_: the text OnInvite gave
  size_t eventsSeen_ = 0;
  size_t packetsLogged_ = 0;  // OnSIPPacket, on this thread
  int markers_ = 0;
};

}  // namespace vox::test
