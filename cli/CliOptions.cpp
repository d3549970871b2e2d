/*
 * Turns the argument list into a TCliOptions and reads the password, reporting every rejection as
 * a TUsageError whose text is one line for the user. ParseCliOptions walks the arguments once and
 * accepts both "--name value" and "--name=value". Numbers go to ParseInteger or ParseSeconds,
 * which throw with the option's name and its allowed range. Help and version requests skip the
 * checks for required options, so they work with no other arguments. ReadPassword is separate and
 * runs after parsing, with the environment value passed in by the caller.
 */
#include "cli/CliOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>

namespace vox::cli {
namespace {

// inet_pton with AF_INET accepts only the four-part dotted decimal form, so a host name or an IPv6
// address is rejected here.
bool IsDottedIPv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

long long ParseInteger(const std::string& option, const std::string& text, long long min, long long max) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A value is taken only when from_chars read every character and the result lies in [min, max].
  // For --port, "8080" passes, while "80a", "+80", " 80", "0" and "70000" all throw, because
  // from_chars accepts no sign or blank and the range is 1 to 65535.
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
    throw TUsageError(option + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                      ", not \"" + text + "\"");
  }
  return value;
}

double ParseSeconds(const std::string& option, const std::string& text) {
  try {
    size_t used = 0;
    // stod throws on text with no number, and that exception is caught below. used must reach the
    // end, so "5s" fails. "nan" parses but fails both comparisons, since any comparison with NaN
    // is false.
    const double value = std::stod(text, &used);
    if (used == text.size() && value >= 0 && value <= 86400) return value;
  } catch (const std::exception&) {
  }
  throw TUsageError(option + " needs a number of seconds from 0 to 86400, not \"" + text + "\"");
}

}  // namespace

TCliOptions ParseCliOptions(const std::vector<std::string>& args) {
  TCliOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only arguments that begin with "--" are split, at the first '=': "--port=5061" becomes the
    // name "--port" with the value "5061". "-h=x" stays whole and ends as an unknown option.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    // An inline value wins. Otherwise the next argument is consumed by advancing i, whatever it
    // looks like, so "--user --call" takes "--call" as the user name.
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw TUsageError(name + " needs a value");
      return args[++i];
    };
    // Rejects "--answer=yes" and similar. --help and --version do not call it, so "--help=x" still
    // sets Help.
    const auto flag = [&] {
      if (inlineValue) throw TUsageError(name + " takes no value");
    };

    if (name == "--server") {
      options.Server = value();
      if (!IsDottedIPv4(options.Server)) throw TUsageError("--server needs a dotted IPv4 address, not \"" + options.Server + "\"");
    } else if (name == "--port") {
      options.Port = static_cast<int>(ParseInteger(name, value(), 1, 65535));
    } else if (name == "--user") {
      options.User = value();
    } else if (name == "--local-port") {
      options.LocalPort = static_cast<int>(ParseInteger(name, value(), 1, 65535));
    } else if (name == "--local-ip") {
      options.LocalIP = value();
      if (!IsDottedIPv4(options.LocalIP)) throw TUsageError("--local-ip needs a dotted IPv4 address, not \"" + options.LocalIP + "\"");
    } else if (name == "--password-file") {
      options.PasswordFile = value();
    } else if (name == "--password") {
      throw TUsageError("the password is not taken from the command line (other users can read it): "
                        "set VOXBENCH_PASSWORD or use --password-file");
    } else if (name == "--call") {
      options.Call = value();
      // Catches "--call=" and "--call """, whose value is empty.
      if (options.Call.empty()) throw TUsageError("--call needs a number");
    } else if (name == "--answer") {
      flag();
      options.Incoming = TIncomingMode::Answer;
    } else if (name == "--decline") {
      flag();
      options.Incoming = TIncomingMode::Decline;
    } else if (name == "--hangup-after") {
      options.HangupAfter = ParseSeconds(name, value());
    } else if (name == "--calls") {
      options.Calls = static_cast<int>(ParseInteger(name, value(), 1, 1000000));
    } else if (name == "--register-timeout") {
      options.RegisterTimeoutMs = static_cast<uint32_t>(ParseInteger(name, value(), 1, 3600000));
    } else if (name == "--sip-trace") {
      options.SipTrace = value();
    } else if (name == "--interactive") {
      flag();
      options.Interactive = true;
    } else if (name == "--no-microphone") {
      flag();
      options.Microphone = false;
    } else if (name == "--no-speakers") {
      flag();
      options.Speakers = false;
    } else if (name == "--help" || name == "-h") {
      options.Help = true;
    } else if (name == "--version") {
      options.Version = true;
    } else {
      // Quotes args[i], the whole argument including any "=value", not the split name.
      throw TUsageError("unknown option \"" + args[i] + "\" (see --help)");
    }
  }
  // Help and version return before the required and conflict checks, so "--help" alone is enough.
  if (options.Help || options.Version) return options;

  if (options.Server.empty()) throw TUsageError("--server is required");
  if (options.User.empty()) throw TUsageError("--user is required");
  // The raw arguments are counted because a later --answer or --decline would simply overwrite
  // Incoming. Counting also rejects "--answer --answer".
  int modes = 0;
  for (const auto& a : args) modes += (a == "--answer" || a == "--decline") ? 1 : 0;
  if (modes > 1) throw TUsageError("--answer and --decline exclude each other");
  // Incoming is other than Keep only after --answer or --decline, so this pairs --call with either
  // of them.
  if (!options.Call.empty() && options.Incoming != TIncomingMode::Keep) {
    throw TUsageError("--call excludes --answer and --decline");
  }
  return options;
}

