/*
 * Drives a scripted SIP call against a TSIPSession and a TSIPLine. The runner plays the server on
 * a local UDP port, runs each step of a TCallScenario in order, and records each callback of the
 * session and line as a named event, compared in full with the scenario's list after the last
 * step. Texts sent to the session are expanded from patterns with {name} placeholders. Texts
 * received are matched against patterns whose placeholders capture values, so a tag or branch
 * named again must repeat the value first seen. Events are shared with the callbacks under
 * eventsLock_.
 */
#include "sip/CallScenario.h"
#include "sip/TemplateMatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/SoundBackendChoice.h"
#include "platform/MessageWindow.h"

namespace vox::test {
namespace {

constexpr uint32_t DatagramWaitMs = 5000;
constexpr uint32_t EventWaitMs = 5000;
constexpr uint32_t RegisterTimeoutMs = 10000;
// The far end sends from a second loopback address, so its datagrams come from a different source
// than server_'s.
constexpr const char* FarEndAddress = "127.0.0.2";
// A 12-byte RTP header plus 160 payload bytes, the sizes ExpectRtp checks.
constexpr size_t RtpPacketBytes = 172;
// Every payload byte of a captured RTP packet must equal this value.
constexpr uint8_t FillerByte = 0x7F;

// The server's answer to the first REGISTER; the second REGISTER must then carry a Digest
// Authorization.
const std::string RegisterChallenge =
    "401 Unauthorized\r\n"
    "WWW-Authenticate: Digest realm=\"voxbench\", nonce=\"4b2c8f\", qop=\"auth\", opaque=\"5ccc069c\"";

// Lowercase only, so uppercase letters in a tag, Call-ID or branch fail the match.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(const std::string& text, const std::string& word) { return text.compare(0, word.size(), word) == 0; }

// The body of a SIP text (after the first empty line), and its Content-Length value.
std::string Body(const std::string& text) {
  // A text without a blank line has an empty body.
  const size_t end = text.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : text.substr(end + 4);
}

}  // namespace

// The session and line are wired to the scripted server, and each callback is recorded as an event
// together with whether its sender was the expected component. The null sound backend is selected
// before the line is created.
TCallScenarioRunner::TCallScenarioRunner(const TCallScenario& scenario)
    : scenario_(scenario), media_(scenario.MediaAddress) {
  SetSoundBackend(ParseSoundBackend("null"));
  session_ = std::make_unique<TSIPSession>(nullptr);
  session_->SetServerIP(server_.Address());
  session_->SetServerPort(std::to_string(server_.Port()));
  session_->SetLocalIP("127.0.0.1");
  session_->SetUserName("alice");
  session_->SetPassword("secret");
  // The session's port: Send and marker datagrams go to it, and ExpectFromSession checks that
  // replies leave from it.
  localPort_ = std::to_string(FreeUdpPort());
  session_->SetLocalPort(localPort_);
  // Each SIP packet the session logs increments packetsLogged_, which ExpectNothingMore uses to
  // learn that its marker was handled.
  session_->OnSIPPacket = [this](TComponent*, const std::string&) { ++packetsLogged_; };
  session_->OnInvite = [this](TComponent* sender, const std::string& name, const std::string&,
                              const std::string& packet) {
    {
      std::lock_guard lock(eventsLock_);
      // The latest INVITE is kept for the AnswerInvite, DeclineInvite and AnswerRefused steps.
      invite_ = packet;
    }
    AddEvent("Invite " + name, sender == session_.get());
  };
  // Without HandleInvite the session has no OnInvite handler, so a scenario can check what happens
  // when nobody takes the call.
  if (!scenario.HandleInvite) session_->OnInvite = nullptr;
  session_->OnCancel = [this](TComponent* sender, const std::string& callId) {
    AddEvent("Cancel " + callId, sender == session_.get());
  };

  line_ = std::make_unique<TSIPLine>(nullptr);
  line_->SetSession(session_.get());
  line_->SetPhoneNumber("bob");
  line_->SetInviteTimeout(scenario.InviteTimeout);
  // Read once; Known and ExpectRtp use the stored value, which stays available after DestroyLine
  // resets line_.
  rtpPort_ = line_->RtpPort();
  // Senders are compared with this pointer, captured by value, so the callbacks do not read line_.
  TSIPLine* line = line_.get();
  line_->OnAnswer = [this, line](TComponent* sender) { AddEvent("Answer", sender == line); };
  line_->OnHangUp = [this, line](TComponent* sender) { AddEvent("HangUp", sender == line); };
  line_->OnError = [this, line](TComponent* sender) { AddEvent("Error", sender == line); };
  line_->OnDTMF = [this, line](TComponent* sender, const std::string& digit) {
    AddEvent("DTMF " + digit, sender == line);
  };
}

// The line is destroyed before the session it was given.
TCallScenarioRunner::~TCallScenarioRunner() {
  line_.reset();
  session_.reset();
}

void TCallScenarioRunner::Run() {
  for (size_t i = 0; i < scenario_.Steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    RunStep(scenario_.Steps[i]);
    // A fatal failure in a step, such as a failed ASSERT in a helper, stops the run before the
    // event list is compared.
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::lock_guard lock(eventsLock_);
  // The whole list in order, including events that no WaitEvent step consumed.
  EXPECT_EQ(events_, scenario_.Events);
  EXPECT_FALSE(wrongSender_) << "every event must have its component as Sender";
}

std::string TCallScenarioRunner::FarEndSdp() const {
  const std::string port = std::to_string(media_.Port());
  // The far end's offer sends media to media_, listing PCMA (8) before telephone-event (101).
  return "v=0\r\no=far 1 1 IN IP4 " + media_.Address() + "\r\ns=-\r\nc=IN IP4 " + media_.Address() +
         "\r\nt=0 0\r\nm=audio " + port + " RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n";
}

void TCallScenarioRunner::RunStep(const TCallStep& step) {
  switch (step.Do) {
    case TCallDo::Register:
      RegisterSession();
      break;
    case TCallDo::Call:
      line_->Call();
      break;
    case TCallDo::HangUp:
      line_->HangUp();
      break;
    case TCallDo::AnswerInvite:
    case TCallDo::DeclineInvite: {
      std::string invite;
      {
        std::lock_guard lock(eventsLock_);
        invite = invite_;
      }
      ASSERT_FALSE(invite.empty()) << "no INVITE was reported";
      if (step.Do == TCallDo::AnswerInvite) {
        session_->AnswerCall(line_.get(), invite);
      } else {
        session_->DeclineCall(invite);
      }
      break;
    }
    case TCallDo::DetachSession:
      line_->SetSession(nullptr);
      EXPECT_EQ(line_->Session(), nullptr);
      break;
    case TCallDo::DestroyLine:
      line_.reset();
      break;
    case TCallDo::Expect:
      ExpectFromSession(step.Text);
      break;
    case TCallDo::ExpectNothing:
      ExpectNothingMore();
      break;
    case TCallDo::QuietFor:
      ExpectQuiet(step.Ms);
      break;
    case TCallDo::Respond:
    case TCallDo::RespondSdp: {
      const std::string text = Expand(step.Text);
      const size_t lineEnd = text.find("\r\n");
      const std::string status = text.substr(0, lineEnd);
      // The first line of the expanded text is the status and the rest become extra headers given
      // a final CRLF; "200 OK\r\nX: 1" gives status 200 OK and headers "X: 1\r\n".
      const std::string headers = lineEnd == std::string::npos ? "" : text.substr(lineEnd + 2) + "\r\n";
      // The response answers the last datagram the server received.
      std::string response = BuildResponse(server_.Last().Text, status, headers);
      if (step.Do == TCallDo::RespondSdp) {
        const std::string sdp = FarEndSdp();
        // The trailing 21 bytes, an empty body's Content-Length line and blank line, are replaced
        // by the SDP's Content-Type, its real length and the body.
        response.resize(response.size() - std::string("Content-Length: 0\r\n\r\n").size());
        response += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
      }
      server_.Answer(response);
      break;
    }
    case TCallDo::Send:
      // Sent from the server's own socket to the session's port.
      server_.SendTo(Expand(step.Text), "127.0.0.1", static_cast<uint16_t>(std::stoi(localPort_)));
      break;
    case TCallDo::SendFromFarEnd:
      // The far-end socket is created on first use and reused afterwards.
      if (!farEnd_) farEnd_ = std::make_unique<TScriptedServer>(FarEndAddress);
      farEnd_->SendTo(Expand(step.Text), "127.0.0.1", static_cast<uint16_t>(std::stoi(localPort_)));
      break;
    case TCallDo::ReceiveDigits:
      for (size_t i = 0; i < step.Text.size(); ++i) {
        // Digits go one at a time with step.Ms between them and no delay before the first.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.Ms));  // the keys' spacing
        line_->ReceiveDigit(step.Text.substr(i, 1));
      }
      break;
    case TCallDo::AnswerRefused: {
      std::string invite;
      {
        std::lock_guard lock(eventsLock_);
        invite = invite_;
      }
      // The refusal must arrive as an exception whose what() equals step.Text exactly; returning
      // normally counts as a failure.
      try {
        session_->AnswerCall(line_.get(), invite);
        ADD_FAILURE() << "AnswerCall did not raise " << step.Text;
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), step.Text);
      }
      break;
    }
    case TCallDo::WaitEvent:
      WaitForEvent(step.Text);
      break;
    case TCallDo::ExpectRtp:
      ExpectRtp();
      break;
  }
}

