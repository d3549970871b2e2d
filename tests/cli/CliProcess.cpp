/*
 * Runs the program under test as a child process wired to three pipes and gathers its output
 * without blocking. The constructor forks and execs it. Pump polls and drains stdout and stderr,
 * splitting stdout into complete lines. WaitForLine and WaitForExit loop over Pump until a match,
 * the exit or their deadline. A pipe that reaches end of file has its descriptor set to -1, which
 * ends the pumping for it. outScanned_ records how far the lines have been searched, so each
 * matching line is returned only once.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vox::test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads until read would block or fails. At end of file it closes fd and sets it to -1, so later
// calls skip it. Any other error returns with fd still open.
void ReadAvailable(int& fd, std::string& into) {
  if (fd < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      close(fd);
      fd = -1;
    }
    return;  // EAGAIN or closed
  }
}

}  // namespace

std::string CliPath() { return VOXBENCH_CLI_PATH; }

TCliProcess::TCliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the exec'd program. dup2 in the child gives
  // descriptors 0 to 2 without that flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  std::vector<std::string> argvText{CliPath()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<std::string> envText{"PATH=/usr/bin:/bin", "VOXBENCH_AUDIO=null", "LANG=C.UTF-8"};
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  // The argv and envp pointers point into argvText and envText, which must stay alive until
  // execve.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(argv[0], argv.data(), envp.data());
    // Status 127 reports that execve failed, and _exit skips the parent's copied atexit and stream
    // state.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // Non-blocking, so ReadAvailable stops at EAGAIN instead of waiting for more output.
  fcntl(out_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
}

TCliProcess::~TCliProcess() {
  // Only a child that WaitForExit has not already reaped is killed and waited for.
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

void TCliProcess::Pump(int timeoutMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  // poll ignores entries whose descriptor is -1, so a closed pipe simply never reports ready.
  if (out_ >= 0 || err_ >= 0) poll(fds, 2, timeoutMs);
  ReadAvailable(out_, outPending_);
  ReadAvailable(err_, errText_);
  // A trailing partial line stays in outPending_ until its newline arrives.
  for (size_t end; (end = outPending_.find('\n')) != std::string::npos;) {
    outLines_.push_back(outPending_.substr(0, end));
    outPending_.erase(0, end + 1);
  }
}

std::optional<std::string> TCliProcess::WaitForLine(const std::string& text, uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (; outScanned_ < outLines_.size(); ++outScanned_) {
      if (outLines_[outScanned_].find(text) != std::string::npos) return outLines_[outScanned_++];
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    if (out_ < 0 && err_ < 0) return std::nullopt;
    // Waits at most 50 ms per round, so the deadline is checked often.
    Pump(static_cast<int>(std::min<long long>(left, 50)));
  }
}

std::optional<int> TCliProcess::WaitForExit(uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child killed by signal 15 reports 143, which keeps signal deaths apart from normal
      // statuses 0 to 127.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    Pump(20);
  }
  while (out_ >= 0 || err_ >= 0) Pump(100);
  return status_;
}

void TCliProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
}

void TCliProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void TCliProcess::Signal(int signal) { kill(pid_, signal); }

const std::string& TCliProcess::ErrorText() {
  Pump(0);
  return errText_;
}

}  // namespace vox::test
