#pragma once
#include <string>

namespace vox::cli {

// The current local time as ISO 8601 with milliseconds and the UTC offset,
// e.g. 2026-12-15T07:31:05.042+01:00.
std::string IsoTimeStamp();

}  // namespace vox::cli
