/*
 * Turns a host name into dotted IPv4 text. FirstIPv4Address resolves the name and takes the first
 * IPv4 entry that converts, and GetLocalIP passes it the machine's own host name, falling back to
 * loopback.
 */
#include "transport/LocalIP.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace vox {

std::string FirstIPv4Address(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return "";
  std::string result;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
      result = text;
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}

std::string GetLocalIP() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is passed, so the zeroed last byte always ends the name, even a
  // cut-off one.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return LoopbackIP;
  std::string address = FirstIPv4Address(name);
  return address.empty() ? LoopbackIP : address;
}

}  // namespace vox
