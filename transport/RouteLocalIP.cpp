/*
 * Asks the kernel which local IPv4 address it would use to reach a server. It does so by
 * connecting a short-lived datagram socket and reading back the address bound to it; no packet
 * leaves the host.
 */
#include "transport/RouteLocalIP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vox {

std::string GetRouteLocalIP(const std::string& serverIP, int serverPort) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(serverPort & 0xFFFF));
  if (inet_pton(AF_INET, serverIP.c_str(), &server.sin_addr) != 1) return "";

  // Connecting a datagram socket only chooses the route and the local address.
  const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return "";
  std::string result;
  sockaddr_in local{};
  socklen_t localSize = sizeof local;
  if (connect(handle, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0 &&
      getsockname(handle, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
      local.sin_addr.s_addr != htonl(INADDR_ANY)) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) result = text;
  }
  close(handle);
  return result;
}

}  // namespace vox