void TCallScenarioRunner::RegisterSession() {
  bool registered = false;
  // Registration is detected through OnRegistered setting this local flag.
  session_->OnRegistered = [&registered](TComponent*) { registered = true; };
  session_->Register(RegisterTimeoutMs);
  auto request = server_.Receive(DatagramWaitMs);
  ASSERT_TRUE(request && StartsWith(request->Text, "REGISTER ")) << "no REGISTER";
  // The challenge forces the digest round: the retry must carry Authorization: Digest before the
  // 200 OK is sent.
  server_.Respond(RegisterChallenge);
  request = server_.Receive(DatagramWaitMs);
  ASSERT_TRUE(request && request->Text.find("Authorization: Digest") != std::string::npos) << "no REGISTER";
  server_.Respond("200 OK", "Contact: <sip:alice@127.0.0.1:" + localPort_ + ">;expires=3600\r\n");
  // Pumps messages until OnRegistered has run, for at most 5000 ms.
  ASSERT_TRUE(ProcessMessagesUntil([&] { return registered; }, EventWaitMs)) << "not registered";
  session_->OnRegistered = nullptr;
}

void TCallScenarioRunner::ExpectFromSession(const std::string& pattern) {
  const auto datagram = server_.Receive(DatagramWaitMs);
  ASSERT_TRUE(datagram.has_value()) << "nothing came from the session; expected:\n" << pattern;
  EXPECT_EQ(datagram->Address, "127.0.0.1");
  // Replies must leave from the session's configured port.
  EXPECT_EQ(std::to_string(datagram->Port), localPort_) << "sent from another port";
  std::string why;
  EXPECT_TRUE(Match(pattern, datagram->Text, why)) << why << "\nexpected:\n" << pattern << "\ngot:\n" << datagram->Text;
  const std::string length = HeaderValue(datagram->Text, "Content-Length");
  // Content-Length must equal the byte count after the blank line, for example 0 when nothing
  // follows it.
  EXPECT_EQ(length, std::to_string(Body(datagram->Text).size())) << "Content-Length must count the body";
}

