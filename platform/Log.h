#pragma once
// Diagnostic lines of the components (why a device could not be opened, a dropped
// exception of a thread). Written to stderr unless the application sets its own sink.
#include <functional>
#include <string>

namespace vox {

using TLogSink = std::function<void(const std::string& line)>;

void SetLogSink(TLogSink sink);  // empty: back to stderr
void LogLine(const std::string& line);

}  // namespace vox