std::string CliHelpText() {
  return R"(Usage: voxbench-cli --server IP --user NAME [options]

Registers one account at a SIP server, then calls a number or waits for calls, and logs
what happens on standard output, one time-stamped line per event.

Account:
  --server IP             the SIP server, a dotted IPv4 address (required)
  --port N                the server's port (default 5060)
  --user NAME             the account's user name (required)
  --local-port N          the local SIP port (default 5072)
  --local-ip IP           the local address (default: the one on the route to the server)
  --password-file PATH    read the password from the first line of PATH; otherwise it is
                          taken from the environment variable VOXBENCH_PASSWORD
What to do:
  --call NUMBER           dial NUMBER once registered
  --answer                answer every incoming call at once
  --decline               decline every incoming call
  --hangup-after SECONDS  hang up a connected call after SECONDS (default: the far end ends it)
  --calls N               stop after N calls (default 1)
  --register-timeout MS   give up registering after MS milliseconds (default 10000)
  --interactive           read commands from standard input, one per line:
                          call NUMBER, answer, decline, hangup, play FILE.wav, say TEXT, quit
Output and sound:
  --sip-trace PATH        append every SIP message sent and received to PATH
  --no-microphone         send silence instead of the microphone
  --no-speakers           do not play received audio
  --version               print the version and exit
  --help                  print this help and exit

Sound goes through the backend chosen by VOXBENCH_AUDIO (pulse, alsa, null,
file:capture=IN.wav,playback=OUT.wav).

SIGINT and SIGTERM hang up a call in progress, unregister and exit.

Exit status:
  0  everything asked for succeeded
  2  bad arguments
  3  registration failed
  4  the call failed
  5  interrupted
)";
}

std::string CliVersionText() { return std::string("voxbench-cli ") + VOXBENCH_VERSION + "\n"; }

std::string ReadPassword(const TCliOptions& options, const char* environmentValue) {
  // The file wins even when the environment value is set. An empty file gives an empty password.
  if (!options.PasswordFile.empty()) {
    std::ifstream in(options.PasswordFile);
    if (!in) throw TUsageError("cannot read the password file \"" + options.PasswordFile + "\"");
    std::string line;
    std::getline(in, line);
    // A trailing CR is dropped, so a file written with CR LF line ends yields the same password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  // A null environment value, for an unset variable, gives an empty password rather than an error.
  return environmentValue ? environmentValue : "";
}

}  // namespace vox::cli
