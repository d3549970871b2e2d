#include "transport/WinSockError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vox {
namespace {

TEST(WinSockErrorText, GivesTheTextOfEachCodeAndAFallback) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {10004, "Interrupted system call"},
      {10035, "Operation would block"},
      {10040, "Message too long"},
      {10047, "Address family not supported by protocol family"},
      {10048, "Address already in use"},
      {10049, "Can't assign requested address"},
      {10059, "Too many references: can't splice"},
      {10071, "Too many levels of remote in path"},
      {10093, "WinSock not initialized"},
      {11004, "No Data"},
      {0, "Not a WinSock error."},
      {10072, "Not a WinSock error."},  // a gap in the table
      {10003, "Not a WinSock error."},
      {EADDRINUSE, "Not a WinSock error."},  // a raw errno value is no code
      {-1, "Not a WinSock error."},
  };
  for (const auto& c : cases) EXPECT_EQ(WinSockErrorText(c.code), c.text) << c.code;
}

TEST(WinSockErrorFromErrno, MapsLinuxErrorsToCodesOfTheTable) {
  const struct {
    int errnoValue;
    int code;
  } cases[] = {
      {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049}, {EAGAIN, 10035},    {EWOULDBLOCK, 10035},
      {EMSGSIZE, 10040},   {ENOTSOCK, 10038},      {EBADF, 10009},     {EACCES, 10013},
      {EPERM, 10013},      {EINVAL, 10022},        {EMFILE, 10024},    {ENOBUFS, 10055},
      {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
      {ENOENT, ENOENT},  // no counterpart: kept as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WinSockErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
  }

  // Every error number that is translated lands on a code the table has a text for.
  for (int value = 1; value < 200; ++value) {
    const int code = WinSockErrorFromErrno(value);
    if (code != value) {
      EXPECT_NE(WinSockErrorText(code), "Not a WinSock error.") << value;
    }
  }
}

}  // namespace
}  // namespace vox
