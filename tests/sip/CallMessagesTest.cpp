// The call texts byte for byte: SDP bodies, INVITE, BYE, and the texts built from received
// messages (tests/sip/data holds the received ones).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "sip/CallMessages.h"
#include "sip/CallReplies.h"
#include "sip/Sdp.h"
#include "sip/SIPParser.h"

namespace vox {
namespace {

// Reads a received message from tests/sip/data under VOXBENCH_SOURCE_DIR; a missing file yields an
// empty string, which the parameterised test rejects before parsing.
std::string DataFile(const std::string& name) {
  std::ifstream in(std::string(VOXBENCH_SOURCE_DIR) + "/tests/sip/data/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Session number, address and RTP port shared by the expected offer and answer, and through them
// by the INVITE and 200 OK bodies below.
const TSdpValues Sdp{"123456", "127.0.0.1", 17002};

// Expected offer, 208 bytes; it differs from the answer only by the a=local line carrying address
// and port, 25 bytes.
const std::string Offer =
    "v=0\r\n"
    "o=- 123456 123456 IN IP4 127.0.0.1\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "t=0 0\r\n"
    "a=local:127.0.0.1 17002\r\n"
    "m=audio 17002 RTP/AVP 101 8\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=sendrecv\r\n";

// Expected answer: 208 minus the 25-byte a=local line gives 183, the Content-Length the 200 OK
// texts below declare.
const std::string Answer =
    "v=0\r\n"
    "o=- 123456 123456 IN IP4 127.0.0.1\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "t=0 0\r\n"
    "m=audio 17002 RTP/AVP 101 8\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=sendrecv\r\n";

TEST(Sdp, OfferAndAnswerBodies) {
  EXPECT_EQ(BuildSdpOffer(Sdp), Offer);
  EXPECT_EQ(BuildSdpAnswer(Sdp), Answer);
  // Nothing is checked: an empty address stays empty.
  EXPECT_EQ(BuildSdpAnswer({"1", "", 0}).substr(0, 33), "v=0\r\no=- 1 1 IN IP4 \r\nc=IN IP4 \r\n");
}

// The number is the random part plus half the tick count, rounded down.
TEST(Sdp, SessionNumberIsRandomPlusHalfTheTickCount) {
  // 2001 halves to 1000, and 4999 plus 1000 gives 5999.
  EXPECT_EQ(SdpSessionNumber(4999, 2001), "5999");
  // 0xFFFFFFFF halves to 2147483647, and adding 4999 gives 2147488646.
  EXPECT_EQ(SdpSessionNumber(4999, 0xFFFFFFFFu), "2147488646");
  // Halving 1 rounds down to 0, so nothing is added.
  EXPECT_EQ(SdpSessionNumber(0, 1), "0");
}

// INVITE fields with a fixed tag, branch and Call-ID so the built text can be compared exactly;
// the body is the expected offer.
TInviteFields Invite() {
  TInviteFields f;
  f.PhoneNumber = "1002";
  f.ServerIP = "127.0.0.1";
  f.UserName = "1001";
  f.LocalIP = "127.0.0.1";
  f.LocalPort = "5070";
  f.LocalTag = "0123456789abcdef0123456789abcdef";
  f.Branch = "z9hG4bK0a1b2c3d4e";
  f.CallID = "fedcba9876543210fedcba9876543210";
  f.CSeq = 7;
  f.MaxForwards = "20";
  f.Sdp = Offer;
  return f;
}

// Every INVITE line before any credentials; the Via carries uas-addr and a bare rport, and From
// and To have no angle brackets.
const std::string InviteHead =
    "INVITE sip:1002@127.0.0.1 SIP/2.0\r\n"
    "From: sip:1001@127.0.0.1;tag=0123456789abcdef0123456789abcdef\r\n"
    "To: sip:1002@127.0.0.1\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK0a1b2c3d4e;uas-addr=127.0.0.1;rport\r\n"
    "CSeq: 7 INVITE\r\n"
    "Call-ID: fedcba9876543210fedcba9876543210\r\n"
    "Contact: <sip:1001@127.0.0.1:5070>\r\n"
    "Max-Forwards: 20\r\n"
    "Content-Type: application/sdp\r\n";

TEST(CallMessages, InviteWithoutAndWithCredentials) {
  TInviteFields f = Invite();
  // Content-Length counts the body's bytes, 208.
  EXPECT_EQ(BuildInviteText(f), InviteHead + "Content-Length: 208\r\n\r\n" + Offer);
  EXPECT_EQ(Offer.size(), 208u);
  f.Credentials = "Proxy-Authorization: Digest username=\"1001\"\r\n";
  // Credentials are inserted verbatim, already ending in CRLF, between Content-Type and
  // Content-Length.
  EXPECT_EQ(BuildInviteText(f), InviteHead + f.Credentials + "Content-Length: 208\r\n\r\n" + Offer);
}

// The BYE request line uses Target, not the number at the server, and a RouteLine, when one is
// set, goes right after From.
TEST(CallMessages, ByeWithAndWithoutRoute) {
  TByeFields f;
  f.Target = "sip:1002@127.0.0.1:5090";
  f.LocalIP = "127.0.0.1";
  f.LocalPort = "5070";
  f.Branch = "z9hG4bK0a1b2c3d4e";
  f.PhoneNumber = "1002";
  f.ServerIP = "127.0.0.1";
  f.RemoteTag = "far";
  f.UserName = "1001";
  f.LocalTag = "near";
  f.CallID = "fedcba9876543210fedcba9876543210";
  f.CSeq = 9;
  f.MaxForwards = "20";
  const std::string head =
      "BYE sip:1002@127.0.0.1:5090 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5070;rport;branch=z9hG4bK0a1b2c3d4e\r\n"
      "To: <sip:1002@127.0.0.1>;tag=far\r\n"
      "From: <sip:1001@127.0.0.1>;tag=near\r\n";
  const std::string tail =
      "Call-ID: fedcba9876543210fedcba9876543210\r\n"
      "CSeq: 9 BYE\r\n"
      "Max-Forwards: 20\r\n"
      "Content-Length: 0\r\n"
      "\r\n";
  // An empty RouteLine inserts nothing.
  EXPECT_EQ(BuildByeText(f), head + tail);
  f.RouteLine = "Route: <sip:127.0.0.1:5060;lr>\r\n";
  EXPECT_EQ(BuildByeText(f), head + f.RouteLine + tail);
}

// ----- texts built from a received message -----

const std::string Vias =
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK4f2a9c.1;received=10.0.0.1;rport=5060\r\n"
    "Via: SIP/2.0/UDP 10.0.0.7:5070;branch=z9hG4bK77e1a0b93c;rport=5070\r\n"
    "Via: SIP/2.0/UDP 172.16.4.9:5060;branch=z9hG4bK-524287-1---6f1c2a;rport\r\n";
// The received INVITE's two Record-Route headers, the second of them listing two entries.
const std::string RecordRoutes =
    "Record-Route: <sip:10.0.0.1;lr;ftag=8c1e5b9d>\r\n"
    "Record-Route: <sip:10.0.0.7:5070;lr>, <sip:172.16.4.9;lr>\r\n";
// The three Record-Route entries in reverse order, joined by commas without spaces into one Route
// line.
const std::string ReversedRoute = "Route: <sip:172.16.4.9;lr>,<sip:10.0.0.7:5070;lr>,<sip:10.0.0.1;lr;ftag=8c1e5b9d>\r\n";
const std::string FromLine = "From: \"Alice Smith\" <sip:200@10.0.0.1>;tag=8c1e5b9d0a7f4e3b\r\n";
const std::string ToLine = "To: <sip:100@192.168.1.20>\r\n";
const std::string CallIDLine = "Call-ID: 5a3f1c0e9b7d42a68e1f0c3b7a9d2e41@172.16.4.9\r\n";
const std::string Contact = "Contact: <sip:1001@127.0.0.1:5070>\r\n";

// One parameterised case: a received message file, the function that builds a text from its parsed
// form, and the exact text expected.
struct TReplyCase {
  const char* Name;
  const char* File;  // the received message
  std::function<std::string(const TSIPParser&)> Build;
  std::string Expected;
};

// gtest calls this to name a case by its Name in test output instead of printing its bytes.
void PrintTo(const TReplyCase& c, std::ostream* out) { *out << c.Name; }

class CallReplies : public ::testing::TestWithParam<TReplyCase> {};

TEST_P(CallReplies, ByteForByte) {
  const std::string received = DataFile(GetParam().File);
  ASSERT_FALSE(received.empty());
  // The parser is built from the whole received text; Build sees only the parsed message.
  EXPECT_EQ(GetParam().Build(TSIPParser(received)), GetParam().Expected);
}

// The 180 copies the received To, while refusals and the 487 add the given tag to it; the 200 OK
// to a new INVITE instead builds To from the INVITE's Contact plus our tag, and the re-INVITE
// answer keeps To unchanged. Only the 180, the 200 OKs and the ACK carry the reversed Route.
// invite_407.sip has no Contact and no Record-Route, so its ACK goes to the fallback URI and its
// route lines are empty. ByeOk and CancelOk, built from the same message, differ only in the
// method after the CSeq number.
INSTANTIATE_TEST_SUITE_P(
    Texts, CallReplies,
    ::testing::Values(
        TReplyCase{"Ringing", "invite_sdp.sip", [](const TSIPParser& m) { return BuildRingingText(m); },
                   "SIP/2.0 180 Ringing\r\n" + Vias + ToLine + FromLine + ReversedRoute + CallIDLine +
                       "CSeq: 102 INVITE\r\nContent-Length: 0\r\n\r\n"},
        TReplyCase{"Decline", "invite_sdp.sip",
                   [](const TSIPParser& m) { return BuildInviteRefusalText(m, "603 Decline", "t1"); },
                   "SIP/2.0 603 Decline\r\n" + Vias + "To: <sip:100@192.168.1.20>;tag=t1\r\n" + FromLine +
                       CallIDLine + "CSeq: 102 INVITE\r\nContent-Length: 0\r\n\r\n"},
        TReplyCase{"Unavailable", "invite_sdp.sip",
                   [](const TSIPParser& m) { return BuildInviteRefusalText(m, "480 Temporarily Unavailable", "t2"); },
                   "SIP/2.0 480 Temporarily Unavailable\r\n" + Vias + "To: <sip:100@192.168.1.20>;tag=t2\r\n" +
                       FromLine + CallIDLine + "CSeq: 102 INVITE\r\nContent-Length: 0\r\n\r\n"},
        TReplyCase{"AnswerCall", "invite_sdp.sip",
                   [](const TSIPParser& m) { return BuildAnswerText(m, "ourtag", Contact, Answer); },
                   "SIP/2.0 200 OK\r\n" + Vias + "To: sip:200@172.16.4.9:5060;tag=ourtag\r\n" + FromLine +
                       ReversedRoute + RecordRoutes + Contact + CallIDLine +
                       "CSeq: 102 INVITE\r\nContent-Length: 183\r\n\r\n" + Answer},
        TReplyCase{"ReInviteAnswer", "invite_sdp.sip",
                   [](const TSIPParser& m) { return BuildReInviteAnswerText(m, Contact, Answer); },
                   "SIP/2.0 200 OK\r\n" + Vias + ToLine + FromLine + ReversedRoute + RecordRoutes + Contact +
                       CallIDLine + "CSeq: 102 INVITE\r\nContent-Length: 183\r\n\r\n" + Answer},
        TReplyCase{"RouteInReceivedOrder", "invite_sdp.sip",
                   [](const TSIPParser& m) { return RouteLineInReceivedOrder(m); },
                   "Route: <sip:10.0.0.1;lr;ftag=8c1e5b9d>,<sip:10.0.0.7:5070;lr>,<sip:172.16.4.9;lr>\r\n"},
        TReplyCase{"NoRecordRouteNoRoute", "invite_407.sip",
                   [](const TSIPParser& m) { return RouteLineInReceivedOrder(m) + RecordRouteLines(m); }, ""},
        TReplyCase{"AckWithoutContactGoesToFallback", "invite_407.sip",
                   [](const TSIPParser& m) { return BuildAckText(m, "sip:300@10.0.0.1"); },
                   "ACK sip:300@10.0.0.1 SIP/2.0\r\n"
                   "Via: SIP/2.0/UDP 192.168.1.20:5060;branch=z9hG4bK9e8d7c6b5a;uas-addr=10.0.0.1;rport=5060\r\n"
                   "To: sip:300@10.0.0.1;tag=as6d2b1c0e;x=1\r\n"
                   "From: sip:100@10.0.0.1;tag=0f1e2d3c4b5a69788796a5b4c3d2e1f0\r\n"
                   "Call-ID: 9a8b7c6d5e4f30211203f4e5d6c7b8a9\r\n"
                   "CSeq: 7 ACK\r\n"
                   "Content-Length: 0\r\n\r\n"},
        TReplyCase{"AckToContact", "invite_sdp.sip", [](const TSIPParser& m) { return BuildAckText(m, "unused"); },
                   "ACK sip:200@172.16.4.9:5060 SIP/2.0\r\n" + Vias + ToLine + FromLine + ReversedRoute +
                       CallIDLine + "CSeq: 102 ACK\r\nContent-Length: 0\r\n\r\n"},
        TReplyCase{"ByeOk", "info_dtmf.sip", [](const TSIPParser& m) { return BuildByeOkText(m); },
                   "SIP/2.0 200 OK\r\n"
                   "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK7a1b.0;rport\r\n"
                   "Via: SIP/2.0/UDP 172.16.4.9:5060;branch=z9hG4bKf00d\r\n"
                   "To: <sip:100@10.0.0.1>;tag=0f1e2d3c4b5a69788796a5b4c3d2e1f0\r\n"
                   "From: \"Bob\" <sip:300@10.0.0.1>;tag=e1f2a3b4\r\n"
                   "Route: <sip:10.0.0.1;lr>\r\n"
                   "CSeq: 21 BYE\r\n"
                   "Call-ID: 71c2d3e4f5a6\r\n"
                   "Content-Length: 0\r\n\r\n"},
        TReplyCase{"CancelOk", "info_dtmf.sip", [](const TSIPParser& m) { return BuildCancelOkText(m); },
                   "SIP/2.0 200 OK\r\n"
                   "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK7a1b.0;rport\r\n"
                   "Via: SIP/2.0/UDP 172.16.4.9:5060;branch=z9hG4bKf00d\r\n"
                   "To: <sip:100@10.0.0.1>;tag=0f1e2d3c4b5a69788796a5b4c3d2e1f0\r\n"
                   "From: \"Bob\" <sip:300@10.0.0.1>;tag=e1f2a3b4\r\n"
                   "Route: <sip:10.0.0.1;lr>\r\n"
                   "CSeq: 21 CANCEL\r\n"
                   "Call-ID: 71c2d3e4f5a6\r\n"
                   "Content-Length: 0\r\n\r\n"},
        TReplyCase{"RequestTerminated", "invite_sdp.sip",
                   [](const TSIPParser& m) { return BuildRequestTerminatedText(m, "t3"); },
                   "SIP/2.0 487 Request Terminated\r\n" + Vias + "To: <sip:100@192.168.1.20>;tag=t3\r\n" +
                       FromLine + CallIDLine + "CSeq: 102 INVITE\r\nContent-Length: 0\r\n\r\n"}));

// An INVITE with no Contact, Record-Route or body: the answer's To is just ;tag=t, the empty
// contact and SDP leave no Contact line, and Content-Length is 0.
TEST(CallReplies, AnswerToAnInviteWithoutContactHasABareTag) {
  const TSIPParser invite("INVITE sip:1@h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nFrom: <sip:2@h>;tag=a\r\nTo: <sip:1@h>\r\n"
                          "Call-ID: c\r\nCSeq: 1 INVITE\r\n\r\n");
  EXPECT_EQ(BuildAnswerText(invite, "t", "", ""),
            "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h\r\nTo: ;tag=t\r\nFrom: <sip:2@h>;tag=a\r\nCall-ID: c\r\n"
            "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace vox
