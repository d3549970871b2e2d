// Media pacing of many lines in calls at once: N lines (1, 10, 50, 200) are called and
// answered on loopback by a scripted server whose SDP points at one receiver socket; the
// receiver takes the kernel's arrival time of every RTP packet. Reported per N:
//   interval_median_ms  median time between two packets of a line (nominal 20 ms)
//   dev_p99_ms          99th percentile of |interval - 20 ms| over all lines' intervals
//   worst_line_p99_ms   the largest of the lines' own 99th percentiles
//   dev_max_ms          the largest |interval - 20 ms| seen
//   cpu_per_line_s      process CPU seconds per line-second (receiver and server excluded)
//   cores               process CPU seconds per second for all N lines together
//   lost                packets missing by sequence number
//   early               intervals shorter than 10 ms (a line sending two packets at once)
// Goal: with 200 lines, dev_p99_ms below 1 and cores at most 0.5.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "media/RtpPacket.h"
#include "media/SoundBackendChoice.h"
#include "platform/MessageWindow.h"
#include "sip/SIPLine.h"
#include "sip/SIPSession.h"

namespace {

using namespace vox;

constexpr int LinesPerSession = 100;      // a session chooses its lines' ports in base+1..base+299
constexpr int WarmUpMs = 1000;            // after the last answer, before measuring
constexpr int WindowMs = 5000;            // measured
constexpr uint32_t ConnectTimeoutMs = 30000;
constexpr double NominalMs = 20;

// A UDP socket on 127.0.0.1 with a port chosen by the system.
class TLoopbackSocket {
public:
  TLoopbackSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot bind a loopback socket");
    port_ = ntohs(a.sin_port);
  }
  ~TLoopbackSocket() { close(fd_); }
  int Fd() const { return fd_; }
  uint16_t Port() const { return port_; }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

uint16_t FreePort() { return TLoopbackSocket().Port(); }

double ThreadCpuSeconds(pthread_t thread) {
  clockid_t id;
  timespec ts{};
  if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The SIP server: REGISTER and BYE answered 200, INVITE answered 200 with an SDP that sends
// the media to the receiver; everything else is taken and ignored.
class TPacingServer {
public:
  explicit TPacingServer(uint16_t mediaPort) : mediaPort_(mediaPort), thread_([this] { Run(); }) {}
  ~TPacingServer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t Port() const { return socket_.Port(); }
  pthread_t Thread() { return thread_.native_handle(); }

private:
  // Each answer names its own dialog with a To tag of its own.
  std::string Answer(const std::string& request, const std::string& extra, const std::string& body) {
    std::istringstream in(request);
    std::string line, head;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      if (line.rfind("Via:", 0) == 0 || line.rfind("From:", 0) == 0 || line.rfind("Call-ID:", 0) == 0 ||
          line.rfind("CSeq:", 0) == 0) {
        head += line + "\r\n";
      } else if (line.rfind("To:", 0) == 0) {
        head += line + (line.find("tag=") == std::string::npos ? ";tag=bench" + std::to_string(++tags_) : "") + "\r\n";
      }
    }
    return "SIP/2.0 200 OK\r\n" + head + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  void Run() {
    std::vector<char> buffer(65536);
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio " + std::to_string(mediaPort_) + " RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\n";
    while (!stop_) {
      pollfd p{socket_.Fd(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(socket_.Fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      const std::string text(buffer.data(), static_cast<size_t>(n));
      std::string reply;
      if (text.rfind("REGISTER ", 0) == 0 || text.rfind("BYE ", 0) == 0) {
        reply = Answer(text, "", "");
      } else if (text.rfind("INVITE ", 0) == 0) {
        reply = Answer(text, "Contact: <sip:echo@127.0.0.1:" + std::to_string(Port()) + ">\r\n" +
                                 "Content-Type: application/sdp\r\n", sdp);
      }
      if (!reply.empty())
        sendto(socket_.Fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  TLoopbackSocket socket_;
  const uint16_t mediaPort_;
  int tags_ = 0;  // server thread only
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last
};

// The receiver: the kernel's arrival time and sequence number of every packet, per source port.
class TPacingReceiver {
public:
  struct TArrival {
    int64_t ns;
    uint16_t sequence;
  };

  TPacingReceiver() {
    const int on = 1;
    setsockopt(socket_.Fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const int size = 8 << 20;
    setsockopt(socket_.Fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    byPort_.assign(65536, -1);
    thread_ = std::thread([this] { Run(); });
  }
  ~TPacingReceiver() {
    stop_ = true;
    thread_.join();
  }
  uint16_t Port() const { return socket_.Port(); }
  pthread_t Thread() { return thread_.native_handle(); }

  // Which line sends from which local port; before Record.
  void SetLines(const std::vector<int>& ports, std::size_t expectedPerLine) {
    std::lock_guard lock(mutex_);
    arrivals_.assign(ports.size(), {});
    for (auto& a : arrivals_) a.reserve(expectedPerLine);
    for (std::size_t i = 0; i < ports.size(); ++i) byPort_[static_cast<uint16_t>(ports[i])] = static_cast<int>(i);
  }
  void Record(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
  }
  std::vector<std::vector<TArrival>> Take() {
    std::lock_guard lock(mutex_);
    return std::move(arrivals_);
  }

private:
  void Run() {
    std::array<uint8_t, 2048> data;
    std::array<char, 256> control;
    while (!stop_) {
      pollfd p{socket_.Fd(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      for (;;) {
        sockaddr_in from{};
        iovec io{data.data(), data.size()};
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control.data();
        m.msg_controllen = control.size();
        const ssize_t n = recvmsg(socket_.Fd(), &m, MSG_DONTWAIT);
        if (n < 0) break;
        if (n < static_cast<ssize_t>(RtpHeaderSize)) continue;
        int64_t ns = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
          if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            ns = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
          }
        }
        const uint16_t sequence = static_cast<uint16_t>(data[2] << 8 | data[3]);
        std::lock_guard lock(mutex_);
        const int line = byPort_[ntohs(from.sin_port)];
        if (recording_ && line >= 0 && static_cast<std::size_t>(line) < arrivals_.size())
          arrivals_[static_cast<std::size_t>(line)].push_back({ns, sequence});
      }
    }
  }

  TLoopbackSocket socket_;
  std::mutex mutex_;
  bool recording_ = false;
  std::vector<int> byPort_;
  std::vector<std::vector<TArrival>> arrivals_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  const auto k = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
  return values[k];
}

// Sessions whose lines' port ranges do not overlap.
std::vector<std::unique_ptr<TSIPSession>> MakeSessions(int count, uint16_t serverPort) {
  std::vector<std::unique_ptr<TSIPSession>> sessions;
  for (int attempt = 0; static_cast<int>(sessions.size()) < count && attempt < 10000; ++attempt) {
    auto session = std::make_unique<TSIPSession>(nullptr);
    const bool apart = std::all_of(sessions.begin(), sessions.end(), [&](const auto& s) {
      return std::abs(s->RtpBasePort() - session->RtpBasePort()) > 2 * LinesPerSession;
    });
    if (!apart) continue;
    session->SetServerIP("127.0.0.1");
    session->SetServerPort(std::to_string(serverPort));
    session->SetLocalIP("127.0.0.1");
    session->SetLocalPort(std::to_string(FreePort()));
    session->SetUserName("bench");
    session->SetPassword("bench");
    session->Register(10000);
    sessions.push_back(std::move(session));
  }
  return sessions;
}

void BM_Pacing(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  SetSoundBackend(TSoundBackendChoice{TSoundBackend::Null, "", ""});
  {
    TPacingReceiver receiver;
    TPacingServer server(receiver.Port());
    std::vector<std::unique_ptr<TSIPSession>> sessions =
        MakeSessions((count + LinesPerSession - 1) / LinesPerSession, server.Port());
    std::atomic<int> answered{0};
    std::vector<std::unique_ptr<TSIPLine>> lines;
    std::vector<int> ports;
    std::vector<std::string> tags;
    for (int i = 0; i < count && !sessions.empty(); ++i) {
      auto line = std::make_unique<TSIPLine>(nullptr);
      // Lines made in the same second draw their tags from 1000 values: a repeated tag would
      // make dispatch take one line's answer for another's, so such a line is made anew.
      if (std::find(tags.begin(), tags.end(), line->LocalTag()) != tags.end()) {
        --i;
        continue;
      }
      tags.push_back(line->LocalTag());
      line->OnAnswer = [&answered](TComponent*) { ++answered; };
      line->SetSession(sessions[static_cast<std::size_t>(i / LinesPerSession)].get());
      line->SetPhoneNumber("echo");
      ports.push_back(line->RtpPort());
      lines.push_back(std::move(line));
    }
    receiver.SetLines(ports, static_cast<std::size_t>(WindowMs / NominalMs) + 50);
    for (auto& line : lines) line->Call();
    if (!ProcessMessagesUntil([&] { return answered.load() == count; }, ConnectTimeoutMs)) {
      state.SkipWithError(("only " + std::to_string(answered.load()) + " lines answered").c_str());
    } else {
      ProcessMessagesUntil([] { return false; }, WarmUpMs);
      for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const double helpers0 = ThreadCpuSeconds(receiver.Thread()) + ThreadCpuSeconds(server.Thread());
        const auto wall0 = std::chrono::steady_clock::now();
        receiver.Record(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(WindowMs));
        receiver.Record(false);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double helpers = ThreadCpuSeconds(receiver.Thread()) + ThreadCpuSeconds(server.Thread()) - helpers0;
        const double cpu = ProcessCpuSeconds() - cpu0 - helpers;

        std::vector<double> intervals, deviations, lineP99;
        double lost = 0;
        double early = 0;  // intervals under half the period: two packets of one line close together
        for (const auto& arrivals : receiver.Take()) {
          std::vector<double> own;
          for (std::size_t k = 1; k < arrivals.size(); ++k) {
            const double ms = static_cast<double>(arrivals[k].ns - arrivals[k - 1].ns) * 1e-6;
            intervals.push_back(ms);
            if (ms < NominalMs / 2) ++early;
            own.push_back(std::abs(ms - NominalMs));
            lost += static_cast<uint16_t>(arrivals[k].sequence - arrivals[k - 1].sequence) - 1;
          }
          deviations.insert(deviations.end(), own.begin(), own.end());
          lineP99.push_back(Percentile(own, 0.99));
        }
        state.counters["interval_median_ms"] = Percentile(intervals, 0.5);
        state.counters["dev_p99_ms"] = Percentile(deviations, 0.99);
        state.counters["worst_line_p99_ms"] = lineP99.empty() ? 0 : *std::max_element(lineP99.begin(), lineP99.end());
        state.counters["dev_max_ms"] = deviations.empty() ? 0 : *std::max_element(deviations.begin(), deviations.end());
        state.counters["cpu_per_line_s"] = cpu / (wall * count);
        state.counters["cores"] = cpu / wall;
        state.counters["lost"] = lost;
        state.counters["early"] = early;
        state.counters["packets"] = static_cast<double>(intervals.size() + lines.size());
      }
    }
    lines.clear();  // each line hangs up with a BYE
    sessions.clear();
  }
  SetSoundBackend(std::nullopt);
}

BENCHMARK(BM_Pacing)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
