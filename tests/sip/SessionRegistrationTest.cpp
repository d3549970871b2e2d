// Registration of a TSIPSession against the scripted server, as a table of scenarios.
#include <gtest/gtest.h>

#include "sip/SessionScenario.h"

using namespace vox;
using namespace vox::test;

namespace {

// The account of every scenario: alice, password "secret", server 127.0.0.1. The digest
// responses below were computed apart from the code (RFC 2617, uri "sip:127.0.0.1").
constexpr uint32_t Long = 10000;  // ms: a registration that must not time out
// The NoEventFor step waits 2 * Short, which is long enough for a timer armed with Short to fire
// if it were still running.
constexpr uint32_t Short = 300;   // ms: one that is meant to

// Builds the expected REGISTER as a template for MatchTemplate. The placeholders {port}, {branch},
// {callid} and {newcallid} are matched by rule, and every other byte must match exactly.
// credentials is inserted as whole header lines just before Content-Length, so it must be empty or
// end in CRLF.
std::string Register(int cseq, const std::string& credentials = "", const std::string& expires = "3600",
                     const std::string& callId = "{callid}", const std::string& localIP = "127.0.0.1") {
  std::string text;
  text += "REGISTER sip:127.0.0.1 SIP/2.0\r\n";
  // Via and Contact carry localIP, which checks that the session writes its current local address.
  // {port} stands for the session's local port.
  text += "Via: SIP/2.0/UDP " + localIP + ":{port};rport;branch={branch}\r\n";
  text += "Max-Forwards: 20\r\n";
  text += "To: <sip:alice@127.0.0.1>\r\n";
  text += "From: <sip:alice@127.0.0.1>\r\n";
  // The default "{callid}" demands the same Call-ID as the previous REGISTER. "{newcallid}"
  // accepts any well-formed one, and later steps then compare against it.
  text += "Call-ID: " + callId + "\r\n";
  // Each step gives its CSeq explicitly. The scenarios count it up across the whole session, even
  // across a new Call-ID (for example, 4 after an unregister at 3).
  text += "CSeq: " + std::to_string(cseq) + " REGISTER\r\n";
  text += "Contact: <sip:alice@" + localIP + ":{port}>;expires=" + expires + ";q=0.90\r\n";
  text += credentials;
  text += "Content-Length: 0\r\n\r\n";
  return text;
}

// Unregistering is the same REGISTER with the same Call-ID, only with expires=0 in Contact.
std::string Unregister(int cseq, const std::string& credentials, const std::string& localIP = "127.0.0.1") {
  return Register(cseq, credentials, "0", "{callid}", localIP);
}

// Challenge header lines passed to Respond. There are qop and no-qop variants for 401, and a
// Proxy-Authenticate variant for 407.
const std::string WwwQop =
    "WWW-Authenticate: Digest realm=\"voxbench\", nonce=\"4b2c8f\", qop=\"auth\", opaque=\"5ccc069c\"\r\n";
const std::string WwwNoQop = "WWW-Authenticate: Digest realm=\"voxbench\", nonce=\"4b2c8f\", opaque=\"5ccc069c\"\r\n";
const std::string ProxyQop =
    "Proxy-Authenticate: Digest realm=\"voxbench\", nonce=\"4b2c8f\", qop=\"auth\", opaque=\"5ccc069c\"\r\n";

// These must equal the session's header byte for byte, including the field order and the absence
// of spaces after commas.
const std::string CredentialsQop =
    "Authorization: Digest username=\"alice\",realm=\"voxbench\",nonce=\"4b2c8f\",uri=\"sip:127.0.0.1\","
    "response=\"32608f4718e7e364649bca0309badf43\",qop=\"auth\",cnonce=\"5ccc069c\",nc=00000001,"
    "opaque=\"5ccc069c\",algorithm=MD5\r\n";
// The same fields under Proxy-Authorization, expected after a 407 challenge.
const std::string ProxyCredentialsQop = "Proxy-" + CredentialsQop;
// After the no-qop challenge, the first reply is expected to carry an empty opaque field. The
// later unregister (EndingCredentialsNoQop) is expected to carry no opaque field at all.
const std::string CredentialsNoQop =
    "Authorization: Digest username=\"alice\",realm=\"voxbench\",nonce=\"4b2c8f\",uri=\"sip:127.0.0.1\","
    "response=\"eb425b1efebc7de11f5adf9e9ccabb0c\",opaque=\"\",algorithm=MD5\r\n";
const std::string EndingCredentialsNoQop =
    "Authorization: Digest username=\"alice\",realm=\"voxbench\",nonce=\"4b2c8f\",uri=\"sip:127.0.0.1\","
    "response=\"eb425b1efebc7de11f5adf9e9ccabb0c\",algorithm=MD5\r\n";
// Never challenged: empty realm and nonce.
const std::string EndingCredentialsUnchallenged =
    "Authorization: Digest username=\"alice\",realm=\"\",nonce=\"\",uri=\"sip:127.0.0.1\","
    "response=\"8b0144642710e353414a2f90124a4cb8\",algorithm=MD5\r\n";

// Status texts passed to Respond, which prefixes them with "SIP/2.0 ".
const std::string Unauthorized = "401 Unauthorized";
const std::string ProxyAuthRequired = "407 Proxy Authentication Required";
const std::string Ok = "200 OK";

// The TStep fields in order are the action, its text and its duration in milliseconds. Actions
// that do not use a field leave it at "" or 0.
TStep Do(TDo what, std::string text = "", uint32_t ms = 0) { return TStep{what, std::move(text), ms}; }
TStep Reg(uint32_t ms) { return Do(TDo::Register, "", ms); }
TStep Unreg(uint32_t ms) { return Do(TDo::Unregister, "", ms); }
TStep Expect(std::string text) { return Do(TDo::Expect, std::move(text)); }
// The extra headers travel inside the status text because the Respond step passes only one string
// to server_.Respond. Their final CRLF is cut off because BuildResponse adds one after the status.
// Example: Respond(Ok, "Expires: 3600\r\n") gives the text "200 OK\r\nExpires: 3600", which
// produces "SIP/2.0 200 OK\r\nExpires: 3600\r\nVia: ...".
TStep Respond(const std::string& status, const std::string& headers = "") {
  return Do(TDo::Respond, status + "\r\n" + headers.substr(0, headers.size() >= 2 ? headers.size() - 2 : 0));
}
// The event name must equal the next event not yet consumed by an earlier Wait.
TStep Wait(const char* event) { return Do(TDo::WaitEvent, event); }
// Checks that the session sent nothing more once everything delivered to it so far has been
// handled.
TStep Nothing() { return Do(TDo::ExpectNothing); }

// Each scenario has a name (also used as the gtest test name), its steps, the complete ordered
// list of events that must have fired by the end, and optionally the local port text given to the
// session. The events list is compared as a whole after the last step, so Wait steps cover only
// the events the script needs to synchronise on.
std::vector<TScenario> Scenarios() {
  // In the port-in-use scenario, the successful REGISTER is expected with CSeq 2, so the attempt
  // that failed on the blocked port must have used 1.
  return {
      {"ChallengedWithQopThenUnregistered",
       {Reg(Long), Expect(Register(1)), Respond(Unauthorized, WwwQop), Expect(Register(2, CredentialsQop)),
        Respond(Ok, "Contact: <sip:alice@127.0.0.1>;expires=3600\r\n"), Wait("Registered"), Unreg(Long),
        Expect(Unregister(3, CredentialsQop)), Respond(Ok), Wait("UnRegistered"), Nothing()},
       {"Registered", "UnRegistered"}},
      {"ChallengedWithoutQopThenUnregistered",
       {Reg(Long), Expect(Register(1)), Respond(Unauthorized, WwwNoQop), Expect(Register(2, CredentialsNoQop)),
        Respond(Ok, "Expires: 3600\r\n"), Wait("Registered"), Unreg(Long),
        Expect(Unregister(3, EndingCredentialsNoQop)), Respond(Ok), Wait("UnRegistered")},
       {"Registered", "UnRegistered"}},
      {"ProxyChallengeThenANewAttemptStartsOverWithAuthorization",
       {Reg(Long), Expect(Register(1)), Respond(ProxyAuthRequired, ProxyQop),
        Expect(Register(2, ProxyCredentialsQop)), Respond(Ok), Wait("Registered"), Unreg(Long),
        Expect(Unregister(3, ProxyCredentialsQop)), Respond(Ok), Wait("UnRegistered"), Reg(Long),
        Expect(Register(4, "", "3600", "{newcallid}")), Respond(Unauthorized, WwwQop),
        Expect(Register(5, CredentialsQop)), Respond(Ok), Wait("Registered")},
       {"Registered", "UnRegistered", "Registered"}},
      {"WithoutChallengeThenUnregisteredWithEmptyCredentials",
       {Reg(Long), Expect(Register(1)), Respond(Ok), Wait("Registered"), Unreg(Long),
        Expect(Unregister(2, EndingCredentialsUnchallenged)), Respond(Ok), Wait("UnRegistered"), Nothing()},
       {"Registered", "UnRegistered"}},
      {"UnregisterChallengedIsAnsweredWith3600AndItsOkEndsTheRegistration",
       {Reg(Long), Expect(Register(1)), Respond(Ok), Wait("Registered"), Unreg(Long),
        Expect(Unregister(2, EndingCredentialsUnchallenged)), Respond(Unauthorized, WwwQop),
        Expect(Register(3, CredentialsQop)), Respond(Ok), Wait("UnRegistered")},
       {"Registered", "UnRegistered"}},
      {"SecondUnauthorizedIsAnError",
       {Reg(Long), Expect(Register(1)), Respond(Unauthorized, WwwQop), Expect(Register(2, CredentialsQop)),
        Respond(Unauthorized, WwwQop), Wait("Error"), Nothing()},
       {"Error"}},
      {"SecondProxyChallengeIsIgnoredAndTheAttemptTimesOut",
       {Reg(Short), Expect(Register(1)), Respond(ProxyAuthRequired, ProxyQop),
        Expect(Register(2, ProxyCredentialsQop)), Respond(ProxyAuthRequired, ProxyQop), Nothing(), Wait("Error")},
       {"Error"}},
      {"TimeOutThenALateOkEndsTheRegistration",
       {Reg(Short), Expect(Register(1)), Wait("Error"), Respond(Ok), Wait("UnRegistered"), Nothing()},
       {"Error", "UnRegistered"}},
      {"RegisterAgainBeforeTheTimeOutReplacesTheEarlierTimer",
       {Reg(Short), Expect(Register(1)), Reg(Long), Expect(Register(2, "", "3600", "{newcallid}")),
        Do(TDo::NoEventFor, "", 2 * Short), Respond(Ok), Wait("Registered")},
       {"Registered"}},
      {"OkWithExpiresZeroWhileRegistering",
       {Reg(Long), Expect(Register(1)), Respond(Ok, "Expires: 0\r\n"), Wait("UnRegistered")},
       {"UnRegistered"}},
      {"RegisterTwiceWhileRegistered",
       {Reg(Long), Expect(Register(1)), Respond(Ok), Wait("Registered"), Do(TDo::RegisterFails, "Already registered", Long),
        Nothing()},
       {"Registered"}},
      {"DatagramFromAnotherAddressIsIgnored",
       {Reg(Long), Expect(Register(1)), Do(TDo::RespondFromOther, Ok + "\r\n"), Nothing(), Respond(Ok),
        Wait("Registered")},
       {"Registered"}},
      {"DatagramLongerThan1024BytesIsHandled",
       {Reg(Long), Expect(Register(1)),
        Respond(Unauthorized, "X-Padding: " + std::string(60000, 'p') + "\r\n" + WwwQop),
        Expect(Register(2, CredentialsQop)), Respond(Ok, "X-Padding: " + std::string(4000, 'p') + "\r\n"),
        Wait("Registered")},
       {"Registered"}},
      {"DestroyingARegisteredSessionSendsOneUnregisterAndNoEvent",
       {Reg(Long), Expect(Register(1)), Respond(Ok), Wait("Registered"), Do(TDo::Destroy),
        Expect(Unregister(2, EndingCredentialsUnchallenged)), Nothing()},
       {"Registered"}},
      {"NewLocalIPReopensTheSocketOnThatAddress",
       {Reg(Long), Expect(Register(1)), Respond(Ok), Wait("Registered"), Do(TDo::SetLocalIP, "127.0.0.3"),
        Unreg(Long), Expect(Unregister(2, EndingCredentialsUnchallenged, "127.0.0.3")), Respond(Ok),
        Wait("UnRegistered")},
       {"Registered", "UnRegistered"}},
      {"LocalPortThatIsNotANumberBecomes5060",
       {Reg(Long), Expect(Register(1)), Respond(Ok), Wait("Registered")},
       {"Registered"},
       "abc"},
      {"PortInUseFailsRegisterWithoutTimerThenTheNextAttemptCountsOn",
       {Do(TDo::BlockPort), Do(TDo::RegisterFails, "Socket error Address already in use", Short), Do(TDo::FreePort),
        Reg(Long), Expect(Register(2)), Respond(Ok), Wait("Registered")},
       {"Registered"}},
  };
}

// The fixture has no state of its own; each TScenario is run by its own runner.
class SessionRegistration : public ::testing::TestWithParam<TScenario> {};

TEST_P(SessionRegistration, RunsAsScripted) {
  // A fresh runner per test, so the session, servers, event lists and remembered branch and
  // Call-ID never carry over between scenarios.
  TSessionScenarioRunner runner(GetParam());
  runner.Run();
}

// gtest uses Name as the test name suffix, so names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, SessionRegistration, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<TScenario>& info) { return info.param.Name; });

}  // namespace
