#include "transport/RecvThread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "SocketTestSupport.h"

namespace vox {
namespace {

// A stop request ends the thread whenever it comes: before the thread runs, while it
// starts, or while it waits.
TEST(RecvThread, AStopRequestEndsTheThreadWheneverItComes) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  enum class TWhen { BeforeStart, RightAfterStart, WhileWaiting, NeverStarted };
  for (TWhen when :
       {TWhen::BeforeStart, TWhen::RightAfterStart, TWhen::WhileWaiting, TWhen::NeverStarted}) {
    SCOPED_TRACE(static_cast<int>(when));
    for (int round = 0; round < 100; ++round) {
      auto stopping = std::async(std::launch::async, [&] {
        TRecvThread thread(pair[0]);
        std::promise<void> called;
        thread.SetCallback([&] {
          char byte;
          const bool read = recv(pair[0], &byte, 1, MSG_DONTWAIT) >= 0;
          called.set_value();
          return read;
        });
        if (when == TWhen::BeforeStart) thread.TerminateAndWake();
        if (when != TWhen::NeverStarted) thread.Start();
        if (when == TWhen::RightAfterStart) thread.TerminateAndWake();
        if (when == TWhen::WhileWaiting && round == 0) {
          // Let one datagram through, so the thread is known to be back in its wait.
          const char byte = 'x';
          ASSERT_EQ(send(pair[1], &byte, 1, 0), 1);
          ASSERT_EQ(called.get_future().wait_for(test::WaitLimit), std::future_status::ready);
        }
      });  // the destructor stops and joins
      test::RequireFinished(stopping, "stopping the receive thread");
    }
  }
  close(pair[0]);
  close(pair[1]);
}

// A callback that leaves the datagram queued is not called again for it, and the
// thread still ends on request.
TEST(RecvThread, ACallbackThatReadsNothingIsNotCalledAgain) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  std::atomic<int> calls{0};
  std::promise<void> firstCall;
  {
    TRecvThread thread(pair[0]);
    thread.SetCallback([&] {
      if (++calls == 1) firstCall.set_value();
      return false;
    });
    thread.Start();
    const char byte = 'x';
    ASSERT_EQ(send(pair[1], &byte, 1, 0), 1);
    ASSERT_EQ(firstCall.get_future().wait_for(test::WaitLimit), std::future_status::ready);
    ASSERT_EQ(send(pair[1], &byte, 1, 0), 1);
    EXPECT_TRUE(thread.Running());
  }
  EXPECT_EQ(calls.load(), 1);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace vox
