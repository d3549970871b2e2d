#pragma once
// One-shot timers and periodic pulses, served by one timer thread of the process.
//
// A one-shot procedure runs once on the timer thread after the given milliseconds.
// StopTimer: once it returns, the procedure is not running and never runs (called from
// inside a procedure it only prevents later runs). A periodic pulse sets an auto-reset
// event on an absolute schedule (start + n * period), so it does not drift with the
// time the receiver spends per pulse.
#include <cstdint>
#include <functional>

#include "platform/AutoResetEvent.h"

namespace vox {

using TTimerId = int64_t;
constexpr TTimerId NoTimer = -1;

TTimerId StartOneShotTimer(uint32_t delayMs, std::function<void()> procedure);
TTimerId StartPeriodicPulse(uint32_t periodMs, TAutoResetEvent& event);
void StopTimer(TTimerId id);

}  // namespace vox