void TCallScenarioRunner::ExpectNothingMore() {
  // Datagrams are handled one after the other: once the marker is logged, everything sent
  // to the session before it has been handled, and whatever that sent is queued here.
  const std::string marker = "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                             std::to_string(server_.Port()) + ";branch=z9hG4bKmark" + std::to_string(++markers_) +
                             "\r\nFrom: <sip:probe@127.0.0.1>;tag=mark\r\nTo: <sip:alice@127.0.0.1>\r\n"
                             "Call-ID: marker\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
  // Counted before the send, so a later increase means the session has logged at least one more
  // packet.
  const size_t before = packetsLogged_;
  server_.SendTo(marker, "127.0.0.1", static_cast<uint16_t>(std::stoi(localPort_)));
  ASSERT_TRUE(ProcessMessagesUntil([&] { return packetsLogged_ > before; }, EventWaitMs)) << "marker not logged";
  // A zero timeout does not wait: only a datagram already queued is found.
  const auto datagram = server_.Receive(0);
  EXPECT_FALSE(datagram.has_value()) << "unexpected datagram:\n" << datagram->Text;
}

void TCallScenarioRunner::ExpectQuiet(uint32_t ms) {
  const size_t events = EventCount();
  // Waits the full time; the step needs both no datagram and no new event.
  const auto datagram = server_.Receive(ms);
  EXPECT_FALSE(datagram.has_value()) << "unexpected datagram:\n" << datagram->Text;
  EXPECT_EQ(EventCount(), events) << "unexpected event";
}

