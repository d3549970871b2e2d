// Parsing received messages the way dispatch reads them, and the digest hashes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sip/Digest.h"
#include "sip/MD5String.h"
#include "sip/SIPParser.h"

namespace {

// A canned message of the unit tests, byte for byte; empty when it cannot be read.
std::string Message(const char* name) {
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "sip" / "data" / name;
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The values dispatch takes from every message, and from a call's responses.
void TakeDispatchValues(const vox::TSIPParser& parser) {
  benchmark::DoNotOptimize(parser.GetStatusCode());
  benchmark::DoNotOptimize(parser.GetCSeqMethod());
  benchmark::DoNotOptimize(parser.GetCSeqNumber());
  benchmark::DoNotOptimize(parser.GetExpires());
  benchmark::DoNotOptimize(parser.GetCallID());
  benchmark::DoNotOptimize(parser.GetFromTag());
  benchmark::DoNotOptimize(parser.GetToTag());
}

// An INVITE with SDP (3 Via, Record-Route, Contact) of 934 bytes.
void BM_ParseInviteWithSdp(benchmark::State& state) {
  const std::string text = Message("invite_sdp.sip");
  if (text.empty()) {
    state.SkipWithError("tests/sip/data/invite_sdp.sip not readable");
    return;
  }
  for (auto _ : state) {
    const vox::TSIPParser parser(text);
    TakeDispatchValues(parser);
    benchmark::DoNotOptimize(parser.GetSdpAddress());
    benchmark::DoNotOptimize(parser.GetSdpAudioPort());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseInviteWithSdp);

// A 401 to REGISTER with a qop challenge: the values plus the four challenge parameters.
void BM_Parse401Challenge(benchmark::State& state) {
  const std::string text = Message("register_401.sip");
  if (text.empty()) {
    state.SkipWithError("tests/sip/data/register_401.sip not readable");
    return;
  }
  for (auto _ : state) {
    const vox::TSIPParser parser(text);
    TakeDispatchValues(parser);
    benchmark::DoNotOptimize(parser.GetWwwNonce());
    benchmark::DoNotOptimize(parser.GetWwwRealm());
    benchmark::DoNotOptimize(parser.GetWwwOpaque());
    benchmark::DoNotOptimize(parser.GetWwwQop());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse401Challenge);

void BM_MD5String60Bytes(benchmark::State& state) {
  const std::string text(60, 'k');
  for (auto _ : state) benchmark::DoNotOptimize(vox::MD5String(text));
}
BENCHMARK(BM_MD5String60Bytes);

void BM_DigestResponse(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(vox::DigestResponse("REGISTER", "10.0.0.1", "100", "example.org", "secret", "auth",
                                                 "Y2Fm8WNhZmXg1b2c3d4e5f60718293a4",
                                                 "5ccc069c403ebaf9f0171e9517f40e41"));
  }
}
BENCHMARK(BM_DigestResponse);

}  // namespace

BENCHMARK_MAIN();
