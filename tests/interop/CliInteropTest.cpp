// voxbench-cli through a real proxy: it calls a SIPp answering side registered at Kamailio,
// and it answers a SIPp caller, logging the caller's keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cli/CliProcess.h"
#include "interop/Kamailio.h"
#include "interop/Sipp.h"


using namespace vox::interop;

using vox::test::TCliProcess;

namespace {

// Runs the voxbench-cli program as a child process against a fresh Kamailio for each test. It is
// started through TCliProcess with account 1001's password in its environment, and the lines it
// prints are checked with WaitForLine. One test registers SIPp as 1002, then has the CLI call it
// and hang up after one second. The other starts the CLI in answer mode and lets a SIPp caller
// reach it and send keys. Each test ends by checking that both the CLI and SIPp exit with status
// 0.
constexpr uint32_t WaitMs = 15000;
constexpr uint32_t SippEndWaitMs = 20000;
constexpr int SippTimeoutSeconds = 30;

class CliInterop : public ::testing::Test {
protected:
  void SetUp() override {
    try {
      kamailio_ = std::make_unique<TKamailio>();
    } catch (const std::exception& e) {
      // FAIL returns from SetUp, leaving server_ empty, and gtest then skips the test body.
      FAIL() << e.what();
    }
    server_ = kamailio_->Address() + ":" + std::to_string(kamailio_->Port());
  }

  // The CLI registered as 1001 (accounts of tests/interop/kamailio/registrar.cfg).
  std::unique_ptr<TCliProcess> StartCli(std::vector<std::string> more) {
    // The fixed options come first, and each test's own options are appended after them.
    std::vector<std::string> args{"--server", kamailio_->Address(), "--port", std::to_string(kamailio_->Port()),
                                  "--user", "1001", "--local-ip", "127.0.0.1", "--local-port",
                                  std::to_string(FreeUdpPort())};
    args.insert(args.end(), more.begin(), more.end());
    // The password reaches the CLI through VOXBENCH_PASSWORD rather than on its command line.
    return std::make_unique<TCliProcess>(args, std::vector<std::string>{"VOXBENCH_PASSWORD=secret1001"});
  }

  std::string SippDir(const std::string& name) const { return kamailio_->RunDir() + "/" + name; }

  std::unique_ptr<TKamailio> kamailio_;
  std::string server_;
};

TEST_F(CliInterop, CliCallsSippAndHangsUp) {
  const std::string port = std::to_string(FreeUdpPort());
  // reg and answer share one SIP port, so the contact Kamailio stores for 1002 is where answer
  // listens.
  TSipp reg(SippDir("cli-sipp-register"), "register.xml", server_,
            {"-p", port, "-s", "1002", "-au", "1002", "-ap", "secret1002"}, SippTimeoutSeconds);
  ASSERT_EQ(reg.Wait(SippEndWaitMs), 0) << reg.Log();
  // answer.xml streams tone.alaw from its directory: one second of A-law silence does here.
  std::filesystem::create_directories(SippDir("cli-sipp-answer"));
  // 8000 bytes are one second at 8000 one-byte samples per second.
  std::ofstream(SippDir("cli-sipp-answer") + "/tone.alaw", std::ios::binary) << std::string(8000, '\xD5');
  TSipp answer(SippDir("cli-sipp-answer"), "answer.xml", server_,
               {"-p", port, "-s", "1002", "-mp", std::to_string(FreeUdpPort()), "-rtp_echo"}, SippTimeoutSeconds);

  // The CLI hangs up by itself one second after the answer.
  auto cli = StartCli({"--call", "1002", "--hangup-after", "1"});
  EXPECT_TRUE(cli->WaitForLine("successfully registered on 127.0.0.1 ( username is 1001)", WaitMs));
  EXPECT_TRUE(cli->WaitForLine("user (phone number) 1002 answered the call...", WaitMs));
  EXPECT_TRUE(cli->WaitForLine("disconnected from 1002", WaitMs));
  EXPECT_TRUE(cli->WaitForLine("unregistered from 127.0.0.1", WaitMs));
  EXPECT_EQ(cli->WaitForExit(WaitMs), 0) << cli->ErrorText();
  EXPECT_EQ(answer.Wait(SippEndWaitMs), 0) << "SIPp must receive the CLI's BYE and answer it\n" << answer.Log();
}

TEST_F(CliInterop, CliAnswersSippCallerAndLogsItsKeys) {
  auto cli = StartCli({"--answer"});
  // The caller starts only after the CLI has registered, so Kamailio knows where 1001 is when the
  // INVITE arrives.
  ASSERT_TRUE(cli->WaitForLine("successfully registered", WaitMs)) << cli->ErrorText();
  TSipp caller(SippDir("cli-sipp-keys"), "call_keys.xml", server_,
               {"-p", std::to_string(FreeUdpPort()), "-s", "1001", "-au", "1004", "-ap", "secret1004", "-mp",
                std::to_string(FreeUdpPort()), "-rtp_echo"},
               SippTimeoutSeconds);
  EXPECT_TRUE(cli->WaitForLine("incoming call from: ", WaitMs));
  EXPECT_TRUE(cli->WaitForLine("answered the call...", WaitMs));
  EXPECT_TRUE(cli->WaitForLine("DTMF (user input): 5", WaitMs));
  EXPECT_TRUE(cli->WaitForLine("DTMF (user input): 1", WaitMs));
  EXPECT_TRUE(cli->WaitForLine("disconnected from 1004", WaitMs));
  EXPECT_EQ(caller.Wait(SippEndWaitMs), 0) << caller.Log();
  EXPECT_EQ(cli->WaitForExit(WaitMs), 0) << cli->ErrorText();
}

}  // namespace
