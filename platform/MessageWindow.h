#pragma once
// Delivery of posted messages to the thread that created the receiver, in posting order.
//
// A TMessageWindow belongs to the thread that constructs it. Post() may be called from any
// thread; the message (with its own copy of any text) waits in that thread's queue until
// the thread pumps it with ProcessMessages(). A GUI toolkit takes the pumping over with
// SetWakeHook: the hook runs on the posting thread after every post and must arrange for
// ProcessMessages() to be called on the owning thread (Qt: a queued call).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vox {

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  std::string Text;  // the posted copy of a text; freed with the message
};

class TThreadQueue;

class TMessageWindow {
public:
  using THandler = std::function<void(const TMessage&)>;

  explicit TMessageWindow(THandler handler);
  ~TMessageWindow();  // messages still waiting for this window are dropped
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  void Post(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0, std::string text = {});

private:
  std::shared_ptr<TThreadQueue> queue_;
  uint64_t id_;
};

// Delivers the messages waiting for the calling thread's windows; returns how many.
// Messages posted while it runs wait for the next call.
int ProcessMessages();

// Pumps the calling thread's messages until done() is true or timeoutMs passes; true when
// done() became true. For tests and for front ends without a toolkit loop.
bool ProcessMessagesUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// Installs (empty: removes) the calling thread's wake hook.
void SetWakeHook(std::function<void()> hook);

}  // namespace vox
