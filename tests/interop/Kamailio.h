#pragma once
// A Kamailio instance of the interoperability tests: registrar and proxy on 127.0.0.1 at a
// free UDP port, with the configuration of tests/interop/kamailio/, its run directory under
// the build tree, stopped by its process id when the object goes.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vox::interop {

// A free UDP port of 127.0.0.1 at the moment of the call.
uint16_t FreeUdpPort();

class TKamailio {
public:
  // Starts kamailio with configFile and waits (bounded) until it answers an OPTIONS probe.
  // Throws std::runtime_error when kamailio is not installed, does not start or does not
  // answer; the message then holds the end of its log.
  explicit TKamailio(const std::string& configFile = DefaultConfig());
  ~TKamailio();  // SIGTERM; SIGKILL to its process group when it has not ended in time
  TKamailio(const TKamailio&) = delete;
  TKamailio& operator=(const TKamailio&) = delete;

  static std::string DefaultConfig();

  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  const std::string& RunDir() const { return runDir_; }
  // Everything kamailio has logged so far (its standard error).
  std::string Log() const;
  // Runs one management command through kamcmd and its control socket ("ul.dump"); the
  // command's output.
  std::string Command(const std::string& command) const;

private:
  bool Start(const std::string& kamailio, const std::string& configFile, std::string& why);
  bool Answers(uint32_t timeoutMs) const;
  void Stop();

  std::string address_ = "127.0.0.1";
  uint16_t port_ = 0;
  std::string runDir_;
  std::string logFile_;
  pid_t pid_ = -1;
};

}  // namespace vox::interop
