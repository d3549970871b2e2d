// voxbench-cli as a separate process against a scripted SIP server on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CliProcess.h"
#include "sip/ScriptedServer.h"

using namespace vox::test;
using testing::HasSubstr;

namespace {

// Upper bound in milliseconds for each single wait on the program or the server. A stuck step
// fails after this time instead of hanging the run.
constexpr uint32_t WaitMs = 5000;

// A UDP socket of the test standing for the far end's media.
class TRtpPeer {
public:
  TRtpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to loopback port 0 lets the system choose a free port, which getsockname then reads
    // back.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TRtpPeer() { close(fd_); }
  uint16_t Port() const { return port_; }
  // An RFC 2833 telephone-event packet for key index event.
  void SendEvent(uint16_t toPort, uint8_t event, uint16_t seq) {
    // Only the sequence number (bytes 2 and 3, high byte first) and the event byte change between
    // calls; the rest stays fixed.
    uint8_t p[16] = {0x80, 101, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0, 0, 1, 2, 3, 4, event, 0x0a, 0x00, 0xa0};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(toPort);
    sendto(fd_, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

std::string Sdp(uint16_t port) {
  return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " + std::to_string(port) +
         " RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\n";
}

std::string WithBody(const std::string& head, const std::string& body, const std::string& type) {
  // head must already end with the CRLF of its last header; this adds the blank line. For example,
  // a 10-byte body gives "Content-Length: 10".
  return head + "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class CliTest : public testing::Test {
protected:
  std::vector<std::string> Args(std::vector<std::string> more) {
    // Every run targets the scripted server and a free local port, so the test knows where to send
    // requests to the program. The extra options are appended after these.
    std::vector<std::string> args{"--server",     "127.0.0.1", "--port",     std::to_string(server.Port()),
                                  "--user",       "1002",      "--local-ip", "127.0.0.1",
                                  "--local-port", std::to_string(localPort)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // The next datagram from the program that starts with prefix; others before it are skipped.
  TDatagram Expect(const std::string& prefix, uint32_t ms = WaitMs) {
    // Skips datagrams that do not start with prefix. ms applies to each Receive, so the whole wait
    // can be longer. On timeout it records a non-fatal failure and returns an empty TDatagram, so
    // the test goes on.
    for (;;) {
      auto d = server.Receive(ms);
      if (!d) {
        ADD_FAILURE() << "no datagram starting with \"" << prefix << "\"";
        return {};
      }
      if (d->Text.rfind(prefix, 0) == 0) return *d;
    }
  }

  void Register(bool challenge = true) {
    Expect("REGISTER");
    // With challenge set, a 401 digest challenge is sent and the retry must carry Authorization
    // for user 1002. Either way, the last REGISTER gets 200 OK.
    if (challenge) {
      server.Respond("401 Unauthorized", "WWW-Authenticate: Digest realm=\"voxbench\", nonce=\"n1\", qop=\"auth\"\r\n");
      const auto auth = Expect("REGISTER");
      EXPECT_THAT(auth.Text, HasSubstr("Authorization: Digest username=\"1002\""));
    }
    server.Respond("200 OK", "Expires: 3600\r\n");
  }

  void Unregister() {
    const auto r = Expect("REGISTER");
    // Unregistering is a REGISTER carrying expires=0.
    EXPECT_THAT(r.Text, HasSubstr("expires=0"));
    server.Respond("200 OK");
  }

  std::string IncomingInvite(uint16_t rtpPort) {
    // From carries tag caller1 and To has no tag, as in a new call. Its SDP points the program's
    // media at rtpPort.
    const std::string head = "INVITE sip:1002@127.0.0.1:" + std::to_string(localPort) + " SIP/2.0\r\n" +
                             "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(server.Port()) + ";branch=z9hG4bKinv1\r\n" +
                             "From: \"Alice\" <sip:1001@127.0.0.1>;tag=caller1\r\n" + "To: <sip:1002@127.0.0.1>\r\n" +
                             "Call-ID: cid-incoming-1\r\n" + "CSeq: 1 INVITE\r\n" + "Contact: <sip:1001@127.0.0.1:" +
                             std::to_string(server.Port()) + ">\r\n";
    return WithBody(head, Sdp(rtpPort), "application/sdp");
  }

  std::string InDialog(const std::string& method, int cseq, const std::string& toTag) {
    // A request in the dialog set up by IncomingInvite, with the same Call-ID and From tag. toTag
    // is the tag the program put in its 200 OK. The caller adds Content-Length and any body.
    return method + " sip:1002@127.0.0.1:" + std::to_string(localPort) + " SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(server.Port()) + ";branch=z9hG4bK" + method + "\r\n" +
           "From: \"Alice\" <sip:1001@127.0.0.1>;tag=caller1\r\n" + "To: <sip:1002@127.0.0.1>;tag=" + toTag + "\r\n" +
           "Call-ID: cid-incoming-1\r\n" + "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
  }

  void SendToCli(const std::string& text) { server.SendTo(text, "127.0.0.1", localPort); }

  TScriptedServer server;
  uint16_t localPort = FreeUdpPort();
};

}  // namespace

TEST(CliOptions, BadArgumentsExitWithStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--user", "1"},                                                 // no server
      {"--server", "example.org", "--user", "1"},                      // not dotted IPv4
      {"--server", "127.0.0.1", "--user", "1", "--password", "x"},     // never on the command line
      {"--server", "127.0.0.1", "--user", "1", "--port", "70000"},
      {"--server", "127.0.0.1", "--user", "1", "--answer", "--decline"},
      {"--server", "127.0.0.1", "--user", "1", "--frobnicate"},
      {"--server", "127.0.0.1", "--user", "1", "--password-file", "/nonexistent/pw"},
  };
  for (const auto& args : cases) {
    TCliProcess cli(args);
    // WaitForExit gives nullopt on timeout, which never equals 2. args.back() names the failing
    // case.
    EXPECT_EQ(cli.WaitForExit(WaitMs), 2) << args.back();
    EXPECT_THAT(cli.ErrorText(), HasSubstr("voxbench-cli: ")) << args.back();
  }
}

TEST(CliOptions, HelpListsOptionsAndExitStatuses) {
  TCliProcess cli({"--help"});
  ASSERT_EQ(cli.WaitForExit(WaitMs), 0);
  std::string all;
  for (const auto& l : cli.OutputLines()) all += l + "\n";
  for (const char* text : {"--server IP", "--password-file PATH", "--call NUMBER", "--answer", "--decline",
                           "--hangup-after SECONDS", "--calls N", "--register-timeout MS", "--sip-trace PATH",
                           "--interactive", "--version", "3  registration failed", "5  interrupted"}) {
    EXPECT_THAT(all, HasSubstr(text));
  }
}

TEST_F(CliTest, RegistersCallsHangsUpAfterTheGivenTimeAndUnregisters) {
  const std::string trace = testing::TempDir() + "/cli_trace.txt";
  // Removes any earlier trace, so the checks at the end read only this run's file.
  std::remove(trace.c_str());
  TRtpPeer media;
  // The password reaches the program only through VOXBENCH_PASSWORD, and the last check requires
  // that it never appears in the trace.
  TCliProcess cli(Args({"--call", "2000", "--hangup-after", "0.3", "--sip-trace", trace}), {"VOXBENCH_PASSWORD=secret"});
  Register();
  ASSERT_TRUE(cli.WaitForLine("successfully registered on 127.0.0.1 ( username is 1002)", WaitMs));
  ASSERT_TRUE(cli.WaitForLine("calling the user/phone number: 2000", WaitMs));
  const auto invite = Expect("INVITE sip:2000@127.0.0.1");
  // Builds a 200 OK to the INVITE, cuts the last 21 characters of that text and adds the far end's
  // SDP as its body.
  server.Answer(WithBody(BuildResponse(invite.Text, "200 OK").substr(0, BuildResponse(invite.Text, "200 OK").size() - 21),
                         Sdp(media.Port()), "application/sdp"));
  Expect("ACK");
  ASSERT_TRUE(cli.WaitForLine("user (phone number) 2000 answered the call...", WaitMs));
  // The program sends the BYE on its own once --hangup-after 0.3 has run out; the test does
  // nothing to cause it.
  Expect("BYE");
  server.Respond("200 OK");
  ASSERT_TRUE(cli.WaitForLine("disconnected from 2000", WaitMs));
  Unregister();
  ASSERT_TRUE(cli.WaitForLine("unregistered from 127.0.0.1", WaitMs));
  EXPECT_EQ(cli.WaitForExit(WaitMs), 0) << cli.ErrorText();
  // Every log line carries an ISO 8601 time stamp with milliseconds.
  for (const auto& line : cli.OutputLines()) {
    // A date, T, the time to seconds, three digits of milliseconds, an offset with a colon, then a
    // space before the text.
    EXPECT_THAT(line, testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}[+-][0-9]{2}:[0-9]{2} .*"));
  }
  std::ifstream in(trace);
  const std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(traced, HasSubstr("INVITE sip:2000@127.0.0.1 SIP/2.0"));
  EXPECT_THAT(traced, HasSubstr("SIP/2.0 401 Unauthorized"));
  EXPECT_THAT(traced, testing::Not(HasSubstr("secret")));
}

TEST_F(CliTest, FailingRegistrationExitsWithStatus3) {
  struct Case {
    const char* name;
    bool answerTwice;
  };
  // Two ways to fail: a second 401 after the authenticated retry, or silence until the 400 ms
  // register timeout runs out.
  for (const Case c : {Case{"wrong password", true}, Case{"no answer", false}}) {
    TCliProcess cli(Args({"--call", "2000", "--register-timeout", "400"}), {"VOXBENCH_PASSWORD=wrong"});
    Expect("REGISTER");
    if (c.answerTwice) {
      server.Respond("401 Unauthorized", "WWW-Authenticate: Digest realm=\"voxbench\", nonce=\"n1\"\r\n");
      Expect("REGISTER");
      server.Respond("401 Unauthorized", "WWW-Authenticate: Digest realm=\"voxbench\", nonce=\"n2\"\r\n");
    }
    EXPECT_TRUE(cli.WaitForLine("error registering on 127.0.0.1", WaitMs)) << c.name;
    EXPECT_EQ(cli.WaitForExit(WaitMs), 3) << c.name;
    // The server is shared by both cases, so leftover datagrams are drained before the next case's
    // Expect.
    while (server.Receive(100)) {
    }
  }
}

TEST_F(CliTest, CallRefusedByTheFarEndExitsWithStatus4) {
  TCliProcess cli(Args({"--call", "2000"}));
  Register(false);
  const auto invite = Expect("INVITE");
  // Even after the refusal, the program must unregister before it exits with status 4.
  server.Answer(BuildResponse(invite.Text, "486 Busy Here"));
  ASSERT_TRUE(cli.WaitForLine("call to 2000 failed", WaitMs));
  Unregister();
  EXPECT_EQ(cli.WaitForExit(WaitMs), 4);
}

TEST_F(CliTest, AnswersAnIncomingCallReportsKeysAndEndsOnTheCallersBye) {
  TRtpPeer media;
  TCliProcess cli(Args({"--answer"}));
  Register(false);
  ASSERT_TRUE(cli.WaitForLine("successfully registered", WaitMs));
  SendToCli(IncomingInvite(media.Port()));
  Expect("SIP/2.0 180 Ringing");
  // Expect skips other datagrams, so a 200 OK sent before the 180 would be skipped and make this
  // wait fail.
  const auto ok = Expect("SIP/2.0 200 OK");
  ASSERT_TRUE(cli.WaitForLine("incoming call from: Alice", WaitMs));
  ASSERT_TRUE(cli.WaitForLine("call from Alice accepted...", WaitMs));
  ASSERT_TRUE(cli.WaitForLine("user (phone number) 1001 answered the call...", WaitMs));

  const std::string toTag = [&] {
    const std::string to = HeaderValue(ok.Text, "To");
    // Takes everything after "tag=" in the To header, which works only while the tag is its last
    // parameter.
    return to.substr(to.find("tag=") + 4);
  }();
  const std::string sdpPort = ok.Text.substr(ok.Text.find("m=audio ") + 8);
  // stoi reads the digits of the port and stops at the space after it.
  const uint16_t cliRtpPort = static_cast<uint16_t>(std::stoi(sdpPort));
  // Three packets with the same event and consecutive sequence numbers form a single key press;
  // the count at the end checks that 7 is reported once.
  for (uint16_t seq = 0; seq < 3; ++seq) media.SendEvent(cliRtpPort, 7, seq);  // one burst: one key
  ASSERT_TRUE(cli.WaitForLine("DTMF (user input): 7", WaitMs));

  // Keys closer than 80 ms count as one press: an INFO that comes too soon after the burst is
  // dropped, so it is sent again until its key is reported.
  bool five = false;
  // At most ten INFO attempts, CSeq 2 to 11, each waiting 250 ms for the key.
  for (int cseq = 2; cseq < 12 && !five; ++cseq) {
    SendToCli(WithBody(InDialog("INFO", cseq, toTag), "Signal=5\r\nDuration=160\r\n", "application/dtmf-relay"));
    Expect("SIP/2.0 200");
    five = cli.WaitForLine("DTMF (user input): 5", 250).has_value();
  }
  ASSERT_TRUE(five);

  // CSeq 20 stays above every CSeq that the INFO loop can use.
  SendToCli(InDialog("BYE", 20, toTag) + "Content-Length: 0\r\n\r\n");
  Expect("SIP/2.0 200 OK");
  ASSERT_TRUE(cli.WaitForLine("disconnected from 1001", WaitMs));
  Unregister();
  EXPECT_EQ(cli.WaitForExit(WaitMs), 0) << cli.ErrorText();
  int sevens = 0;
  for (const auto& l : cli.OutputLines()) sevens += l.find("DTMF (user input): 7") != std::string::npos;
  EXPECT_EQ(sevens, 1);
}

TEST_F(CliTest, DeclinesAnIncomingCall) {
  TRtpPeer media;
  TCliProcess cli(Args({"--decline"}));
  Register(false);
  ASSERT_TRUE(cli.WaitForLine("successfully registered", WaitMs));
  SendToCli(IncomingInvite(media.Port()));
  Expect("SIP/2.0 180 Ringing");
  // The refusal follows the ringing reply without any action by the test.
  Expect("SIP/2.0 603 Decline");
  ASSERT_TRUE(cli.WaitForLine("incoming call from: Alice", WaitMs));
  Unregister();
  EXPECT_EQ(cli.WaitForExit(WaitMs), 0);
}

TEST_F(CliTest, InteractiveCommandsThroughAPipe) {
  TRtpPeer media;
  TCliProcess cli(Args({"--interactive"}));
  Register(false);
  ASSERT_TRUE(cli.WaitForLine("successfully registered", WaitMs));
  // An unknown command must not stop the program; the message about it is checked on standard
  // error at the end.
  cli.WriteLine("dance");
  cli.WriteLine("call 2000");
  const auto invite = Expect("INVITE sip:2000@127.0.0.1");
  const std::string response = BuildResponse(invite.Text, "200 OK");
  server.Answer(WithBody(response.substr(0, response.size() - 21), Sdp(media.Port()), "application/sdp"));
  ASSERT_TRUE(cli.WaitForLine("answered the call", WaitMs));
  cli.WriteLine("hangup");
  Expect("BYE");
  ASSERT_TRUE(cli.WaitForLine("disconnected from 2000", WaitMs));
  // quit makes the program unregister and then exit with status 0.
  cli.WriteLine("quit");
  Unregister();
  EXPECT_EQ(cli.WaitForExit(WaitMs), 0);
  EXPECT_THAT(cli.ErrorText(), HasSubstr("unknown command \"dance\""));
}

TEST_F(CliTest, SigtermDuringACallSendsByeAndUnregistersBeforeExit) {
  TRtpPeer media;
  TCliProcess cli(Args({"--call", "2000"}));
  Register(false);
  const auto invite = Expect("INVITE");
  const std::string response = BuildResponse(invite.Text, "200 OK");
  server.Answer(WithBody(response.substr(0, response.size() - 21), Sdp(media.Port()), "application/sdp"));
  ASSERT_TRUE(cli.WaitForLine("answered the call", WaitMs));
  // On SIGTERM the program must send BYE, unregister and exit with status 5, which the help text
  // lists as interrupted.
  cli.Signal(SIGTERM);
  Expect("BYE");
  server.Respond("200 OK");
  Unregister();
  EXPECT_EQ(cli.WaitForExit(WaitMs), 5);
}
