/*
 * Checks MD5String against known digests, on raw bytes and from several threads at once. Checks
 * DigestResponse and DigestResponseForUri against fixed responses, with and without qop and with
 * empty inputs. Also checks how DigestQopPart and BuildCredentialsLine assemble the credentials
 * header text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sip/Digest.h"
#include "sip/MD5String.h"

namespace vox {
namespace {

using namespace std::string_literals;

// The "s" literal keeps the embedded NUL in the string; a plain char pointer would stop at it and
// hash only "a".
TEST(MD5String, RFC1321TestSuiteAndRawBytes) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
      // Every byte of the text counts, a NUL included, and bytes above 127 are not changed.
      {"a\0b"s, "70350f6027bce3713f6b76473084309b"},
      {"\xff\x80" "A", "9d1128bf3749bbbfe8cb605f016eec6a"},
  };
  // On a failure, PrintToString shows the input, escaping bytes that cannot be printed.
  for (const auto& c : cases) EXPECT_EQ(MD5String(c.text), c.digest) << ::testing::PrintToString(c.text);
}

// Four threads each make 200 calls, for 800 in all. The atomic counts any mismatch so the main
// thread can check it after join.
TEST(MD5String, RunsOnSeveralThreadsAtOnce) {
  // Callers on several threads share the one looked-up MD5 implementation.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 200; ++i) {
        if (MD5String("abc") != "900150983cd24fb0d6963f7d28e17f72") ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// DigestResponseForUri takes the URI as written, here a path, instead of building one from a host.
TEST(DigestResponse, RFC2617WorkedExample) {
  EXPECT_EQ(DigestResponseForUri("GET", "/dir/index.html", "Mufasa", "testrealm@host.com", "Circle Of Life", "auth",
                                 "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");
}

// The arguments are method, host, user, realm, password, qop, nonce and cnonce, with the URI built
// as "sip:" plus the host. The last two rows differ only in cnonce and share a response, which
// shows that cnonce is not used without qop.
TEST(DigestResponse, SipUriWithAndWithoutQop) {
  const struct {
    const char* name;
    const char* method;
    const char* realm;
    const char* qop;
    const char* nonce;
    const char* cnonce;
    const char* response;
  } cases[] = {
      {"qop auth, opaque as cnonce", "REGISTER", "example.org", "auth", "Y2Fm8WNhZmXg1b2c3d4e5f60718293a4",
       "5ccc069c403ebaf9f0171e9517f40e41", "0ba130a4a2f124efc7bd882480e8fd8c"},
      {"qop without opaque: empty cnonce", "REGISTER", "example.org", "auth", "abc", "",
       "505d95ee39323f74f70caf7d510a59da"},
      {"no qop", "INVITE", "proxy.example.org", "", "b8f3c1d2", "", "8d133852c9f481575268e5493f575008"},
      {"no qop: the cnonce plays no part", "INVITE", "proxy.example.org", "", "b8f3c1d2", "zzz",
       "8d133852c9f481575268e5493f575008"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigestResponse(c.method, "10.0.0.1", "100", c.realm, "secret", c.qop, c.nonce, c.cnonce), c.response)
        << c.name;
  }
}

TEST(DigestResponse, EmptyInputsAreHashedAsTheyAre) {
  // MD5(MD5("::") ":" ":" MD5("REGISTER:sip:"))
  EXPECT_EQ(DigestResponse("REGISTER", "", "", "", "", "", "", ""), "faba649980b921745083add47c25fc7d");
}

// With qop, the second argument becomes both the cnonce and the opaque, nc is always 00000001, and
// the qop text is copied even when it is a list. Without qop, the second argument is ignored and
// the third chooses between an empty opaque and nothing.
TEST(DigestQopPart, WithQopWithoutQopAndForTheUnregister) {
  EXPECT_EQ(DigestQopPart("auth", "op1", TNoQopPart::EmptyOpaque),
            ",qop=\"auth\",cnonce=\"op1\",nc=00000001,opaque=\"op1\"");
  EXPECT_EQ(DigestQopPart("auth,auth-int", "", TNoQopPart::Nothing),
            ",qop=\"auth,auth-int\",cnonce=\"\",nc=00000001,opaque=\"\"");
  EXPECT_EQ(DigestQopPart("", "op1", TNoQopPart::EmptyOpaque), ",opaque=\"\"");
  EXPECT_EQ(DigestQopPart("", "op1", TNoQopPart::Nothing), "");
}

// The order is header name, user, realm, nonce, host (sent as uri "sip:" plus host), response,
// then the qop part appended verbatim, followed by algorithm=MD5 and CRLF.
TEST(BuildCredentialsLine, JoinsThePiecesInOrder) {
  EXPECT_EQ(BuildCredentialsLine("Proxy-Authorization", "100", "example.org", "n0", "10.0.0.1",
                                 "0ba130a4a2f124efc7bd882480e8fd8c",
                                 DigestQopPart("auth", "op1", TNoQopPart::EmptyOpaque)),
            "Proxy-Authorization: Digest username=\"100\",realm=\"example.org\",nonce=\"n0\",uri=\"sip:10.0.0.1\","
            "response=\"0ba130a4a2f124efc7bd882480e8fd8c\",qop=\"auth\",cnonce=\"op1\",nc=00000001,opaque=\"op1\","
            "algorithm=MD5\r\n");
  EXPECT_EQ(BuildCredentialsLine("Authorization", "100", "r", "n", "10.0.0.1", "x",
                                 DigestQopPart("", "op1", TNoQopPart::EmptyOpaque)),
            "Authorization: Digest username=\"100\",realm=\"r\",nonce=\"n\",uri=\"sip:10.0.0.1\",response=\"x\","
            "opaque=\"\",algorithm=MD5\r\n");
}

TEST(BuildCredentialsLine, UnregisterWithoutAnyChallenge) {
  // Empty realm and nonce are hashed and sent as they are; nothing follows the response.
  const std::string response = DigestResponse("REGISTER", "10.0.0.1", "100", "", "pw", "", "", "");
  // Pins the response so the header below is checked with a known value.
  EXPECT_EQ(response, "bdb32be7680a248e434408fccbd1d2e5");
  EXPECT_EQ(BuildCredentialsLine("Authorization", "100", "", "", "10.0.0.1", response,
                                 DigestQopPart("", "", TNoQopPart::Nothing)),
            "Authorization: Digest username=\"100\",realm=\"\",nonce=\"\",uri=\"sip:10.0.0.1\","
            "response=\"bdb32be7680a248e434408fccbd1d2e5\",algorithm=MD5\r\n");
}

}  // namespace
}  // namespace vox
