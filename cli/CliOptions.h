#pragma once
// The command line of voxbench-cli: what each option means, its parsing and its help text.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vox::cli {

// Exit statuses of the program.
constexpr int ExitOk = 0;
constexpr int ExitUsage = 2;
constexpr int ExitRegistrationFailed = 3;
constexpr int ExitCallFailed = 4;
constexpr int ExitInterrupted = 5;

enum class TIncomingMode { Keep, Answer, Decline };

struct TCliOptions {
  std::string Server;          // dotted IPv4
  int Port = 5060;             // server port
  std::string User;
  int LocalPort = 5072;
  std::string LocalIP;         // empty: chosen by the session (the route to the server)
  std::string PasswordFile;
  std::string Call;            // number to dial once registered
  TIncomingMode Incoming = TIncomingMode::Keep;
  std::optional<double> HangupAfter;  // seconds
  int Calls = 1;
  uint32_t RegisterTimeoutMs = 10000;
  std::string SipTrace;
  bool Interactive = false;
  bool Microphone = true;
  bool Speakers = true;
  bool Help = false;
  bool Version = false;
};

class TUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments (without the program name); raises TUsageError with a one-line reason.
TCliOptions ParseCliOptions(const std::vector<std::string>& args);

std::string CliHelpText();
std::string CliVersionText();

// The password: VOXBENCH_PASSWORD, or the first line of --password-file when one is given
// (the file wins). Raises TUsageError when the file cannot be read.
std::string ReadPassword(const TCliOptions& options, const char* environmentValue);

}  // namespace vox::cli
