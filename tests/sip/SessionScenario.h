#pragma once
// Registration scenarios of a TSIPSession against the scripted server: a table row is a
// list of steps (calls on the session, datagrams expected from it, answers to it, events
// awaited) and the events the row must end with.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sip/ScriptedServer.h"
#include "sip/SIPSession.h"

namespace vox::test {

enum class TDo {
  Register,          // Register(ms)
  RegisterFails,     // Register(ms) raises the message in text
  Unregister,        // Unregister(ms)
  Expect,            // the next datagram from the session matches the template in text
  ExpectNothing,     // the session has sent nothing more
  Respond,           // answer the last datagram: status line and extra header lines in text
  RespondFromOther,  // the same answer, sent from 127.0.0.2
  WaitEvent,         // the next event is text ("Registered", "UnRegistered", "Error")
  NoEventFor,        // no event comes within ms
  Destroy,           // destroy the session
  SetLocalIP,        // SetLocalIP(text); later datagrams must come from that address
  BlockPort,         // hold the session's local port on 127.0.0.1 (without address reuse)
  FreePort,          // let it go again
};

struct TStep {
  TDo Do;
  std::string Text;
  uint32_t Ms = 0;
};

struct TScenario {
  TScenario(std::string name, std::vector<TStep> steps, std::vector<std::string> events, std::string localPort = "")
      : Name(std::move(name)), Steps(std::move(steps)), Events(std::move(events)), LocalPort(std::move(localPort)) {}

  std::string Name;
  std::vector<TStep> Steps;
  std::vector<std::string> Events;  // every event raised, in order
  std::string LocalPort;            // empty: a free port
};

// Names the row in test output.
inline void PrintTo(const TScenario& scenario, std::ostream* out) { *out << scenario.Name; }

// Template placeholders: {port} the session's local port; {branch} a branch
// (z9hG4bK + 10 hex digits) that differs from the one before it; {callid} a Call-ID (32 hex
// digits) equal to the one before it; {newcallid} any Call-ID.
class TSessionScenarioRunner {
public:
  explicit TSessionScenarioRunner(const TScenario& scenario);
  ~TSessionScenarioRunner();
  // Runs every step with gtest assertions, then checks that OnSIPPacket got exactly what
  // was exchanged with the server (in order) and that the events were the expected ones.
  void Run();

private:
  void RunStep(const TStep& step);
  void ExpectFromSession(const std::string& pattern);
  void ExpectNothingMore();
  void WaitForEvent(const std::string& name);
  bool PumpUntilLogged(size_t count);

  const TScenario& scenario_;
  TScriptedServer server_;
  std::unique_ptr<TScriptedServer> other_;
  std::unique_ptr<TScriptedServer> blocker_;
  std::unique_ptr<TSIPSession> session_;
  std::string localPort_;  // as the session writes it
  std::string localIP_ = "127.0.0.1";  // where the session's datagrams come from
  std::vector<std::string> events_;
  std::vector<std::string> packets_;
  size_t eventsSeen_ = 0;
  size_t transcriptAtDestroy_ = SIZE_MAX;
  std::string lastBranch_;
  std::string lastCallId_;
  bool wrongThread_ = false;
};

// Matches text against a template with the placeholders above; on a mismatch, why says
// where.
bool MatchTemplate(const std::string& pattern, const std::string& text, const std::string& port,
                   std::string& lastBranch, std::string& lastCallId, std::string& why);

}  // namespace vox::test
