// Prints the key-reporting figures of every detector condition: made-up audio through the sender's
// codec path, the receive path, DetectDigit and the line's 80 ms rule.
//
//   measure_detector [--events N] [--only TEXT]
//     --events N   key presses per key condition (busy: N/2 on-periods); default 2000
//     --only TEXT  only the conditions whose name contains TEXT
//     --seed N     added to every condition's seed (other random audio, same conditions)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "DetectorHarness.h"

using namespace vox::detector;

int main(int argc, char** argv) {
  int events = 2000;
  std::string only;
  uint64_t seed = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--events") == 0) events = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    else if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  std::printf("%-44s %6s %7s %9s %6s %8s %6s %6s %5s %7s  %s\n", "condition", "events", "audio s",
              "once %", "missed", "repeated", "wrong", "false", "busy", "limits", "");
  bool allWithin = true;
  for (TCondition c : DetectorConditions(events)) {
    c.Seed += seed;
    if (!only.empty() && c.Name.find(only) == std::string::npos) continue;
    const auto start = std::chrono::steady_clock::now();
    try {
      const TResult r = Measure(c, VOXBENCH_BINARY_DIR);
      std::string why;
      const bool within = WithinLimits(r, c.Limits, &why);
      allWithin = allWithin && within;
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%-44s %6d %7.0f %9.2f %6d %8d %6d %6d %5d %7s  %s(%.1f s)\n", c.Name.c_str(), r.Events,
                  r.Seconds, r.ExactlyOncePercent(), r.Missed, r.Repeated, r.WrongKeys, r.FalseKeys,
                  r.BusyCounts, within ? "kept" : "BROKEN", why.c_str(), seconds);
    } catch (const std::exception& e) {
      allWithin = false;
      std::printf("%-44s FAILED: %s\n", c.Name.c_str(), e.what());
    }
    std::fflush(stdout);
  }
  return allWithin ? 0 : 1;
}
