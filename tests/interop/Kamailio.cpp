/*
 * Starts a kamailio process for one test on a free loopback UDP port and keeps it until the object
 * is destroyed. The constructor looks the program up, then tries Start up to three times. Each
 * attempt takes a new port and a fresh run directory, spawns kamailio in its own process group
 * with its output in the run directory's log, and sends OPTIONS probes until one gets a 200, the
 * process exits, or 15 s pass. Stop sends SIGTERM, waits up to five seconds, and kills the whole
 * group if it is still there. Log reads the log file, and Command runs kamcmd against the control
 * socket in the run directory.
 */
#include "interop/Kamailio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace vox::interop {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int StartAttempts = 3;               // a free port may be taken before kamailio binds it
constexpr auto StartTimeout = std::chrono::seconds(15);
constexpr uint32_t ProbeAnswerMs = 200;        // wait for the answer to one OPTIONS probe
constexpr auto StopTimeout = std::chrono::seconds(5);
constexpr size_t LogTailBytes = 4000;

// Searches the PATH entries first, then the sbin directories; the first executable match wins, and
// an empty result means none was found.
std::string FindProgram(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::istringstream in(path);
    for (std::string dir; std::getline(in, dir, ':');) dirs.push_back(dir);
  }
  for (const char* dir : {"/usr/local/sbin", "/usr/sbin", "/sbin"}) dirs.emplace_back(dir);
  for (const std::string& dir : dirs) {
    const fs::path candidate = fs::path(dir) / name;
    // Empty PATH entries are skipped.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

std::string Tail(const std::string& text) {
  // Keeps only the last 4000 bytes, marked with a leading "...".
  return text.size() <= LogTailBytes ? text : "..." + text.substr(text.size() - LogTailBytes);
}

// True when the process has ended (and is reaped).
bool Ended(pid_t pid) {
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs and -1 on error, and both count as false;
  // only a reaped exit gives true.
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

uint16_t FreeUdpPort() {
  // Binding port 0 lets the kernel choose a port. Closing the socket frees that port again, so
  // another process may take it before it is used, which is why Start can be retried.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    close(fd);
    throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
  }
  close(fd);
  return ntohs(sa.sin_port);
}

std::string TKamailio::DefaultConfig() { return KAMAILIO_CONFIG; }

TKamailio::TKamailio(const std::string& configFile) {
  const std::string kamailio = FindProgram("kamailio");
  if (kamailio.empty()) {
    throw std::runtime_error("kamailio is not installed (Debian package kamailio; scripts/install-deps.sh installs it)");
  }
  std::string why;
  // Each attempt picks a new port; why holds only the reason for the last failure.
  for (int attempt = 0; attempt < StartAttempts; ++attempt) {
    if (Start(kamailio, configFile, why)) return;
  }
  throw std::runtime_error("kamailio did not start: " + why);
}

TKamailio::~TKamailio() { Stop(); }

bool TKamailio::Start(const std::string& kamailio, const std::string& configFile, std::string& why) {
  port_ = FreeUdpPort();
  // The run directory is named after the port and wiped first, so a leftover log or pid file from
  // an earlier run is never read.
  runDir_ = (fs::path(INTEROP_RUN_ROOT) / ("kamailio-" + std::to_string(port_))).string();
  fs::remove_all(runDir_);
  fs::create_directories(runDir_);
  logFile_ = runDir_ + "/kamailio.log";
  const std::string pidFile = runDir_ + "/kamailio.pid";
  const std::string listen = "udp:" + address_ + ":" + std::to_string(port_);

  std::vector<std::string> args = {kamailio, "-f", configFile, "-P", pidFile, "-Y", runDir_, "-w", runDir_,
                                   "-DD",    "-E", "-m",       "64", "-M",    "8",  "-l",    listen};
  std::vector<char*> argv;
  // argv points into args, which stays alive through posix_spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error is duplicated onto the log file, so Log sees everything kamailio writes.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // its own group: its children go with it
  const int rc = posix_spawn(&pid_, kamailio.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    // pid_ of -1 tells Stop that nothing is running.
    pid_ = -1;
    why = "posix_spawn " + kamailio + ": " + std::strerror(rc);
    return false;
  }

  const auto deadline = Clock::now() + StartTimeout;
  // Each probe waits up to 200 ms, so the process is checked for exit about five times a second
  // until the 15 s deadline.
  while (Clock::now() < deadline) {
    if (Ended(pid_)) {
      // Ended has already reaped the child, so pid_ is only cleared.
      pid_ = -1;
      why = "kamailio exited at start; its log:\n" + Tail(Log());
      return false;
    }
    if (Answers(ProbeAnswerMs)) return true;
  }
  // Stop ends the still-running process before the next attempt takes another port.
  Stop();
  why = "kamailio did not answer OPTIONS on " + listen + " in time; its log:\n" + Tail(Log());
  return false;
}

bool TKamailio::Answers(uint32_t timeoutMs) const {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof local;
  // An ephemeral local port is bound first, so the Via header can name it and the answer comes
  // back to this socket.
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  const std::string server = address_ + ":" + std::to_string(port_);
  // The local port also makes the branch and the Call-ID distinct for each probe socket.
  const std::string probe =
      "OPTIONS sip:" + server + " SIP/2.0\r\n"
      "Via: SIP/2.0/UDP " + address_ + ":" + std::to_string(ntohs(local.sin_port)) + ";rport;branch=z9hG4bKprobe" +
      std::to_string(ntohs(local.sin_port)) + "\r\n"
      "Max-Forwards: 70\r\n"
      "To: <sip:" + server + ">\r\n"
      "From: <sip:probe@" + address_ + ">;tag=probe\r\n"
      "Call-ID: probe-" + std::to_string(ntohs(local.sin_port)) + "\r\n"
      "CSeq: 1 OPTIONS\r\n"
      "Content-Length: 0\r\n\r\n";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  inet_pton(AF_INET, address_.c_str(), &to.sin_addr);
  bool answered = false;
  if (sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) {
    pollfd pfd{fd, POLLIN, 0};
    std::array<char, 4096> buffer{};
    if (poll(&pfd, 1, static_cast<int>(timeoutMs)) > 0) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      // Only a response whose start line begins with "SIP/2.0 200" counts; any other response, or
      // silence for timeoutMs, gives false.
      answered = n > 0 && std::string(buffer.data(), static_cast<size_t>(n)).rfind("SIP/2.0 200", 0) == 0;
    }
  }
  close(fd);
  return answered;
}

