#pragma once
// One run of SIPp (Debian package sip-tester) in the interoperability tests: a scenario file
// of tests/interop/sipp/, run in its own directory (media files are found there), with its
// output and message traces kept there, bounded by SIPp's own time-out and by an outer one.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vox::interop {

class TSipp {
public:
  // Starts sipp on 127.0.0.1 with the scenario and the further arguments; remote (host:port)
  // may be empty for a scenario that waits for calls. Throws std::runtime_error when sipp is
  // not installed or cannot be started.
  TSipp(const std::string& runDir, const std::string& scenario, const std::string& remote,
        const std::vector<std::string>& args, int timeoutSeconds);
  ~TSipp();  // ends it (its process group) when it is still running
  TSipp(const TSipp&) = delete;
  TSipp& operator=(const TSipp&) = delete;

  static std::string ScenarioPath(const std::string& scenario);

  // Waits at most timeoutMs for sipp to end; its exit status (0: the scenario passed), or -1
  // when it is still running.
  int Wait(uint32_t timeoutMs);
  // Its output and its error and message traces.
  std::string Log() const;

private:
  std::string runDir_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace vox::interop
