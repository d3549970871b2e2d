// The line as a component: its session, its RTP port, the operations refused in the wrong
// state, and the removal notifications between line and session.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "media/SoundBackendChoice.h"
#include "platform/Exception.h"
#include "sip/SIPLine.h"
#include "sip/SIPSession.h"

namespace vox {
namespace {

// Each test gets a fresh session with the null sound backend selected first; the server IP is set
// so a line attached to this session can report that address as its remote RTP address.
class LineTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetSoundBackend(ParseSoundBackend("null"));
    session_ = std::make_unique<TSIPSession>(nullptr);
    session_->SetServerIP("127.0.0.1");
  }

  // The search over Lines() runs while holding the lock the session exposes for its line list.
  bool Attached(const TSIPLine* line) const {
    std::lock_guard lock(session_->SessionLock());
    const auto& lines = session_->Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::unique_ptr<TSIPSession> session_;
};

// Returns the what() text of any std::exception the operation throws, or "(nothing raised)" so
// that comparing against an expected message also fails when nothing is thrown; other exception
// types pass straight through.
std::string MessageOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// With base B, the first line gets B+1 and the second B+3; attaching the second to the same
// session again keeps B+3, and once the first detaches, a third line takes the freed B+1 rather
// than B+5.
TEST_F(LineTest, LinesOfOneSessionGetTheFirstFreeEvenPorts) {
  TSIPLine first(nullptr);
  TSIPLine second(nullptr);
  first.SetSession(session_.get());
  second.SetSession(session_.get());
  const int base = session_->RtpBasePort();
  EXPECT_EQ(first.RtpPort(), base + 1);
  EXPECT_EQ(second.RtpPort(), base + 3);
  EXPECT_EQ(first.RemoteRtpAddress(), "127.0.0.1");
  second.SetSession(session_.get());  // the same session again: nothing changes
  EXPECT_EQ(second.RtpPort(), base + 3);
  first.SetSession(nullptr);
  EXPECT_FALSE(Attached(&first));
  TSIPLine third(nullptr);
  third.SetSession(session_.get());
  EXPECT_EQ(third.RtpPort(), base + 1) << "the port the first line no longer uses";
}

TEST_F(LineTest, DestroyingEitherMakesTheOtherForgetIt) {
  auto line = std::make_unique<TSIPLine>(nullptr);
  line->SetSession(session_.get());
  EXPECT_TRUE(Attached(line.get()));
  line.reset();
  EXPECT_TRUE(session_->Lines().empty());

  line = std::make_unique<TSIPLine>(nullptr);
  line->SetSession(session_.get());
  // Here the session dies first: the line must drop its pointer, so Call afterwards reports that
  // no session is assigned.
  session_.reset();
  EXPECT_EQ(line->Session(), nullptr);
  EXPECT_EQ(MessageOf([&] { line->Call(); }), "SIP session not assigned.");
}

TEST_F(LineTest, OperationsRefusedInTheWrongState) {
  TSIPLine line(nullptr);
  EXPECT_EQ(MessageOf([&] { line.Call(); }), "SIP session not assigned.");
  EXPECT_EQ(line.GetCallState(), TSIPLine::Idle);
  line.SetSession(session_.get());
  EXPECT_EQ(MessageOf([&] { line.PlayWavFile("a.wav"); }), "Line is not active");
  EXPECT_EQ(MessageOf([&] { line.Speak("hello"); }), "Line is not active");
}

TEST_F(LineTest, ConnectedRaisesItsEventsOnChangesOnly) {
  TSIPLine line(nullptr);
  std::vector<std::string> events;
  line.OnAnswer = [&](TComponent* sender) { events.push_back(sender == &line ? "Answer" : "?"); };
  line.OnHangUp = [&](TComponent* sender) { events.push_back(sender == &line ? "HangUp" : "?"); };
  // The first SetConnected(false) and the repeated true are not changes, so only the false-to-true
  // and true-to-false steps raise OnAnswer and OnHangUp.
  line.SetConnected(false);
  line.SetConnected(true);
  line.SetConnected(true);
  line.SetConnected(false);
  EXPECT_EQ(events, (std::vector<std::string>{"Answer", "HangUp"}));
}

}  // namespace
}  // namespace vox
