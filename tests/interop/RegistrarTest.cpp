// A TSIPSession registers and unregisters at a real registrar (Kamailio on 127.0.0.1).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interop/Kamailio.h"
#include "platform/MessageWindow.h"
#include "sip/SIPSession.h"

using namespace vox;
using namespace vox::interop;

namespace {

// Registers a TSIPSession at a fresh Kamailio for each of four accounts and checks the outcome
// three ways. The first is the session's callbacks, recorded as event names. The second is the
// responses the session logged, matched by status and REGISTER CSeq number. The third is the
// registrar's own contact table, read through kamcmd's ul.dump. Accepted accounts must register,
// show their contact, then unregister and lose it; refused ones must end with an Error and no
// contact.
constexpr uint32_t RegisterTimeoutMs = 10000;
constexpr uint32_t UnregisterTimeoutMs = 5000;
constexpr uint32_t EventWaitMs = 15000;

// Accounts of tests/interop/kamailio/registrar.cfg: 1003 is challenged without qop, the
// others with qop "auth".
struct TAccount {
  std::string Name;
  std::string User;
  std::string Password;
  // True when the password is right and the registrar is expected to accept it.
  bool Accepted;
};

// Gives gtest the account's Name whenever it prints a parameter.
void PrintTo(const TAccount& account, std::ostream* out) { *out << account.Name; }

class RegistrarTest : public ::testing::TestWithParam<TAccount> {
protected:
  void SetUp() override {
    try {
      kamailio_ = std::make_unique<TKamailio>();
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    session_ = std::make_unique<TSIPSession>(nullptr);
    session_->SetServerIP(kamailio_->Address());
    session_->SetServerPort(std::to_string(kamailio_->Port()));
    localPort_ = std::to_string(FreeUdpPort());
    // The local port is kept because Contact builds the expected registrar entry from it.
    session_->SetLocalPort(localPort_);
    session_->SetUserName(GetParam().User);
    session_->SetPassword(GetParam().Password);
    session_->OnRegistered = [this](TComponent*) { events_.push_back("Registered"); };
    session_->OnUnRegistered = [this](TComponent*) { events_.push_back("UnRegistered"); };
    session_->OnError = [this](TComponent*) { events_.push_back("Error"); };
    session_->OnSIPPacket = [this](TComponent*, const std::string& packet) { packets_.push_back(packet); };
  }

  void TearDown() override {
    session_.reset();
    if (HasFailure() && kamailio_) std::cout << "kamailio's log:\n" << kamailio_->Log() << std::endl;
  }

  bool WaitForEvents(size_t count) {
    return ProcessMessagesUntil([&] { return events_.size() >= count; }, EventWaitMs);
  }

  // Received answers whose status line and CSeq line are the given ones.
  size_t Answers(const std::string& status, int cseq) const {
    size_t count = 0;
    for (const std::string& p : packets_) {
      // e.g. Answers("401", 1) counts the 401 responses to the REGISTER with CSeq 1.
      if (p.rfind("SIP/2.0 " + status, 0) == 0 && p.find("\r\nCSeq: " + std::to_string(cseq) + " REGISTER\r\n") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

  std::string Contact() const { return "sip:" + GetParam().User + "@127.0.0.1:" + localPort_; }

  std::unique_ptr<TKamailio> kamailio_;
  std::unique_ptr<TSIPSession> session_;
  std::string localPort_;
  std::vector<std::string> events_;
  std::vector<std::string> packets_;
};

TEST_P(RegistrarTest, RegistersAndUnregistersWithTheRightPasswordOnly) {
  const TAccount& account = GetParam();
  session_->Register(RegisterTimeoutMs);
  ASSERT_TRUE(WaitForEvents(1));

  if (!account.Accepted) {
    EXPECT_EQ(events_, std::vector<std::string>{"Error"});
    // CSeq 1 is the REGISTER without credentials, challenged with 401; CSeq 2 carries the wrong
    // credentials and draws a second 401.
    EXPECT_EQ(Answers("401", 1), 1u);
    EXPECT_EQ(Answers("401", 2), 1u) << "the credentials are refused with a new challenge";
    EXPECT_FALSE(session_->Registered());
    // ul.dump lists the registered contacts, and this contact must not be among them.
    EXPECT_EQ(kamailio_->Command("ul.dump").find(Contact()), std::string::npos);
    return;
  }

  ASSERT_EQ(events_, std::vector<std::string>{"Registered"});
  EXPECT_EQ(Answers("401", 1), 1u);
  // The retry with credentials, CSeq 2, is the one that gets the 200.
  EXPECT_EQ(Answers("200", 2), 1u);
  EXPECT_TRUE(session_->Registered());
  EXPECT_NE(kamailio_->Command("ul.dump").find(Contact()), std::string::npos) << "the registrar holds the contact";

  session_->Unregister(UnregisterTimeoutMs);
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(events_, (std::vector<std::string>{"Registered", "UnRegistered"}));
  // CSeq 3 is the REGISTER that unregisters.
  EXPECT_EQ(Answers("200", 3), 1u) << "the registrar's 200 ends the registration, not the time-out";
  EXPECT_FALSE(session_->Registered());
  EXPECT_EQ(kamailio_->Command("ul.dump").find(Contact()), std::string::npos) << "the contact is removed";
}

// The lambda makes each account's Name the suffix of its test name, e.g. .../QopRightPassword.
INSTANTIATE_TEST_SUITE_P(Accounts, RegistrarTest,
                         ::testing::Values(TAccount{"QopRightPassword", "1001", "secret1001", true},
                                           TAccount{"NoQopRightPassword", "1003", "secret1003", true},
                                           TAccount{"QopWrongPassword", "1002", "not-the-password", false},
                                           TAccount{"NoQopWrongPassword", "1003", "not-the-password", false}),
                         [](const ::testing::TestParamInfo<TAccount>& info) { return info.param.Name; });

}  // namespace
