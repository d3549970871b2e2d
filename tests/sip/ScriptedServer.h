#pragma once
// A scripted SIP peer for the tests: one UDP socket on a loopback address, read and written
// by the test itself. The test takes each datagram that the code under test sent with
// Receive (bounded wait), checks it, and answers with texts it gives. Every datagram taken
// and every text sent from this socket is kept, in order, in the transcript.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vox::test {

struct TDatagram {
  std::string Text;
  std::string Address;  // sender, dotted IPv4
  uint16_t Port = 0;
};

class TScriptedServer {
public:
  // Binds address:port (port 0: a free one chosen by the system); throws std::runtime_error.
  explicit TScriptedServer(const std::string& address = "127.0.0.1", uint16_t port = 0);
  ~TScriptedServer();
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }

  // The next datagram, waiting at most timeoutMs (0: only what is already queued).
  std::optional<TDatagram> Receive(uint32_t timeoutMs);
  // Sends text as one datagram.
  void SendTo(const std::string& text, const std::string& address, uint16_t port);
  // Sends text to the sender of the last datagram received.
  void Answer(const std::string& text);
  // Answers the last datagram received (a request) with BuildResponse.
  void Respond(const std::string& status, const std::string& extraHeaders = "");

  const TDatagram& Last() const { return last_; }
  // Received and sent texts, in the order in which they were taken or sent.
  const std::vector<std::string>& Transcript() const { return transcript_; }

private:
  int fd_ = -1;
  std::string address_;
  uint16_t port_ = 0;
  TDatagram last_;
  std::vector<std::string> transcript_;
};

// A free UDP port of 127.0.0.1 at the moment of the call.
uint16_t FreeUdpPort();

// The response to a request: "SIP/2.0 " + status, the request's Via, From, To (given
// toTag added when the To line has no tag), Call-ID and CSeq lines, the extra header lines
// (each ending in "\r\n"), "Content-Length: 0" and the empty line.
std::string BuildResponse(const std::string& request, const std::string& status,
                          const std::string& extraHeaders = "", const std::string& toTag = "srv1");

// The value of the first header line that begins with name + ":" (trimmed), or empty.
std::string HeaderValue(const std::string& message, const std::string& name);

}  // namespace vox::test
