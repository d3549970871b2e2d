/*
 * Tests TMessageWindow delivery: messages posted from any thread reach the handler on the window's
 * creating thread, in post order, when that thread pumps with ProcessMessages or
 * ProcessMessagesUntil. The tests also cover dropping the queued messages of a destroyed window,
 * the wake hook that runs on each post, and the pump's timeout.
 */
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vox;

TEST(MessageWindow, PostsFromOtherThreadsArriveOnCreatingThreadInOrder) {
  std::vector<std::pair<uint32_t, std::string>> received;
  const auto creator = std::this_thread::get_id();
  std::atomic<bool> wrongThread{false};
  TMessageWindow window([&](const TMessage& m) {
    // A call from another thread only sets a flag instead of failing there, so the check is made
    // on the test thread.
    if (std::this_thread::get_id() != creator) wrongThread = true;
    received.emplace_back(m.Msg, m.Text);
  });
  std::thread poster([&] {
    for (uint32_t i = 0; i < 100; ++i) window.Post(i, 0, 0, "text " + std::to_string(i));
  });
  // Nothing pumps before the join, so all 100 posts are queued before any of them is handled.
  poster.join();
  // The predicate is checked between pumps; false after 5000 ms means some messages never arrived.
  ASSERT_TRUE(ProcessMessagesUntil([&] { return received.size() == 100; }, 5000));
  EXPECT_FALSE(wrongThread);
  for (uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(received[i].first, i);
    EXPECT_EQ(received[i].second, "text " + std::to_string(i));
  }
}

TEST(MessageWindow, MessagesOfADestroyedWindowAreDropped) {
  int delivered = 0;
  auto window = std::make_unique<TMessageWindow>([&](const TMessage&) { ++delivered; });
  window->Post(1);
  window->Post(2);
  // The two queued messages now belong to a window that no longer exists; pumping must neither
  // deliver nor count them.
  window.reset();
  EXPECT_EQ(ProcessMessages(), 0);
  EXPECT_EQ(delivered, 0);
}

TEST(MessageWindow, WakeHookRunsOnEveryPostSoAToolkitCanPump) {
  std::atomic<int> wakes{0};
  SetWakeHook([&] { ++wakes; });
  std::vector<uint32_t> received;
  TMessageWindow window([&](const TMessage& m) { received.push_back(m.Msg); });
  std::thread([&] { window.Post(7); window.Post(8); }).join();
  // The hook is cleared before the checks so that later tests do not run it.
  SetWakeHook({});
  // One wake per Post gives 2; the messages stay queued until ProcessMessages handles both and
  // returns 2.
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(ProcessMessages(), 2);
  EXPECT_EQ(received, (std::vector<uint32_t>{7, 8}));
}

TEST(MessageWindow, WaitAndPumpGivesUpAtItsTimeout) {
  // A predicate that never holds makes the pump give up and return false after about 30 ms.
  EXPECT_FALSE(ProcessMessagesUntil([] { return false; }, 30));
}
