// Calls of a line against the scripted server, as a table of scenarios: outgoing calls
// (challenged, answered, ringing out, early media, refused, ended by either side) and
// incoming calls (answered, declined, cancelled, refused without a handler, keys by INFO).
#include <gtest/gtest.h>

#include "sip/CallScenario.h"

using namespace vox;
using namespace vox::test;

namespace {

using TSteps = std::vector<TCallStep>;

// Builds one step. Text and Ms default to empty and 0, so steps such as Register or HangUp need
// only their action; the helpers below fix the action and take only the text.
TCallStep Do(TCallDo what, std::string text = "", uint32_t ms = 0) { return TCallStep{what, std::move(text), ms}; }
TCallStep Expect(std::string text) { return Do(TCallDo::Expect, std::move(text)); }
TCallStep Respond(std::string text) { return Do(TCallDo::Respond, std::move(text)); }
TCallStep RespondSdp(std::string text) { return Do(TCallDo::RespondSdp, std::move(text)); }
TCallStep Send(std::string text) { return Do(TCallDo::Send, std::move(text)); }
TCallStep Wait(std::string event) { return Do(TCallDo::WaitEvent, std::move(event)); }

// The left side is taken by value, so shared prefixes such as Answered, Ringing_ and Incoming are
// copied and stay intact; b's steps run after a's.
TSteps operator+(TSteps a, const TSteps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ----- what the line sends on an outgoing call (alice calls bob) -----

const std::string Offer =
    "v=0\r\no=- {numS} {numS} IN IP4 127.0.0.1\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "a=local:127.0.0.1 {rtpport}\r\nm=audio {rtpport} RTP/AVP 101 8\r\na=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n";

// The digest response was computed apart from the code: user alice, password secret, realm
// voxbench, qop auth and opaque 5ccc069c of the REGISTER challenge, the 407's nonce 7d1a9e,
// method INVITE, uri sip:127.0.0.1.
const std::string ProxyCredentials =
    "Proxy-Authorization: Digest username=\"alice\",realm=\"voxbench\",nonce=\"7d1a9e\",uri=\"sip:127.0.0.1\","
    "response=\"c816d2ec9f5d38232135f80df4a3771a\",qop=\"auth\",cnonce=\"5ccc069c\",nc=00000001,"
    "opaque=\"5ccc069c\",algorithm=MD5\r\n";

// Template of the INVITE the line sends. branch and callId are capture names put inside braces, so
// a retried INVITE given new names must carry a branch unlike every earlier one. cseq is literal.
// An empty credentials string leaves out any authorization line. The body is Offer, and {len}
// accepts any Content-Length as long as it equals the body's size.
std::string Invite(int cseq, const std::string& branch, const std::string& callId,
                   const std::string& credentials = "") {
  return "INVITE sip:bob@127.0.0.1 SIP/2.0\r\n"
         "From: sip:alice@127.0.0.1;tag={tagL}\r\n"
         "To: sip:bob@127.0.0.1\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:{port};branch={" + branch + "};uas-addr=127.0.0.1;rport\r\n"
         "CSeq: " + std::to_string(cseq) + " INVITE\r\n"
         "Call-ID: {" + callId + "}\r\n"
         "Contact: <sip:alice@127.0.0.1:{port}>\r\n"
         "Max-Forwards: 20\r\n"
         "Content-Type: application/sdp\r\n" +
         credentials + "Content-Length: {len}\r\n\r\n" + Offer;
}

// ACK of a response that the server built from our INVITE.
std::string Ack(const std::string& uri, int cseq, const std::string& branch, const std::string& callId,
                const std::string& route = "") {
  return "ACK " + uri + " SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:{port};branch={" + branch + "};uas-addr=127.0.0.1;rport\r\n"
         "To: sip:bob@127.0.0.1;tag=srv1\r\n"
         "From: sip:alice@127.0.0.1;tag={tagL}\r\n" + route +
         "Call-ID: {" + callId + "}\r\n"
         "CSeq: " + std::to_string(cseq) + " ACK\r\n"
         "Content-Length: 0\r\n\r\n";
}

// Unlike the INVITE, the Via puts rport before branch. toTag is literal, so the timeout rows pass
// "" and expect To to end in ";tag=" with nothing after it.
std::string Bye(const std::string& target, const std::string& toTag, int cseq, const std::string& branch,
                const std::string& callId, const std::string& route = "") {
  return "BYE " + target + " SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:{port};rport;branch={" + branch + "}\r\n"
         "To: <sip:bob@127.0.0.1>;tag=" + toTag + "\r\n"
         "From: <sip:alice@127.0.0.1>;tag={tagL}\r\n" + route +
         "Call-ID: {" + callId + "}\r\n"
         "CSeq: " + std::to_string(cseq) + " BYE\r\n"
         "Max-Forwards: 20\r\n"
         "Content-Length: 0\r\n\r\n";
}

// FarContact and ServerRecordRoute go into Respond texts, where the rows join header lines with
// CRLF and leave the last one bare. ServerRoute ends in CRLF because it is spliced between header
// lines of an expected datagram.
const std::string FarContact = "Contact: <sip:bob@{mediaip}:5062>";
const std::string ServerRecordRoute = "Record-Route: <sip:127.0.0.1:{server};lr>";
const std::string ServerRoute = "Route: <sip:127.0.0.1:{server};lr>\r\n";

// An outgoing call answered at once.
const TSteps Answered = {
    Do(TCallDo::Register), Do(TCallDo::Call), Expect(Invite(1, "branch1", "callid1")),
    RespondSdp("200 OK\r\n" + FarContact + "\r\n" + ServerRecordRoute),
    Expect(Ack("sip:bob@{mediaip}:5062", 1, "branch1", "callid1", ServerRoute)), Wait("Answer"),
    Do(TCallDo::ExpectRtp)};

// ----- an incoming call (carol calls alice through the server, which record-routes) -----

const std::string IncomingVias =
    "Via: SIP/2.0/UDP 127.0.0.1:{server};branch=z9hG4bKproxy1\r\n"
    "Via: SIP/2.0/UDP {mediaip}:5064;rport=5064;branch=z9hG4bKcarol1\r\n";
// The server's entry comes first, and its ftag repeats Carol's From tag. Answer echoes these lines
// in this order, ReversedRoute lists them backwards, and ByeToCaller routes in this order.
const std::string IncomingRecordRoutes =
    "Record-Route: <sip:127.0.0.1:{server};lr;ftag=caller1>\r\n"
    "Record-Route: <sip:127.0.0.3;lr>\r\n";
// Tag caller1 is the tag ByeToCaller must put in its To header.
const std::string CarolFrom = "From: \"Carol\" <sip:carol@127.0.0.1>;tag=caller1\r\n";
// A literal Call-ID, not a captured one, so the cancel event name can spell it out: "Cancel
// in-call-1@far".
const std::string IncomingCallId = "Call-ID: in-call-1@far\r\n";

// Sent by the server, so {len} becomes the body's size. The SDP offers 8 0 101, while Answer
// expects the line to list 101 8 in its own order. To has no tag yet; the line's tag is captured
// later as {tagR} or {tagA}.
std::string IncomingInvite() {
  return "INVITE sip:alice@127.0.0.1:{port} SIP/2.0\r\n" + IncomingRecordRoutes + IncomingVias + CarolFrom +
         "To: <sip:alice@127.0.0.1>\r\n" + IncomingCallId +
         "CSeq: 20 INVITE\r\n"
         "Contact: <sip:carol@{mediaip}:5064>\r\n"
         "Content-Type: application/sdp\r\n"
         "Content-Length: {len}\r\n\r\n"
         "v=0\r\no=carol 7 7 IN IP4 {mediaip}\r\ns=-\r\nc=IN IP4 {mediaip}\r\nt=0 0\r\n"
         "m=audio {mediaport} RTP/AVP 8 0 101\r\na=rtpmap:101 telephone-event/8000\r\n";
}

// A request of carol's within the call, through the server.
std::string InDialog(const std::string& method, int cseq, const std::string& extra = "",
                     const std::string& body = "") {
  // A request from Carol within the dialog, via the server. Each request gets its own Via branch
  // by appending cseq to "z9hG4bKproxy". The To tag {tagA} must already be captured from Answer,
  // so this is only used after Incoming. extra holds header lines placed before Content-Length.
  return method + " sip:alice@127.0.0.1:{port} SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:{server};branch=z9hG4bKproxy" + std::to_string(cseq) + "\r\n" + CarolFrom +
         "To: <sip:alice@127.0.0.1>;tag={tagA}\r\n" + IncomingCallId + "CSeq: " + std::to_string(cseq) + " " +
         method + "\r\n" + extra + "Content-Length: {len}\r\n\r\n" + body;
}

// Templates are matched as text, so header order matters. For INFO the line is expected to put
// Call-ID before CSeq; for other methods, CSeq comes before Call-ID.
std::string InDialogOk(const std::string& method, int cseq) {
  const std::string via = "Via: SIP/2.0/UDP 127.0.0.1:{server};branch=z9hG4bKproxy" + std::to_string(cseq) + "\r\n";
  const std::string to = "To: <sip:alice@127.0.0.1>;tag={tagA}\r\n";
  const std::string cseqLine = "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
  if (method == "INFO") {
    return "SIP/2.0 200 OK\r\n" + via + to + CarolFrom + IncomingCallId + cseqLine + "Content-Length: 0\r\n\r\n";
  }
  return "SIP/2.0 200 OK\r\n" + via + to + CarolFrom + cseqLine + IncomingCallId + "Content-Length: 0\r\n\r\n";
}

// The two Record-Route entries in reverse order, joined into one Route line; both Ringing and
// Answer expect it.
const std::string ReversedRoute = "Route: <sip:127.0.0.3;lr>,<sip:127.0.0.1:{server};lr;ftag=caller1>\r\n";

// The 180 the line sends as soon as the INVITE arrives. Rows expect it before the "Invite Carol"
// event, and To still carries no tag.
const std::string Ringing = "SIP/2.0 180 Ringing\r\n" + IncomingVias + "To: <sip:alice@127.0.0.1>\r\n" + CarolFrom +
                            ReversedRoute + IncomingCallId + "CSeq: 20 INVITE\r\nContent-Length: 0\r\n\r\n";

// {numS} appears twice in the SDP origin line. The first occurrence captures the value and the
// second must repeat it, so both numbers have to be equal.
const std::string Answer =
    "SIP/2.0 200 OK\r\n" + IncomingVias + "To: sip:carol@{mediaip}:5064;tag={tagA}\r\n" + CarolFrom + ReversedRoute +
    IncomingRecordRoutes + "Contact: <sip:alice@127.0.0.1:{port}>\r\n" + IncomingCallId +
    "CSeq: 20 INVITE\r\nContent-Length: {len}\r\n\r\n"
    "v=0\r\no=- {numS} {numS} IN IP4 127.0.0.1\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio {rtpport} RTP/AVP 101 8\r\na=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\na=rtpmap:8 PCMA/8000\r\na=sendrecv\r\n";

// The To tag is captured as {tagR} by the first refusal in a row. Unlike Ringing and Answer, no
// Route line is expected here.
std::string Refusal(const std::string& status) {
  return "SIP/2.0 " + status + "\r\n" + IncomingVias + "To: <sip:alice@127.0.0.1>;tag={tagR}\r\n" + CarolFrom +
         IncomingCallId + "CSeq: 20 INVITE\r\nContent-Length: 0\r\n\r\n";
}

// Ends once the handler holds the INVITE. Incoming goes on to answer it, wait for Answer and check
// that RTP reaches the media peer.
const TSteps Ringing_ = {Do(TCallDo::Register), Send(IncomingInvite()), Expect(Ringing), Wait("Invite Carol")};
const TSteps Incoming = Ringing_ + TSteps{Do(TCallDo::AnswerInvite), Expect(Answer), Wait("Answer"),
                                          Do(TCallDo::ExpectRtp)};

// Our BYE of an answered incoming call: to carol's Contact, along the route set in the order
// the INVITE listed it.
const std::string ByeToCaller =
    "BYE sip:carol@{mediaip}:5064 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:{port};rport;branch={branchA}\r\n"
    "To: <sip:carol@127.0.0.1>;tag=caller1\r\n"
    "From: <sip:alice@127.0.0.1>;tag={tagA}\r\n"
    "Route: <sip:127.0.0.1:{server};lr;ftag=caller1>,<sip:127.0.0.3;lr>\r\n" +
    IncomingCallId +
    "CSeq: 1 BYE\r\n"
    "Max-Forwards: 20\r\n"
    "Content-Length: 0\r\n\r\n";

const std::string Busy(21, 'B');          // one more than a call stands
// Twenty-one keys spaced 90 ms apart take 20 × 90 = 1800 ms. Since 90 is above 80, no two keys
// merge.
constexpr uint32_t BusySpacingMs = 90;    // detections at least 80 ms apart count one by one

// Rows are brace-initialised in field order: Name, Steps, Events, then InviteTimeout and
// MediaAddress when given.
std::vector<TCallScenario> Scenarios() {
  std::vector<TCallScenario> rows;
  rows.push_back({"ChallengedThenAnsweredAndHungUp",
                  {Do(TCallDo::Register), Do(TCallDo::Call), Expect(Invite(1, "branch1", "callid1")),
                   Respond("407 Proxy Authentication Required\r\n"
                           "Proxy-Authenticate: Digest realm=\"voxbench\", nonce=\"7d1a9e\", qop=\"auth\""),
                   Expect(Ack("sip:bob@127.0.0.1", 1, "branch1", "callid1")),
                   Expect(Invite(2, "branch2", "callid2", ProxyCredentials)), Respond("180 Ringing"),
                   RespondSdp("200 OK\r\n" + FarContact + "\r\n" + ServerRecordRoute),
                   Expect(Ack("sip:bob@{mediaip}:5062", 2, "branch2", "callid2", ServerRoute)), Wait("Answer"),
                   Do(TCallDo::ExpectRtp), Do(TCallDo::HangUp),
                   Expect(Bye("sip:bob@{mediaip}:5062", "srv1", 3, "branch2", "callid2", ServerRoute)),
                   Wait("HangUp"), Respond("200 OK"),
                   // the answer to our BYE is acknowledged too
                   Expect("ACK sip:bob@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1:{port};rport;branch={branch2}\r\n"
                          "To: <sip:bob@127.0.0.1>;tag=srv1\r\nFrom: <sip:alice@127.0.0.1>;tag={tagL}\r\n"
                          "Call-ID: {callid2}\r\nCSeq: 3 ACK\r\nContent-Length: 0\r\n\r\n"),
                   Do(TCallDo::ExpectNothing)},
                  {"Answer", "HangUp"}});
  // InviteTimeout is 1 second. Once the 180 arrives and no answer follows, the line sends a BYE
  // with CSeq 2, the INVITE's branch and an empty To tag, then raises Error.
  rows.push_back({"RingingThenTimeOut",
                  {Do(TCallDo::Register), Do(TCallDo::Call), Expect(Invite(1, "branch1", "callid1")),
                   Respond("180 Ringing"), Expect(Bye("sip:alice@127.0.0.1", "", 2, "branch1", "callid1")),
                   Wait("Error")},
                  {"Error"},
                  1});
  // The same 1-second timeout, but a 183 with SDP starts media. QuietFor 1500 proves no BYE and no
  // Error appear past the timeout. HangUp then sends a BYE, and since Events is empty, it raises
  // no event.
  rows.push_back({"EarlyMediaWithoutTimeOut",
                  {Do(TCallDo::Register), Do(TCallDo::Call), Expect(Invite(1, "branch1", "callid1")),
                   RespondSdp("183 Session Progress"), Do(TCallDo::ExpectRtp), Do(TCallDo::QuietFor, "", 1500),
                   Do(TCallDo::ExpectRtp), Do(TCallDo::HangUp),
                   Expect(Bye("sip:alice@127.0.0.1", "", 2, "branch1", "callid1"))},
                  {},
                  1});
  // After the 486, the row only requires Error and that the session sends no further datagram.
  rows.push_back({"BusyHere",
                  {Do(TCallDo::Register), Do(TCallDo::Call), Expect(Invite(1, "branch1", "callid1")),
                   Respond("486 Busy Here"), Wait("Error"), Do(TCallDo::ExpectNothing)},
                  {"Error"}});
  // The line answers the server's BYE with a 200 that echoes its Via, places To before From and
  // CSeq before Call-ID, and raises HangUp.
  rows.push_back({"FarEndHangsUp",
                  Answered + TSteps{Send("BYE sip:alice@127.0.0.1:{port} SIP/2.0\r\n"
                                         "Via: SIP/2.0/UDP 127.0.0.1:{server};branch=z9hG4bKfar1\r\n"
                                         "From: <sip:bob@127.0.0.1>;tag=srv1\r\n"
                                         "To: sip:alice@127.0.0.1;tag={tagL}\r\n"
                                         "Call-ID: {callid1}\r\nCSeq: 7 BYE\r\nContent-Length: 0\r\n\r\n"),
                                    Expect("SIP/2.0 200 OK\r\n"
                                           "Via: SIP/2.0/UDP 127.0.0.1:{server};branch=z9hG4bKfar1\r\n"
                                           "To: sip:alice@127.0.0.1;tag={tagL}\r\n"
                                           "From: <sip:bob@127.0.0.1>;tag=srv1\r\n"
                                           "CSeq: 7 BYE\r\nCall-ID: {callid1}\r\nContent-Length: 0\r\n\r\n"),
                                    Wait("HangUp"), Do(TCallDo::ExpectNothing)},
                  {"Answer", "HangUp"}});
  // With the session detached, HangUp still raises HangUp. QuietFor 200 proves no BYE is sent.
  rows.push_back({"HangUpWithoutSessionEndsLocally",
                  Answered + TSteps{Do(TCallDo::DetachSession), Do(TCallDo::HangUp), Wait("HangUp"),
                                    Do(TCallDo::QuietFor, "", 200)},
                  {"Answer", "HangUp"}});
  // Destroying the line has the same local effect as HangUp: a HangUp event and no datagram.
  rows.push_back({"DestroyingAnActiveLineWithoutSessionEndsLocally",
                  Answered + TSteps{Do(TCallDo::DetachSession), Do(TCallDo::DestroyLine), Wait("HangUp"),
                                    Do(TCallDo::QuietFor, "", 200)},
                  {"Answer", "HangUp"}});
  rows.push_back({"IncomingAnsweredThenHungUpByCallerThroughTheServer",
                  Incoming + TSteps{// the caller's BYE sent around the server is not listened to
                                    Do(TCallDo::SendFromFarEnd, InDialog("BYE", 21)), Do(TCallDo::ExpectNothing),
                                    Send(InDialog("BYE", 22)), Expect(InDialogOk("BYE", 22)), Wait("HangUp")},
                  {"Invite Carol", "Answer", "HangUp"},
                  30,
                  "127.0.0.2"});
  // The BYE captures a new {branchA}, starts this side's CSeq at 1, and keeps the INVITE's tag
  // roles: Carol's tag goes in To and {tagA} in From.
  rows.push_back({"IncomingAnsweredThenHungUpByUs",
                  Incoming + TSteps{Do(TCallDo::HangUp), Expect(ByeToCaller), Wait("HangUp")},
                  {"Invite Carol", "Answer", "HangUp"},
                  30,
                  "127.0.0.2"});
  // An INFO with a dtmf-relay body Signal=5 must be answered with a 200 and raise "DTMF 5".
  rows.push_back({"KeyByInfo",
                  Incoming + TSteps{Send(InDialog("INFO", 23, "Content-Type: application/dtmf-relay\r\n",
                                                  "Signal=5\r\nDuration=160\r\n")),
                                    Expect(InDialogOk("INFO", 23)), Wait("DTMF 5")},
                  {"Invite Carol", "Answer", "DTMF 5"}});
  // The 603 reuses the {tagR} name and is the last datagram the session sends.
  rows.push_back({"IncomingDeclined",
                  Ringing_ + TSteps{Do(TCallDo::DeclineInvite), Expect(Refusal("603 Decline")),
                                    Do(TCallDo::ExpectNothing)},
                  {"Invite Carol"}});
  // The CANCEL is answered first with a 200 for CSeq 20 CANCEL, then the INVITE with a 487. The
  // event name carries the Call-ID.
  rows.push_back({"IncomingCancelled",
                  Ringing_ + TSteps{Send("CANCEL sip:alice@127.0.0.1:{port} SIP/2.0\r\n" + IncomingVias + CarolFrom +
                                         "To: <sip:alice@127.0.0.1>\r\n" + IncomingCallId +
                                         "CSeq: 20 CANCEL\r\nContent-Length: 0\r\n\r\n"),
                                    Expect("SIP/2.0 200 OK\r\n" + IncomingVias + "To: <sip:alice@127.0.0.1>\r\n" +
                                           CarolFrom + "CSeq: 20 CANCEL\r\n" + IncomingCallId +
                                           "Content-Length: 0\r\n\r\n"),
                                    Expect(Refusal("487 Request Terminated")),
                                    Wait("Cancel in-call-1@far")},
                  {"Invite Carol", "Cancel in-call-1@far"}});
  // A second answer while connected raises the given message, sends nothing and adds no event.
  rows.push_back({"AnswerWhileConnectedIsRefused",
                  Incoming + TSteps{Do(TCallDo::AnswerRefused, "Line is connected to another call"),
                                    Do(TCallDo::ExpectNothing)},
                  {"Invite Carol", "Answer"}});
  // 21 busy-tone detections end a connected call; the count starts again with the next call.
  rows.push_back({"BusyToneEndsTheCallAndNotTheNext",
                  Answered + TSteps{Do(TCallDo::ReceiveDigits, Busy, BusySpacingMs),
                                    Expect(Bye("sip:bob@{mediaip}:5062", "srv1", 2, "branch1", "callid1", ServerRoute)),
                                    Wait("HangUp"), Do(TCallDo::Call), Expect(Invite(3, "branch3", "callid3")),
                                    RespondSdp("200 OK\r\n" + FarContact + "\r\n" + ServerRecordRoute),
                                    Expect(Ack("sip:bob@{mediaip}:5062", 3, "branch3", "callid3", ServerRoute)),
                                    Wait("Answer"), Do(TCallDo::QuietFor, "", 300)},
                  {"Answer", "HangUp", "Answer"}});
  // A busy tone heard while the call rings does not end it once it is answered.
  rows.push_back({"RingbackBeforeTheAnswerIsForgotten",
                  {Do(TCallDo::Register), Do(TCallDo::Call), Expect(Invite(1, "branch1", "callid1")),
                   RespondSdp("183 Session Progress"), Do(TCallDo::ReceiveDigits, Busy, BusySpacingMs),
                   RespondSdp("200 OK\r\n" + FarContact + "\r\n" + ServerRecordRoute),
                   Expect(Ack("sip:bob@{mediaip}:5062", 1, "branch1", "callid1", ServerRoute)), Wait("Answer"),
                   Do(TCallDo::QuietFor, "", 300)},
                  {"Answer"}});
  TCallScenario unhandled{"IncomingWithoutHandlerIsRefused",
                          {Do(TCallDo::Register), Send(IncomingInvite()), Expect(Refusal("480 Temporarily Unavailable")),
                           Do(TCallDo::ExpectNothing)},
                          {}};
  // Set after construction because the brace list above stops at Events.
  unhandled.HandleInvite = false;
  rows.push_back(unhandled);
  return rows;
}

// Parameterised by the rows; the header's PrintTo makes gtest show a row by its name.
class CallScenarios : public ::testing::TestWithParam<TCallScenario> {};

// Each row gets a runner of its own, so captures and events do not carry over between rows.
TEST_P(CallScenarios, Run) {
  TCallScenarioRunner runner(GetParam());
  runner.Run();
}

// gtest takes each row's Name as the test name, so names must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Line, CallScenarios, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<TCallScenario>& info) { return info.param.Name; });

}  // namespace
