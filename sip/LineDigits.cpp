// Keys received by the line, from the tone detector, telephone events or INFO requests.
#include <mutex>

#include "platform/TickCount.h"
#include "sip/SIPLine.h"

namespace vox {

void TSIPLine::ReceiveDigit(const std::string& digit) {
  bool accepted = false;
  {
    std::lock_guard lock(lock_);
    accepted = digits_.Receive(digit, GetTickCount()) == TDigitOutcome::Accepted;
  }
  // Also set when the key is not one that waits for OnDTMF: the worker then uses it up.
  if (accepted) dtmfSignal_.Set();
}

}  // namespace vox
