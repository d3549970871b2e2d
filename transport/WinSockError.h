#pragma once
// The socket error codes of the transport and their English texts. The codes are the
// classic WinSock numbers (10000 + BSD number, 11001.. for name lookup); Linux error
// numbers are translated to them so that every error text comes from one table.
#include <string>

namespace vox {

constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;

// The text of a code; "Not a WinSock error." for a code outside the table.
std::string WinSockErrorText(int code);

// The code that stands for a Linux errno value; a value without counterpart is
// returned unchanged (its text is then "Not a WinSock error.").
int WinSockErrorFromErrno(int errnoValue);

}  // namespace vox
