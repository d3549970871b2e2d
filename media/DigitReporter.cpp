/*
 * Takes received digits one at a time and drops any that arrive within DigitDebounceMs of the
 * previous key. It holds at most one reported key until TakePending collects it, reporting later
 * keys as Lost meanwhile.
 */
#include "media/DigitReporter.h"

namespace vox {
namespace {

bool IsReportedKey(std::string_view digit) {
  return digit.size() == 1 && std::string_view("0123456789*#").find(digit[0]) != std::string_view::npos;
}

}  // namespace

TDigitOutcome TDigitReporter::Receive(std::string_view Digit, uint32_t Now) {
  // The subtraction is unsigned, so it still gives the elapsed time when Now wraps. A debounced
  // key still moves LastKeyTime, so keys that keep arriving closer together than the debounce are
  // all dropped.
  if (static_cast<uint32_t>(Now - LastKeyTime) < DigitDebounceMs) {
    LastKeyTime = Now;
    return TDigitOutcome::Debounced;
  }
  // "B" is counted in Busy before the pending check, so it counts even when the result is Lost.
  if (Digit == "B") ++Busy;
  if (Pending != 0) return TDigitOutcome::Lost;
  // Only 0-9, * and # become Pending. Other digits are Accepted but leave nothing to take.
  if (IsReportedKey(Digit)) Pending = Digit[0];
  LastKeyTime = Now;
  return TDigitOutcome::Accepted;
}

std::string TDigitReporter::TakePending() {
  std::string digit;
  if (Pending != 0) digit.assign(1, Pending);
  Pending = 0;
  return digit;
}

}  // namespace vox