void TCallScenarioRunner::ExpectRtp() {
  const auto packet = media_.Receive(DatagramWaitMs);
  ASSERT_TRUE(packet.has_value()) << "no RTP reached the far end";
  EXPECT_EQ(packet->Address, "127.0.0.1");
  // The source port must be the line's RTP port read at construction.
  EXPECT_EQ(packet->Port, rtpPort_) << "RTP must leave from the line's RTP port";
  ASSERT_EQ(packet->Text.size(), RtpPacketBytes);
  // By the RTP header layout, 0x80 is version 2 with no padding, extension or CSRCs, and 0x08 is
  // payload type 8 with the marker bit clear, matching PCMA in the SDP.
  EXPECT_EQ(static_cast<uint8_t>(packet->Text[0]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(packet->Text[1]), 0x08);
  // The 160 bytes after the 12-byte header must all be the filler.
  EXPECT_EQ(packet->Text.substr(12), std::string(160, static_cast<char>(FillerByte))) << "filler expected";
}

void TCallScenarioRunner::AddEvent(const std::string& name, bool rightSender) {
  std::lock_guard lock(eventsLock_);
  events_.push_back(name);
  // A wrong sender is only remembered here; Run reports it at the end.
  if (!rightSender) wrongSender_ = true;
}

size_t TCallScenarioRunner::EventCount() {
  std::lock_guard lock(eventsLock_);
  return events_.size();
}

void TCallScenarioRunner::WaitForEvent(const std::string& name) {
  // eventsSeen_ counts the events already consumed; this waits for one more and checks the next
  // unconsumed one, so WaitEvent steps consume events in order.
  ASSERT_TRUE(ProcessMessagesUntil([&] { return EventCount() > eventsSeen_; }, EventWaitMs))
      << "no event; waited for " << name;
  std::lock_guard lock(eventsLock_);
  EXPECT_EQ(events_[eventsSeen_], name);
  ++eventsSeen_;
}

// Fixed names come first; any other name gives the value Match captured for it, or an empty string
// if it was never captured.
std::string TCallScenarioRunner::Known(const std::string& name) const {
  if (name == "port") return localPort_;
  if (name == "server") return std::to_string(server_.Port());
  if (name == "rtpport") return std::to_string(rtpPort_);
  if (name == "mediaip") return media_.Address();
  if (name == "mediaport") return std::to_string(media_.Port());
  const auto it = captured_.find(name);
  return it == captured_.end() ? std::string() : it->second;
}

// Each {name} is replaced by Known(name), while {len} is kept until the text is complete, and then
// its first occurrence becomes the body's byte count: Content-Length: {len} with a 5-byte body
// gives Content-Length: 5.
std::string TCallScenarioRunner::Expand(const std::string& pattern) const {
  std::string text;
  size_t p = 0;
  while (p < pattern.size()) {
    const size_t open = pattern.find('{', p);
    if (open == std::string::npos) break;
    const size_t close = pattern.find('}', open);
    text += pattern.substr(p, open - p);
    const std::string name = pattern.substr(open + 1, close - open - 1);
    text += name == "len" ? "{len}" : Known(name);
    p = close + 1;
  }
  if (p < pattern.size()) text += pattern.substr(p);
  const size_t len = text.find("{len}");
  if (len != std::string::npos) text.replace(len, 5, std::to_string(Body(text).size()));  // {len} is a header's
  return text;
}

// MatchPattern calls placeholder at each {name} with the current byte offset t; the callback
// consumes the value, advances t and may set why.
bool TCallScenarioRunner::Match(const std::string& pattern, const std::string& text, std::string& why) {
  const auto placeholder = [this](const std::string& name, const std::string& text, size_t& t, std::string& why) {
    std::string value;
    // Fixed names must appear literally with their known values.
    if (name == "port" || name == "server" || name == "rtpport" || name == "mediaip" || name == "mediaport") {
      value = Known(name);
      if (text.compare(t, value.size(), value) != 0) {
        why = "{" + name + "} at byte " + std::to_string(t) + " is not " + value;
        return false;
      }
      t += value.size();
      return true;
    }
    // Branch names need exactly 17 characters: z9hG4bK followed by 10 lowercase hex digits.
    if (StartsWith(name, "branch")) {
      value = text.substr(t, 17);
      bool ok = value.size() == 17 && StartsWith(value, "z9hG4bK");
      for (size_t i = 7; ok && i < value.size(); ++i) ok = IsHex(value[i]);
      if (!ok) {
        why = "not a branch: " + value;
        return false;
      }
    } else if (StartsWith(name, "callid") || StartsWith(name, "tag")) {
      value = text.substr(t, 32);
      bool ok = value.size() == 32;
      for (size_t i = 0; ok && i < value.size(); ++i) ok = IsHex(value[i]);
      if (!ok) {
        why = "not 32 hex digits for {" + name + "}: " + value;
        return false;
      }
    } else if (StartsWith(name, "num") || name == "len") {
      size_t end = t;
      while (end < text.size() && IsDigit(text[end])) ++end;
      value = text.substr(t, end - t);
      if (value.empty()) {
        why = "no digits for {" + name + "} at byte " + std::to_string(t);
        return false;
      }
    } else {
      why = "unknown placeholder " + name;
      return false;
    }
    t += value.size();
    // len is never captured, so each Content-Length may differ.
    if (name == "len") return true;
    const auto it = captured_.find(name);
    // A name already captured must match its value again; a {tag1} in a later message must equal
    // the tag first captured.
    if (it != captured_.end()) {
      if (it->second != value) {
        why = "{" + name + "} is " + value + ", before it was " + it->second;
        return false;
      }
      return true;
    }
    // A new branch name must not reuse a value captured under another branch name, so each new
    // transaction needs a fresh branch.
    if (StartsWith(name, "branch")) {
      for (const auto& [other, otherValue] : captured_) {
        if (StartsWith(other, "branch") && otherValue == value) {
          why = "{" + name + "} repeats the branch of {" + other + "}";
          return false;
        }
      }
    }
    // On first sight the value is stored for later matches and for Expand.
    captured_[name] = value;
    return true;
  };
  return MatchPattern(pattern, text, placeholder, why);
}

}  // namespace vox::test
