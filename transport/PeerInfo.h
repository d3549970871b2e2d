#pragma once
// The sender of the datagram last read from a socket.
#include <string>

namespace vox {

struct TPeerInfo {
  std::string Address;  // dotted IPv4 text
  int Port = 0;         // host byte order
};

}  // namespace vox