void TKamailio::Stop() {
  // Returns at once when nothing runs, so a second call, e.g. from the destructor, does nothing.
  if (pid_ <= 0) return;
  // A process descriptor becomes readable when the process ends.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  kill(pid_, SIGTERM);
  bool ended = false;
  if (pidfd >= 0) {
    pollfd pfd{pidfd, POLLIN, 0};
    // poll returns when the process ends or after five seconds; Ended then reaps the child or
    // reports that it still runs.
    poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(StopTimeout).count()));
    close(pidfd);
    ended = Ended(pid_);
  } else {
    const auto deadline = Clock::now() + StopTimeout;
    while (!(ended = Ended(pid_)) && Clock::now() < deadline) poll(nullptr, 0, 20);
  }
  if (!ended) {
    // The negative pid sends SIGKILL to the whole process group set up at spawn, and waitpid then
    // blocks until the child is reaped.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

std::string TKamailio::Log() const {
  std::ifstream in(logFile_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string TKamailio::Command(const std::string& command) const {
  const std::string kamcmd = FindProgram("kamcmd");
  if (kamcmd.empty()) throw std::runtime_error("kamcmd is not installed (Debian package kamailio)");
  // timeout 10 bounds the kamcmd run, and 2>&1 brings its error text into the returned output.
  const std::string line = "timeout 10 " + kamcmd + " -s unix:" + runDir_ + "/kamailio_ctl " + command + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("popen: " + line);
  std::string output;
  std::array<char, 4096> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
  return output;
}

}  // namespace vox::interop
