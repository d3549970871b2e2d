// libFuzzer target: any datagram through every parser operation and the INFO reply.
// clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I.. fuzz_sip_parser.cpp ../sip/SIPParser.cpp ../sip/InfoReply.cpp -o fuzz_sip_parser
// Without clang, standalone_main.cpp drives the same function (see there).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sip/InfoReply.h"
#include "sip/SIPParser.h"

namespace {

// Values cut from one line never hold a line end and never pass their limit.
void CheckValue(const std::string& value, size_t limit) {
  if (value.size() > limit || value.find_first_of("\r\n") != std::string::npos) std::abort();
}

// Copied header lines end in CR LF and hold no other line end.
void CheckLines(const std::string& lines) {
  size_t at = 0;
  while (at < lines.size()) {
    const size_t end = lines.find_first_of("\r\n", at);
    if (end == std::string::npos || lines.compare(end, 2, "\r\n") != 0) std::abort();
    at = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vox::TSIPParser parser(text);
  if (parser.LineCount() > size) std::abort();
  for (size_t i = 0; i < parser.LineCount(); ++i) CheckValue(std::string(parser.Line(i)), size);

  CheckValue(parser.GetStatusCode(), 3);
  CheckValue(parser.GetCSeqMethod(), size);
  CheckValue(parser.GetCSeqNumber(), 100);
  CheckValue(parser.GetCallID(), 100);
  CheckValue(parser.GetExpires(), 20);
  CheckValue(parser.GetContentType(), 100);
  CheckValue(parser.GetSignal(), 100);
  CheckValue(parser.GetFromTag(), 100);
  CheckValue(parser.GetToTag(), 100);
  CheckValue(parser.GetFriendlyName(), 100);
  CheckValue(parser.GetContactUri(), 100);
  CheckValue(parser.GetSdpAddress(), 20);
  CheckValue(parser.GetSdpAudioPort(), 11);
  for (const std::string& value :
       {parser.GetWwwRealm(), parser.GetWwwNonce(), parser.GetWwwOpaque(), parser.GetWwwQop(),
        parser.GetProxyRealm(), parser.GetProxyNonce(), parser.GetProxyOpaque(), parser.GetProxyQop()}) {
    CheckValue(value, size);
  }
  parser.GetFromUser();  // may be the whole From line with its CR LF
  CheckLines(parser.GetFromLine());
  CheckLines(parser.GetToLine());
  CheckLines(parser.GetViaLines());
  CheckLines(parser.GetRouteLine());
  CheckLines(vox::BuildInfoReply(text));
  return 0;
}
