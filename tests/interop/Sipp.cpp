/*
 * Runs one SIPp scenario as a child process. The constructor builds a sipp command line, wraps it
 * in the timeout command, and spawns that in the given run directory, in its own process group,
 * with output to sipp.out. Wait collects the exit status once the process ends. The destructor
 * kills the group if Wait has not collected it, and Log gathers sipp.out together with the trace
 * files sipp writes there.
 */
#include "interop/Sipp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vox::interop {
namespace {

namespace fs = std::filesystem;

constexpr int OuterGraceSeconds = 10;  // the outer time-out ends a sipp that outlives its own

bool Installed(const char* path) { return access(path, X_OK) == 0; }

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string TSipp::ScenarioPath(const std::string& scenario) {
  // Scenarios are read from the source tree; callers pass only the file name.
  return std::string(VOXBENCH_SOURCE_DIR) + "/tests/interop/sipp/" + scenario;
}

TSipp::TSipp(const std::string& runDir, const std::string& scenario, const std::string& remote,
             const std::vector<std::string>& args, int timeoutSeconds)
    : runDir_(runDir) {
  // sipp is looked for only at /usr/bin/sipp.
  const std::string sipp = Installed("/usr/bin/sipp") ? "/usr/bin/sipp" : "";
  if (sipp.empty()) throw std::runtime_error("sipp is not installed (Debian package sip-tester)");
  fs::create_directories(runDir_);
  const std::string timeout = std::to_string(timeoutSeconds);
  // With timeoutSeconds 30, sipp's own time-out is 30 s, timeout sends SIGTERM at 40 s, and it
  // sends SIGKILL 2 s after that.
  std::vector<std::string> argv = {"timeout", "-k", "2", std::to_string(timeoutSeconds + OuterGraceSeconds), sipp};
  // The remote address, when given, is sipp's positional argument and comes first.
  if (!remote.empty()) argv.push_back(remote);
  // -m 1 ends sipp after one call, -timeout_error turns its time-out into a failure, and the two
  // trace options write the _errors.log and _messages.log files that Log reads.
  for (const std::string& a : {std::string("-sf"), ScenarioPath(scenario), std::string("-i"), std::string("127.0.0.1"),
                               std::string("-mi"), std::string("127.0.0.1"), std::string("-m"), std::string("1"),
                               std::string("-nostdin"), std::string("-timeout"), timeout + "s",
                               std::string("-timeout_error"), std::string("-trace_err"), std::string("-trace_msg")}) {
    argv.push_back(a);
  }
  // The caller's arguments come last.
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  const std::string output = runDir_ + "/sipp.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child runs in runDir_, so its trace files land there and relative files, such as
  // tone.alaw, are found there.
  posix_spawn_file_actions_addchdir_np(&actions, runDir_.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // posix_spawnp finds timeout on PATH; pid_ is timeout's, and its process group holds sipp too.
  const int rc = posix_spawnp(&pid_, "timeout", &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start sipp: ") + std::strerror(rc));
  }
}

TSipp::~TSipp() {
  if (pid_ <= 0) return;
  // Runs only when Wait has not collected the process; the negative pid kills timeout and sipp
  // together.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

int TSipp::Wait(uint32_t timeoutMs) {
  if (pid_ <= 0) return status_;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd pfd{pidfd, POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(timeoutMs));
    close(pidfd);
  }
  int status = 0;
  // If the process still runs after timeoutMs, this gives -1 and keeps pid_, so a later Wait can
  // try again.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
  pid_ = -1;
  // The status is cached for repeated calls: the exit code, or 128 plus the signal number, e.g.
  // 137 for SIGKILL. timeout itself exits with 124 when it ends an overrunning sipp.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string TSipp::Log() const {
  std::string log;
  // Directory order is unspecified, so the sections can appear in any order.
  for (const auto& entry : fs::directory_iterator(runDir_)) {
    const std::string name = entry.path().filename().string();
    if (name == "sipp.out" || name.ends_with("_errors.log") || name.ends_with("_messages.log")) {
      log += "----- " + name + "\n" + ReadWhole(entry.path()) + "\n";
    }
  }
  return log;
}

}  // namespace vox::interop
