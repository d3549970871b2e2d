#pragma once
// A line's handling of received keys (tone detector, telephone events, INFO): detections less than
// 80 ms apart count as one press, at most one key waits for the worker's OnDTMF, and every accepted
// "B" (key B or a busy tone) adds to the busy-tone count.
//
// Plain logic with the millisecond tick passed in; no lock of its own: the line calls it under the
// lock that guards its shared members.
#include <cstdint>
#include <string>
#include <string_view>

namespace vox {

inline constexpr uint32_t DigitDebounceMs = 80;  // detections closer than this are one press

enum class TDigitOutcome {
  Debounced,  // within 80 ms of the previous detection: dropped, the 80 ms start again from Now
  Lost,       // a key was already waiting: dropped (a "B" is still counted)
  Accepted,   // passed: the line sets its DTMF signal (the key waits only if it is 0-9, * or #)
};

class TDigitReporter {
public:
  // Receive one key (normally one character) at tick Now (milliseconds, wrapping).
  TDigitOutcome Receive(std::string_view Digit, uint32_t Now);

  // The waiting key, or an empty text, and no key waits any more (the worker, after OnDTMF).
  std::string TakePending();
  bool HasPending() const { return Pending != 0; }

  // Accepted "B" keys so far; the worker ends a connected call when this exceeds 20.
  uint32_t BusyCount() const { return Busy; }
  void ClearBusyCount() { Busy = 0; }

private:
  char Pending = 0;       // waiting key, 0 when none
  uint32_t Busy = 0;
  uint32_t LastKeyTime = 0;
};

}  // namespace vox
