/*
 * Drives one TSIPSession through a TScenario. The constructor points the session at a loopback
 * TScriptedServer as user alice and routes its event callbacks and packet log into member vectors.
 * Run executes the steps in order, then checks three things: the packet log equals the server's
 * transcript, the events equal the expected list, and every callback ran on the constructing
 * thread with the session as sender. Datagrams from the session are checked with MatchTemplate,
 * whose branch and Call-ID memory lives in the runner across steps. Waits pump messages through
 * ProcessMessagesUntil with a deadline.
 */
#include "sip/SessionScenario.h"
#include "sip/TemplateMatch.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Exception.h"
#include "platform/MessageWindow.h"

namespace vox::test {
namespace {

// These are upper bounds only: each wait returns as soon as its datagram or condition appears.
constexpr uint32_t DatagramWaitMs = 5000;
constexpr uint32_t EventWaitMs = 5000;
// A second loopback address, so a response sent from it differs from server_'s responses only in
// its source address.
constexpr const char* OtherAddress = "127.0.0.2";
// ExpectNothingMore sends it as a response and waits until the session has logged it.
constexpr const char* Marker = "100 Trying";  // an answer the session logs and does not act on

// Accepts only lowercase hex. The empty string also passes, so callers check the length first.
bool IsHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

// Each placeholder reads text at offset t and advances t past what it consumed. {port} must equal
// the port text. {branch} is 17 characters: "z9hG4bK" plus 10 lowercase hex digits, different from
// the previous branch, so every request needs a fresh branch. {callid} and {newcallid} are 32
// lowercase hex digits; {callid} must also equal the remembered Call-ID.
bool MatchTemplate(const std::string& pattern, const std::string& text, const std::string& port,
                   std::string& lastBranch, std::string& lastCallId, std::string& why) {
  const auto placeholder = [&](const std::string& name, const std::string& text, size_t& t, std::string& why) {
    if (name == "port") {
      if (text.compare(t, port.size(), port) != 0) {
        why = "port at byte " + std::to_string(t) + " is not " + port;
        return false;
      }
      t += port.size();
    } else if (name == "branch") {
      // substr is clamped at the end of the text, so a datagram that ends early gives fewer than
      // 17 characters and fails the size check.
      const std::string branch = text.substr(t, 17);
      if (branch.size() != 17 || branch.compare(0, 7, "z9hG4bK") != 0 || !IsHex(branch.substr(7))) {
        why = "not a branch: " + branch;
        return false;
      }
      if (branch == lastBranch) {
        why = "branch " + branch + " repeats the one before";
        return false;
      }
      lastBranch = branch;
      t += 17;
    } else if (name == "callid" || name == "newcallid") {
      const std::string callId = text.substr(t, 32);
      if (callId.size() != 32 || !IsHex(callId)) {
        why = "not a Call-ID: " + callId;
        return false;
      }
      // The first {callid} of a run accepts any value, because no Call-ID has been remembered yet.
      if (name == "callid" && !lastCallId.empty() && callId != lastCallId) {
        why = "Call-ID " + callId + " differs from " + lastCallId;
        return false;
      }
      lastCallId = callId;
      t += 32;
    } else {
      why = "unknown placeholder " + name;
      return false;
    }
    return true;
  };
  return MatchPattern(pattern, text, placeholder, why);
}

TSessionScenarioRunner::TSessionScenarioRunner(const TScenario& scenario) : scenario_(scenario) {
  // The thread id is captured so every callback can check it runs on this same thread.
  const std::thread::id creator = std::this_thread::get_id();
  session_ = std::make_unique<TSIPSession>(nullptr);
  session_->SetServerIP(server_.Address());
  session_->SetServerPort(std::to_string(server_.Port()));
  session_->SetUserName("alice");
  session_->SetPassword("secret");
  // When the scenario gives no port text, a free port is picked; otherwise the scenario's text,
  // even a non-numeric one, is passed as it is.
  session_->SetLocalPort(scenario.LocalPort.empty() ? std::to_string(FreeUdpPort()) : scenario.LocalPort);
  // The expected port is the session's port text read as a number by PortTextValue. Register steps
  // and datagram checks compare against it.
  localPort_ = std::to_string(PortTextValue(session_->LocalPort()));
  // Returns a handler bound to one event name. A call from another thread or with another sender
  // sets wrongThread_, which stays set and is checked once at the end of Run.
  auto event = [this, creator](const char* name) {
    return [this, creator, name](TComponent* sender) {
      if (std::this_thread::get_id() != creator || sender != session_.get()) wrongThread_ = true;
      events_.push_back(name);
    };
  };
  session_->OnRegistered = event("Registered");
  session_->OnUnRegistered = event("UnRegistered");
  session_->OnError = event("Error");
  session_->OnSIPPacket = [this, creator](TComponent*, const std::string& packet) {
    if (std::this_thread::get_id() != creator) wrongThread_ = true;
    packets_.push_back(packet);
  };
}

TSessionScenarioRunner::~TSessionScenarioRunner() = default;

void TSessionScenarioRunner::Run() {
  for (size_t i = 0; i < scenario_.Steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    RunStep(scenario_.Steps[i]);
    // Stops at a fatal failure, because later steps depend on datagrams an earlier step failed to
    // get.
    if (::testing::Test::HasFatalFailure()) return;
  }
  const std::vector<std::string>& transcript = server_.Transcript();
  // After Destroy the session no longer logs, so the log is compared only with the transcript up
  // to that point. The unregister sent during destruction is in the transcript but not in
  // packets_.
  const size_t logged = std::min(transcript.size(), transcriptAtDestroy_);
  if (session_) {
    // The last datagrams may still be unhandled, so the loop pumps until the session has logged as
    // many as the transcript holds.
    EXPECT_TRUE(PumpUntilLogged(logged));
  }
  EXPECT_EQ(packets_, std::vector<std::string>(transcript.begin(), transcript.begin() + static_cast<long>(logged)))
      << "OnSIPPacket must get every text sent and received, exactly and in order";
  EXPECT_EQ(events_, scenario_.Events);
  EXPECT_FALSE(wrongThread_) << "events must run on the constructing thread with the session as sender";
}

void TSessionScenarioRunner::RunStep(const TStep& step) {
  switch (step.Do) {
    case TDo::Register:
      session_->Register(step.Ms);
      // Register must not change the local port from its normalised value.
      EXPECT_EQ(session_->LocalPort(), localPort_);
      break;
    case TDo::RegisterFails:
      try {
        session_->Register(step.Ms);
        // Reached only if Register returned normally. An exception of another type propagates out
        // of the test.
        ADD_FAILURE() << "Register did not raise " << step.Text;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), step.Text);
      }
      break;
    case TDo::Unregister:
      session_->Unregister(step.Ms);
      break;
    case TDo::Expect:
      ExpectFromSession(step.Text);
      break;
    case TDo::ExpectNothing:
      ExpectNothingMore();
      break;
    case TDo::Respond:
      server_.Respond(step.Text);
      break;
    case TDo::RespondFromOther:
      // Created on first use and reused afterwards.
      if (!other_) other_ = std::make_unique<TScriptedServer>(OtherAddress);
      // Built from the last request the server received and sent to the session's address, so it
      // matches the pending request in everything except its source address.
      other_->SendTo(BuildResponse(server_.Last().Text, step.Text), server_.Last().Address, server_.Last().Port);
      break;
    case TDo::WaitEvent:
      WaitForEvent(step.Text);
      break;
    case TDo::NoEventFor:
      // The condition holds once any event beyond those already consumed arrives, so the step
      // passes only if the whole step.Ms passes with no new event.
      EXPECT_FALSE(ProcessMessagesUntil([&] { return events_.size() > eventsSeen_; }, step.Ms))
          << "unexpected event " << events_.back();
      break;
    case TDo::Destroy:
      // Everything so far must be logged first, so that transcriptAtDestroy_ marks exactly where
      // the packet log stops.
      ASSERT_TRUE(PumpUntilLogged(server_.Transcript().size()));
      transcriptAtDestroy_ = server_.Transcript().size();
      session_.reset();
      break;
    case TDo::SetLocalIP:
      session_->SetLocalIP(step.Text);
      // Later Expect steps require datagrams to come from this address.
      localIP_ = step.Text;
      break;
    case TDo::BlockPort:
      blocker_ = std::make_unique<TScriptedServer>("127.0.0.1", static_cast<uint16_t>(std::stoi(localPort_)));
      break;
    case TDo::FreePort:
      blocker_.reset();
      break;
  }
}

