/*
 * Formats the current wall-clock time in the local zone, with milliseconds and the zone's UTC
 * offset. It uses localtime_r, which needs no shared static buffer.
 */
#include "cli/TimeStamp.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vox::cli {

std::string IsoTimeStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // The milliseconds come from the same now as the seconds, so the two parts agree.
  const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  // tm_gmtoff is in seconds east of UTC. For -19800 the offset is -330 minutes, printed as
  // "-05:30" from its absolute value so the sign appears only once.
  const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, millis, offset < 0 ? '-' : '+',
                (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return text;
}

}  // namespace vox::cli
