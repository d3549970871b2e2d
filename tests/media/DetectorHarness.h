#pragma once
// Measures the whole key-reporting chain of a line on made-up audio: sender codec path, receive
// path (A-law -> u-law -> linear), DetectDigit with its per-line state, and TDigitReporter with
// its 80 ms rule, fed with the tick of each 20 ms packet while the worker takes the waiting key at
// every tick. Used by the test suite (with its limits) and by bench/measure_detector (figures).
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "DetectorSignals.h"

namespace vox::detector {

enum class TSignal {
  Keys,        // key presses
  Unreported,  // key tone pairs too short or too quiet to count
  Speech,      // spoken English, no key
  Music,       // music-like audio, no key
  Busy,        // busy or reorder tone cadence
};

struct TLimits {
  double MinExactlyOncePercent = -1;  // events reported exactly once; negative: no limit
  int MaxWrongKeys = 0;               // reports of a key other than the event's
  int MaxFalseKeys = 0;               // reports where there is no key (short tones, speech, music)
  int MaxBusyCounts = std::numeric_limits<int>::max();  // "B" counted where there is no busy tone
};

struct TCondition {
  std::string Name;
  TSignal Signal = TSignal::Keys;
  TCodecPath Path = TCodecPath::ALaw;
  int Events = 0;                  // presses, short tones or busy on-periods
  double MinMs = 40, MaxMs = 2000; // tone length (log-uniform); busy: on and off time (MinMs)
  double MinGapMs = 40, MaxGapMs = 250;  // pause after each press
  double MinDbm0 = -30, MaxDbm0 = 0;  // row tone, or each busy tone
  std::vector<double> TwistDb = {0};  // column level minus row level, one picked per press
  double DeviationPercent = 0;     // each tone moved up or down by this much
  double SnrDb = std::numeric_limits<double>::infinity();  // white noise below the tones' power
  bool ReorderPair = false;        // busy: 480 + 620 Hz, else one tone of 400 to 450 Hz
  double Seconds = 0;              // speech and music
  uint64_t Seed = 1;
  TLimits Limits;
};

struct TResult {
  int Events = 0;
  int ExactlyOnce = 0;
  int Missed = 0;
  int Repeated = 0;
  int WrongKeys = 0;
  int FalseKeys = 0;
  int BusyCounts = 0;    // accepted "B" reports where no busy tone or key B was sent
  int Detections = 0;    // DetectDigit results before the 80 ms rule
  double Seconds = 0;    // audio measured
  double ExactlyOncePercent() const { return Events > 0 ? 100.0 * ExactlyOnce / Events : 100.0; }
};

// The conditions and their limits; key and busy conditions have Events events each.
std::vector<TCondition> DetectorConditions(int Events);

// Measures one condition. CacheDir keeps generated speech. Throws std::runtime_error when speech
// cannot be made.
TResult Measure(const TCondition& Condition, const std::string& CacheDir);

// Whether the result keeps the limits; Why tells which one it breaks.
bool WithinLimits(const TResult& Result, const TLimits& Limits, std::string* Why = nullptr);

}  // namespace vox::detector