void TSessionScenarioRunner::ExpectFromSession(const std::string& pattern) {
  const auto datagram = server_.Receive(DatagramWaitMs);
  ASSERT_TRUE(datagram.has_value()) << "nothing came from the session; expected:\n" << pattern;
  EXPECT_EQ(datagram->Address, localIP_) << "sent from another address";
  EXPECT_EQ(datagram->Port, std::stoi(localPort_)) << "sent from another port";
  std::string why;
  EXPECT_TRUE(MatchTemplate(pattern, datagram->Text, localPort_, lastBranch_, lastCallId_, why))
      << why << "\nexpected:\n" << pattern << "\ngot:\n" << datagram->Text;
}

void TSessionScenarioRunner::ExpectNothingMore() {
  if (session_) {
    // Datagrams are handled one after the other: once the marker is logged, everything
    // sent to the session before it has been handled, and whatever that sent is queued.
    server_.Respond(Marker);
    ASSERT_TRUE(PumpUntilLogged(server_.Transcript().size()));
  }
  // A timeout of 0 only takes what is already queued, which the marker exchange above made
  // complete.
  const auto datagram = server_.Receive(0);
  EXPECT_FALSE(datagram.has_value()) << "unexpected datagram:\n" << datagram->Text;
}

void TSessionScenarioRunner::WaitForEvent(const std::string& name) {
  ASSERT_TRUE(ProcessMessagesUntil([&] { return events_.size() > eventsSeen_; }, EventWaitMs))
      << "no event; waited for " << name;
  // Events are consumed strictly in order; a wrong name fails the check but still advances.
  EXPECT_EQ(events_[eventsSeen_], name);
  ++eventsSeen_;
}

bool TSessionScenarioRunner::PumpUntilLogged(size_t count) {
  return ProcessMessagesUntil([&] { return packets_.size() >= count; }, EventWaitMs);
}

}  // namespace vox::test
