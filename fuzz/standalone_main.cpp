// Drives the fuzz target without libFuzzer (g++ builds):
// g++ -std=c++20 -g -O1 -fsanitize=address,undefined -I.. fuzz_sip_parser.cpp standalone_main.cpp ../sip/SIPParser.cpp ../sip/InfoReply.cpp -o fuzz_sip_parser
// ./fuzz_sip_parser ROUNDS SEED_FILE...   runs each seed, then ROUNDS random mutations of them.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// Bytes that steer the parser: line ends, NUL, blanks, quotes and the separators it looks for.
constexpr char kInteresting[] = "\r\n\0 \t\"<>;@,:=";

std::string Mutate(std::string text, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits; ++e) {
    const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 4) {
      case 0:  // insert an interesting byte
        text.insert(at, 1, kInteresting[random() % (sizeof kInteresting - 1)]);
        break;
      case 1:  // overwrite with any byte
        if (at < text.size()) text[at] = static_cast<char>(random() % 256);
        break;
      case 2:  // delete a run
        if (at < text.size()) text.erase(at, 1 + random() % 16);
        break;
      default:  // cut the text
        text.resize(at);
        break;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " ROUNDS SEED_FILE...\n";
    return 2;
  }
  const long rounds = std::strtol(argv[1], nullptr, 10);
  std::vector<std::string> seeds;
  for (int i = 2; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    Run(seeds.back());
  }
  std::mt19937 random(12345);
  for (long r = 0; r < rounds; ++r) Run(Mutate(seeds[random() % seeds.size()], random));
  std::cout << seeds.size() << " seeds and " << rounds << " mutations passed\n";
  return 0;
}
