#pragma once
// voxbench-cli run as a separate process by the tests: its standard input, output and error
// are pipes; every wait is bounded.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vox::test {

class TCliProcess {
public:
  // Starts the program with args; env entries ("NAME=value") are added to a minimal
  // environment that selects the null sound backend.
  TCliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  ~TCliProcess();  // kills the process if it still runs
  TCliProcess(const TCliProcess&) = delete;
  TCliProcess& operator=(const TCliProcess&) = delete;

  // Waits for a line of standard output containing text; returns it, or nothing after timeoutMs.
  std::optional<std::string> WaitForLine(const std::string& text, uint32_t timeoutMs);
  // Waits for the process to end; its exit status, or nothing after timeoutMs.
  std::optional<int> WaitForExit(uint32_t timeoutMs);

  void WriteLine(const std::string& line);
  void CloseInput();
  void Signal(int signal);

  const std::vector<std::string>& OutputLines() const { return outLines_; }
  // Standard error as far as it has been read (all of it once the process has ended).
  const std::string& ErrorText();

private:
  void Pump(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outPending_;
  std::vector<std::string> outLines_;
  size_t outScanned_ = 0;
  std::string errText_;
  std::optional<int> status_;
};

// Path of the built program.
std::string CliPath();

}  // namespace vox::test
