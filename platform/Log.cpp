/*
 * Sends each line to the installed sink, or to stderr when none is set. One mutex guards both the
 * setting and every write.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace vox {
namespace {

std::mutex sinkLock;
TLogSink& Sink() {
  static TLogSink sink;
  return sink;
}

}  // namespace

void SetLogSink(TLogSink sink) {
  std::lock_guard<std::mutex> lock(sinkLock);
  Sink() = std::move(sink);
}

void LogLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(sinkLock);
  if (Sink()) {
    Sink()(line);
  } else {
    std::fprintf(stderr, "voxbench: %s\n", line.c_str());
  }
}

}  // namespace vox
