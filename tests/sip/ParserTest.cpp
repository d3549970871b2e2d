/*
 * Checks TSIPParser and BuildInfoReply against canned messages read from tests/sip/data and
 * against short literal texts. Every getter is reached through a table of member pointers keyed by
 * its own name, so each case lists only the values it expects to be non-empty, and every other
 * getter must return an empty string. The cases pin down edge behaviour: cut lengths, trimming,
 * which of several repeated headers counts, line-end forms, a NUL ending the text, and
 * case-sensitive full header names. Separate tests cover line splitting, copies of a parser and
 * the headers copied into a reply to INFO.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sip/InfoReply.h"
#include "sip/SIPParser.h"

namespace vox {
namespace {

using namespace std::string_literals;

// A canned message of tests/sip/data, byte for byte.
std::string Data(const std::string& name) {
  // VOXBENCH_SOURCE_DIR must be defined by the build; the file is read in binary so CR LF pairs
  // reach the parser unchanged. A missing file only records a failure and yields an empty text, so
  // the cases using it then fail on their values.
  const std::string path = std::string(VOXBENCH_SOURCE_DIR) + "/tests/sip/data/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

using TGetter = std::string (TSIPParser::*)() const;

// #name turns the argument into the key, so VOX_GETTER(GetCallID) gives {"GetCallID",
// &TSIPParser::GetCallID}; names in TParseCase::values must use these exact spellings.
#define VOX_GETTER(name) {#name, &TSIPParser::name}
// All 26 getters; a getter left out of this map is left out of the every-operation test.
const std::map<std::string, TGetter> kGetters = {
    VOX_GETTER(GetStatusCode),   VOX_GETTER(GetCSeqMethod),   VOX_GETTER(GetCSeqNumber),
    VOX_GETTER(GetCallID),       VOX_GETTER(GetExpires),      VOX_GETTER(GetContentType),
    VOX_GETTER(GetSignal),       VOX_GETTER(GetFromLine),     VOX_GETTER(GetToLine),
    VOX_GETTER(GetViaLines),     VOX_GETTER(GetFromTag),      VOX_GETTER(GetToTag),
    VOX_GETTER(GetFromUser),     VOX_GETTER(GetFriendlyName), VOX_GETTER(GetContactUri),
    VOX_GETTER(GetRouteLine),    VOX_GETTER(GetSdpAddress),   VOX_GETTER(GetSdpAudioPort),
    VOX_GETTER(GetWwwRealm),     VOX_GETTER(GetWwwNonce),     VOX_GETTER(GetWwwOpaque),
    VOX_GETTER(GetWwwQop),       VOX_GETTER(GetProxyRealm),   VOX_GETTER(GetProxyNonce),
    VOX_GETTER(GetProxyOpaque),  VOX_GETTER(GetProxyQop),
};
#undef VOX_GETTER

// One row: a name shown through SCOPED_TRACE, the text parsed, and the expected values keyed by
// getter name.
struct TParseCase {
  std::string name;
  std::string text;
  // The values expected to be non-empty; every other operation must give an empty text.
  std::map<std::string, std::string> values;
};

// The CSeq rows match the method being the text after the line's last blank: "CSeq: 102" gives
// method "102", "CSeq:102" with no blank gives the whole line, and a trailing blank gives an empty
// method; the method comes from the first CSeq line and the number from the last.
std::vector<TParseCase> ParseCases() {
  // hundred is 100 'x' characters. Windows are counted before trimming: "Call-ID:" then 100 x and
  // y keeps the 100 x, but with a blank after the colon the blank takes one place and 99 x remain;
  // likewise two extra blanks before 20 digits in the c= line fall inside its 20-character window,
  // leaving 18 digits.
  const std::string hundred(100, 'x');
  // Record-Route entries are split at every comma, trimmed, reversed and joined into one Route
  // line, so <sip:a;lr> then "<sip:b;lr> ,  <sip:c;lr>" give Route:
  // <sip:c;lr>,<sip:b;lr>,<sip:a;lr>. Challenge nonces "n1" and "n2" from two lines give "n1n2",
  // while the unquoted realm=r3 adds nothing to "r1" and an empty quoted opaque stays empty.
  return {
      {"empty text", "", {}},
      {"INVITE with SDP, three Via, two Record-Route lines",
       Data("invite_sdp.sip"),
       {{"GetCSeqMethod", "INVITE"},
        {"GetCSeqNumber", "102"},
        {"GetCallID", "5a3f1c0e9b7d42a68e1f0c3b7a9d2e41@172.16.4.9"},
        {"GetContentType", "application/sdp"},
        {"GetFromLine", "From: \"Alice Smith\" <sip:200@10.0.0.1>;tag=8c1e5b9d0a7f4e3b\r\n"},
        {"GetToLine", "To: <sip:100@192.168.1.20>\r\n"},
        {"GetViaLines",
         "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK4f2a9c.1;received=10.0.0.1;rport=5060\r\n"
         "Via: SIP/2.0/UDP 10.0.0.7:5070;branch=z9hG4bK77e1a0b93c;rport=5070\r\n"
         "Via: SIP/2.0/UDP 172.16.4.9:5060;branch=z9hG4bK-524287-1---6f1c2a;rport\r\n"},
        {"GetFromTag", "8c1e5b9d0a7f4e3b"},
        {"GetFromUser", "200"},
        {"GetFriendlyName", "Alice Smith"},
        {"GetContactUri", "sip:200@172.16.4.9:5060"},
        {"GetRouteLine", "Route: <sip:172.16.4.9;lr>,<sip:10.0.0.7:5070;lr>,<sip:10.0.0.1;lr;ftag=8c1e5b9d>\r\n"},
        {"GetSdpAddress", "172.16.4.9"},
        {"GetSdpAudioPort", "17000"}}},
      {"401 to REGISTER with a qop challenge",
       Data("register_401.sip"),
       {{"GetStatusCode", "401"},
        {"GetCSeqMethod", "REGISTER"},
        {"GetCSeqNumber", "1"},
        {"GetCallID", "0d9f7f1c2e3a4b5c6d7e8f9a0b1c2d3e@192.168.1.20"},
        {"GetFromLine", "From: <sip:100@10.0.0.1>\r\n"},
        {"GetToLine", "To: <sip:100@10.0.0.1>;tag=b27e1a1d33761e85846fc98f5f3a7e58.a1b2\r\n"},
        {"GetViaLines", "Via: SIP/2.0/UDP 192.168.1.20:5060;rport=5060;branch=z9hG4bK1a2b3c4d5e;received=192.168.1.20\r\n"},
        {"GetToTag", "b27e1a1d33761e85846fc98f5f3a7e58.a1b2"},
        {"GetFromUser", "100"},
        {"GetFriendlyName", "100"},
        {"GetWwwRealm", "example.org"},
        {"GetWwwNonce", "Y2Fm8WNhZmXg1b2c3d4e5f60718293a4"},
        {"GetWwwOpaque", "5ccc069c403ebaf9f0171e9517f40e41"},
        {"GetWwwQop", "auth"}}},
      {"407 to INVITE: proxy challenge without qop, To tag followed by a parameter",
       Data("invite_407.sip"),
       {{"GetStatusCode", "407"},
        {"GetCSeqMethod", "INVITE"},
        {"GetCSeqNumber", "7"},
        {"GetCallID", "9a8b7c6d5e4f30211203f4e5d6c7b8a9"},
        {"GetFromLine", "From: sip:100@10.0.0.1;tag=0f1e2d3c4b5a69788796a5b4c3d2e1f0\r\n"},
        {"GetToLine", "To: sip:300@10.0.0.1;tag=as6d2b1c0e;x=1\r\n"},
        {"GetViaLines", "Via: SIP/2.0/UDP 192.168.1.20:5060;branch=z9hG4bK9e8d7c6b5a;uas-addr=10.0.0.1;rport=5060\r\n"},
        {"GetFromTag", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
        {"GetToTag", "as6d2b1c0e;x=1"},
        {"GetFromUser", "100"},
        {"GetFriendlyName", "100"},
        {"GetProxyRealm", "proxy.example.org"},
        {"GetProxyNonce", "b8f3c1d2"}}},
      {"INFO with a key in its body",
       Data("info_dtmf.sip"),
       {{"GetCSeqMethod", "INFO"},
        {"GetCSeqNumber", "21"},
        {"GetCallID", "71c2d3e4f5a6"},
        {"GetContentType", "application/dtmf-relay"},
        {"GetSignal", "5"},
        {"GetFromLine", "From: \"Bob\" <sip:300@10.0.0.1>;tag=e1f2a3b4\r\n"},
        {"GetToLine", "To: <sip:100@10.0.0.1>;tag=0f1e2d3c4b5a69788796a5b4c3d2e1f0\r\n"},
        {"GetViaLines",
         "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK7a1b.0;rport\r\n"
         "Via: SIP/2.0/UDP 172.16.4.9:5060;branch=z9hG4bKf00d\r\n"},
        {"GetFromTag", "e1f2a3b4"},
        {"GetToTag", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
        {"GetFromUser", "300"},
        {"GetFriendlyName", "Bob"},
        {"GetRouteLine", "Route: <sip:10.0.0.1;lr>\r\n"}}},
      {"blank after the CSeq method", "CSeq: 102 INVITE \r\n", {{"GetCSeqNumber", "102"}}},
      {"CSeq without a method", "CSeq: 102\r\n", {{"GetCSeqMethod", "102"}}},
      {"CSeq without any blank", "CSeq:102\r\n", {{"GetCSeqMethod", "CSeq:102"}}},
      {"method from the first CSeq, number from the last",
       "CSeq: 1 REGISTER\r\nCSeq:  \t2 INVITE\r\n",
       {{"GetCSeqMethod", "REGISTER"}, {"GetCSeqNumber", "2"}}},
      {"short status lines", "SIP/2.0 40\r\nSIP/2.0 200 OK\r\n", {{"GetStatusCode", "40"}}},
      {"request line ends with SIP/2.0", "BYE sip:1@h SIP/2.0\r\nCSeq: 3 BYE\r\n",
       {{"GetCSeqMethod", "BYE"}, {"GetCSeqNumber", "3"}}},
      {"quoted display name without closing quote",
       "From: \"Alice <sip:100@h>;tag=1\r\n",
       {{"GetFromLine", "From: \"Alice <sip:100@h>;tag=1\r\n"}, {"GetFromTag", "1"}, {"GetFromUser", "100"}}},
      {"From without display name or user part",
       "From: <tel:555>\r\n",
       {{"GetFromLine", "From: <tel:555>\r\n"},
        {"GetFromUser", "From: <tel:555>\r\n"},
        {"GetFriendlyName", "<tel:555>"}}},
      {"IPv6 c= line first", "v=0\r\nc=IN IP6 ::1\r\nc=IN IP4 10.1.2.3\r\nm=audio 4000 RTP/AVP 8\r\n",
       {{"GetSdpAudioPort", "4000"}}},
      {"c= line with the address cut to 20 characters", "c=IN IP4   1234567890123456789012\r\n",
       {{"GetSdpAddress", "123456789012345678"}}},
      {"two blanks before the m=audio port", "m=audio  17000 RTP/AVP 8\r\n", {}},
      {"m=audio port cut to 11 digits, first m=audio only",
       "m=audio 123456789012/2 RTP/AVP 8\r\nm=audio 5000 RTP/AVP 8\r\n",
       {{"GetSdpAudioPort", "12345678901"}}},
      {"m=audio line ending before the port", "m=audio \r\nm=audio 5000 RTP/AVP 8\r\n", {}},
      {"lower-case and compact headers not found",
       "Content-type: application/sdp\r\ncall-id: abc\r\ni: abc\r\nv: SIP/2.0/UDP h\r\nVia : SIP/2.0/UDP h\r\n"
       "cseq: 1 INVITE\r\nTo : <sip:a@b>;tag=1\r\nsignal=1\r\n",
       {}},
      {"101-character Call-ID cut", "Call-ID:" + hundred + "y\r\n", {{"GetCallID", hundred}}},
      {"Call-ID window counts the blank after the colon", "Call-ID: " + hundred + "y\r\n",
       {{"GetCallID", std::string(99, 'x')}}},
      {"values trimmed of codes 0 to 32", "Call-ID:\t \x01id-1 \x1f\r\nExpires: 0\r\nSignal= # \r\n",
       {{"GetCallID", "id-1"}, {"GetExpires", "0"}, {"GetSignal", "#"}}},
      {"Expires cut to 20 characters", "Expires:123456789012345678901234\r\n",
       {{"GetExpires", "12345678901234567890"}}},
      {"NUL inside ends the text",
       "SIP/2.0 200 OK\r\nCall-ID: abc\0def\r\nCSeq: 1 BYE\r\nTo: <sip:a@b>;tag=9\r\n"s,
       {{"GetStatusCode", "200"}, {"GetCallID", "abc"}}},
      {"LF CR line end", "SIP/2.0 486 Busy Here\n\rCSeq: 3 INVITE\n\rCall-ID: c1\n\r",
       {{"GetStatusCode", "486"}, {"GetCSeqMethod", "INVITE"}, {"GetCSeqNumber", "3"}, {"GetCallID", "c1"}}},
      {"lone CR and lone LF line ends", "SIP/2.0 180 Ringing\rCSeq: 4 INVITE\nTo: <sip:a@b>;tag=t1\r",
       {{"GetStatusCode", "180"},
        {"GetCSeqMethod", "INVITE"},
        {"GetCSeqNumber", "4"},
        {"GetToLine", "To: <sip:a@b>;tag=t1\r\n"},
        {"GetToTag", "t1"}}},
      {"tag cut to 100 characters, first From line only",
       "From: <sip:a@b>;tag=" + hundred + "yz\r\nFrom: <sip:c@d>;tag=2\r\n",
       {{"GetFromLine", "From: <sip:a@b>;tag=" + hundred + "yz\r\n"},
        {"GetFromTag", hundred},
        {"GetFromUser", "a"},
        {"GetFriendlyName", "a"}}},
      {"Contact without angle brackets", "Contact: sip:300@10.0.0.9:5062;expires=60\r\n",
       {{"GetContactUri", "sip:300@10.0.0.9:5062"}}},
      {"Record-Route with an empty value", "Record-Route:   \r\n", {}},
      {"Record-Route entries split at every comma and reversed",
       "Record-Route: <sip:a;lr>\r\nRecord-Route: <sip:b;lr> ,  <sip:c;lr>\r\n",
       {{"GetRouteLine", "Route: <sip:c;lr>,<sip:b;lr>,<sip:a;lr>\r\n"}}},
      {"challenge values joined over every line that holds them",
       "WWW-Authenticate: Digest realm=\"r1\", nonce=\"n1\"\r\n"
       "WWW-Authenticate: Digest nonce=\"n2\", qop=\"auth,auth-int\", opaque=\"o2\r\n"
       "WWW-Authenticate: Digest realm=r3\r\n"
       "Proxy-Authenticate: Digest realm=\"p1\", opaque=\"\", qop=\"auth\"\r\n",
       {{"GetWwwRealm", "r1"},
        {"GetWwwNonce", "n1n2"},
        {"GetWwwQop", "auth,auth-int"},
        {"GetWwwOpaque", "o2"},
        {"GetProxyRealm", "p1"},
        {"GetProxyQop", "auth"}}},
  };
}

// Before any comparison, every expected name must be a known getter, so a misspelled key fails
// instead of being silently skipped.
TEST(SIPParser, EveryOperationOnEveryMessage) {
  for (const TParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    const TSIPParser parser(c.text);
    for (const auto& [name, expected] : c.values) ASSERT_TRUE(kGetters.count(name)) << name;
    for (const auto& [name, get] : kGetters) {
      const auto it = c.values.find(name);
      const std::string expected = it == c.values.end() ? "" : it->second;
      EXPECT_EQ((parser.*get)(), expected) << name;
      // Two further calls must agree, so reading a value leaves nothing changed for the next read.
      EXPECT_EQ((parser.*get)(), (parser.*get)()) << name << " gives the same value every time";
    }
  }
}

// CR LF is one line end, and any other CR or LF ends a line by itself, so "a\n\rb" gives "a", "",
// "b" and "a\r\r\nb" gives the same. Text after the last end forms a final line, but an end at the
// very end adds no empty line. A NUL ends the text, so "\0a\r\n" has no lines, while tab, 0x01,
// 0x0B and 0x0C stay inside the line.
TEST(SIPParser, SplitsLinesAtEveryKindOfLineEnd) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\nbody", {"a", "", "body"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb\n\r", {"a", "", "b", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\tb\x01\x0b\x0c" "c\r\n", {"a\tb\x01\x0b\x0c" "c"}},
      {"a\r\nb\0c\r\nd"s, {"a", "b"}},
      {"\0a\r\n"s, {}},
      {"0123456789abcdef0123456789\rX", {"0123456789abcdef0123456789", "X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const TSIPParser parser(c.text);
    std::vector<std::string> lines;
    // Line(i) for each i below LineCount() gives the line without its end.
    for (size_t i = 0; i < parser.LineCount(); ++i) lines.emplace_back(parser.Line(i));
    EXPECT_EQ(lines, c.lines);
  }
}

// The copy is read after the original is reassigned, so it must hold its own lines rather than
// refer to the original's.
TEST(SIPParser, CopiesKeepTheirLines) {
  TSIPParser original("CSeq: 5 BYE\r\nCall-ID: short\r\n");
  const TSIPParser copy = original;
  original = TSIPParser("Call-ID: other\r\n");
  EXPECT_EQ(copy.GetCallID(), "short");
  EXPECT_EQ(copy.GetCSeqMethod(), "BYE");
  EXPECT_EQ(original.GetCallID(), "other");
}

// The reply is 200 OK with the request's Via lines in order, then To, From, a Route built from
// Record-Route, Call-ID, CSeq and Content-Length 0; the key carried in the INFO's body is not
// copied.
TEST(InfoReply, CopiesTheRequestHeadersWithRouteAndNoBody) {
  EXPECT_EQ(BuildInfoReply(Data("info_dtmf.sip")),
            "SIP/2.0 200 OK\r\n"
            "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK7a1b.0;rport\r\n"
            "Via: SIP/2.0/UDP 172.16.4.9:5060;branch=z9hG4bKf00d\r\n"
            "To: <sip:100@10.0.0.1>;tag=0f1e2d3c4b5a69788796a5b4c3d2e1f0\r\n"
            "From: \"Bob\" <sip:300@10.0.0.1>;tag=e1f2a3b4\r\n"
            "Route: <sip:10.0.0.1;lr>\r\n"
            "Call-ID: 71c2d3e4f5a6\r\n"
            "CSeq: 21 INFO\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
}

// With no Record-Route no Route line appears, the To line without a tag is copied as received, and
// the Signal=1 body after the blank line is dropped.
TEST(InfoReply, WithoutRecordRouteHasNoRouteLineAndTheToLineAsReceived) {
  EXPECT_EQ(BuildInfoReply("INFO sip:1@h SIP/2.0\r\nVia: SIP/2.0/UDP 1.2.3.4\r\nFrom: <sip:2@h>;tag=f\r\n"
                           "To: <sip:1@h>\r\nCall-ID: x\r\nCSeq: 8 INFO\r\n\r\nSignal=1\r\n"),
            "SIP/2.0 200 OK\r\n"
            "Via: SIP/2.0/UDP 1.2.3.4\r\n"
            "To: <sip:1@h>\r\n"
            "From: <sip:2@h>;tag=f\r\n"
            "Call-ID: x\r\n"
            "CSeq: 8 INFO\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
}

}  // namespace
}  // namespace vox
