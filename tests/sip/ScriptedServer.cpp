/*
 * Implements the scripted UDP peer for the SIP tests. The constructor opens one datagram socket,
 * binds it and reads back the port the system actually bound. Receive waits with poll, then
 * records the sender in last_, and SendTo, Answer and Respond write back through the same socket.
 * Both directions append to transcript_, so its order is the order of calls on this object. Answer
 * and Respond need an earlier successful Receive, because they reply to last_. BuildResponse and
 * HeaderValue are text helpers that read only the header block, stopping at the first empty line.
 */
#include "sip/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vox::test {
namespace {

// 65535 is the largest value the 16-bit UDP length field can hold, so a buffer of this size takes
// any datagram whole; recvfrom would drop the excess of a longer one. The 60000-byte padding
// scenario relies on this.
constexpr size_t MaxDatagramBytes = 65535;

// inet_pton accepts only dotted IPv4 text, so host names such as "localhost" throw here instead of
// being resolved.
sockaddr_in MakeAddress(const std::string& address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw std::runtime_error("not a dotted IPv4 address: " + address);
  }
  return sa;
}

// Splits on '\n' and strips one trailing '\r', so both CRLF and bare LF input give the same lines.
// A last line without a newline is still returned, and the empty line between headers and body
// stays as an empty element that callers use as the end of the headers.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The match is case-sensitive and exact, so "via:" or compact header forms do not match. A line
// shorter than the prefix compares unequal instead of throwing.
bool StartsWith(const std::string& line, const std::string& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TScriptedServer::TScriptedServer(const std::string& address, uint16_t port) : address_(address) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // These ask for 1 MiB send and receive buffers so that bursts of large datagrams are not
  // dropped. The results are not checked, and the kernel may grant a different size.
  const int size = 1 << 20;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  sockaddr_in sa = MakeAddress(address, port);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    const std::string reason = std::strerror(errno);
    close(fd_);
    throw std::runtime_error("bind " + address + ": " + reason);
  }
  // With port 0 the system picks the port at bind time. getsockname reads it back so that Port()
  // reports the real port instead of 0.
  socklen_t len = sizeof sa;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

TScriptedServer::~TScriptedServer() {
  if (fd_ >= 0) close(fd_);
}

std::optional<TDatagram> TScriptedServer::Receive(uint32_t timeoutMs) {
  pollfd pfd{fd_, POLLIN, 0};
  // A timeout and a poll error both give nullopt. A timeout of 0 returns at once unless a datagram
  // is already queued.
  if (poll(&pfd, 1, static_cast<int>(timeoutMs)) <= 0) return std::nullopt;
  std::string buffer(MaxDatagramBytes, '\0');
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return std::nullopt;
  // The buffer is shrunk to the received byte count, so Text holds exactly the datagram, including
  // any embedded NUL bytes.
  buffer.resize(static_cast<size_t>(n));
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  // last_ changes only on a successful receive, so Answer and Respond always target the latest
  // datagram actually taken.
  last_ = TDatagram{buffer, text, ntohs(from.sin_port)};
  transcript_.push_back(buffer);
  return last_;
}

void TScriptedServer::SendTo(const std::string& text, const std::string& address, uint16_t port) {
  const sockaddr_in to = MakeAddress(address, port);
  const ssize_t n = sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // A UDP datagram is sent whole or not at all, so any count other than the full size is treated
  // as failure. The text enters the transcript only after a successful send.
  if (n != static_cast<ssize_t>(text.size())) throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
  transcript_.push_back(text);
}

void TScriptedServer::Answer(const std::string& text) {
  // Port 0 is TDatagram's default value, so it means Receive has not succeeded yet.
  if (last_.Port == 0) throw std::runtime_error("nothing received to answer");
  SendTo(text, last_.Address, last_.Port);
}

void TScriptedServer::Respond(const std::string& status, const std::string& extraHeaders) {
  Answer(BuildResponse(last_.Text, status, extraHeaders));
}

// Binds port 0 on loopback, reads the chosen port, and closes the socket when probe leaves scope.
// The port is only known to be free at that moment, so another socket may take it before the
// caller binds.
uint16_t FreeUdpPort() {
  TScriptedServer probe("127.0.0.1", 0);
  return probe.Port();
}

std::string BuildResponse(const std::string& request, const std::string& status, const std::string& extraHeaders,
                          const std::string& toTag) {
  std::string via, from, to, callId, cseq;
  for (const std::string& line : SplitLines(request)) {
    if (line.empty()) break;  // end of the headers
    if (StartsWith(line, "Via:")) via += line + "\r\n";
    else if (StartsWith(line, "From:") && from.empty()) from = line + "\r\n";
    else if (StartsWith(line, "To:") && to.empty()) {
      to = line;
      if (!toTag.empty() && to.find("tag=") == std::string::npos) to += ";tag=" + toTag;
      to += "\r\n";
    } else if (StartsWith(line, "Call-ID:") && callId.empty()) callId = line + "\r\n";
    else if (StartsWith(line, "CSeq:") && cseq.empty()) cseq = line + "\r\n";
  }
  // extraHeaders is inserted verbatim, so each of its lines must already end in CRLF. The body is
  // always empty.
  return "SIP/2.0 " + status + "\r\n" + via + from + to + callId + cseq + extraHeaders + "Content-Length: 0\r\n\r\n";
}

// The name must match case-sensitively and be followed directly by ':'. Example: the line "CSeq:
// 2 REGISTER  " with name "CSeq" yields "2 REGISTER", and a value made only of blanks yields "".
std::string HeaderValue(const std::string& message, const std::string& name) {
  for (const std::string& line : SplitLines(message)) {
    if (line.empty()) break;
    if (StartsWith(line, name + ":")) {
      const size_t first = line.find_first_not_of(" \t", name.size() + 1);
      if (first == std::string::npos) return "";
      const size_t last = line.find_last_not_of(" \t");
      return line.substr(first, last - first + 1);
    }
  }
  return "";
}

}  // namespace vox::test
