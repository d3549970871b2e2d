/*
 * Builds made-up audio for each condition, sends it through a codec path and the receive chain,
 * and scores what was reported against what was sent. MeasureKeys and MeasureBusy record the start
 * sample of every event while they build the signal; speech and music come from SpeechSignal and
 * MakeMusic and have no events. Every signal then takes the same route: Send, then RunChain, which
 * feeds packets of PacketSamples with ticks 20 apart, then Score. Score gives each accepted report
 * to the latest event that started before it. DetectorConditions lists the conditions with their
 * seeds and limits, and WithinLimits checks a result against them.
 */
#include "DetectorHarness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <stdexcept>

#include "DetectorSpeech.h"
#include "media/DigitReporter.h"
#include "media/G711.h"
#include "media/ToneConstants.h"
#include "media/ToneDetector.h"

namespace vox::detector {
namespace {

constexpr std::array<double, 4> RowHz = {697, 770, 852, 941};
constexpr std::array<double, 4> ColumnHz = {1209, 1336, 1477, 1633};
// Samples per millisecond. At a rate of 8000 Hz this is 8, and Samples(40) is 320.
constexpr double SamplesPerMs = ToneSampleRate / 1000;

// Rounds to the nearest sample, so lengths drawn as doubles land on whole samples.
std::size_t Samples(double ms) { return static_cast<std::size_t>(std::lround(ms * SamplesPerMs)); }

// One thing sent: a key press, a short tone or a busy on-period, from sample Start on.
struct TEvent {
  std::size_t Start = 0;
  char Key = 0;  // the key it should be reported as ('B' for a busy tone)
};

// A report that passed the line's 80 ms rule, at the end of the packet that produced it.
struct TReport {
  // At is the sample just past the packet whose detection was accepted; Score compares it with the
  // events' start samples.
  std::size_t At = 0;
  char Key = 0;
};

// Detections counts every non-empty DetectDigit result; Reports holds only the ones the reporter
// accepted.
struct TChainOutput {
  std::vector<TReport> Reports;
  int Detections = 0;
};

// Receive path and line: packets of linear samples through DetectDigit and the 80 ms rule. The
// packet ticks start shortly before the tick count wraps.
TChainOutput RunChain(const std::vector<int16_t>& received) {
  TChainOutput out;
  TToneDetectorState state;
  TDigitReporter reporter;
  // The start is 5000 ticks before the wrap. At 20 ticks per packet, the count wraps after about
  // 250 packets, roughly 5 s into each run.
  uint32_t tick = 0xFFFFFFFFu - 5000;
  std::array<int16_t, PacketSamples> packet{};
  for (std::size_t start = 0; start < received.size(); start += PacketSamples, tick += 20) {
    // The last packet may be short. The rest of the array is zero-filled so no samples from the
    // previous packet reach DetectDigit.
    const std::size_t count = std::min(PacketSamples, received.size() - start);
    std::fill(std::copy_n(received.begin() + static_cast<std::ptrdiff_t>(start), count, packet.begin()),
              packet.end(), int16_t{0});
    const std::string digit = DetectDigit(state, packet);
    if (digit.empty()) continue;
    ++out.Detections;
    // Only Accepted outcomes become reports. Other outcomes are dropped here but were still
    // counted in Detections.
    if (reporter.Receive(digit, tick) == TDigitOutcome::Accepted) out.Reports.push_back({start + PacketSamples, digit[0]});
    reporter.TakePending();  // the worker's next tick raises OnDTMF and empties the key
  }
  return out;
}

// Sender: A-law packets made and decoded with the RTP path's frame helpers; the other paths
// sample by sample.
std::vector<int16_t> Send(const std::vector<double>& signal, TCodecPath path) {
  // Linear and u-law are coded sample by sample in ThroughPath. A-law first takes the linear path,
  // which rounds and clamps, and is then framed.
  if (path != TCodecPath::ALaw) return ThroughPath(signal, path);
  std::vector<int16_t> linear = ThroughPath(signal, TCodecPath::Linear);
  // Rounds the length up to whole packets, padding with zeros, so every span below holds
  // PacketSamples samples. The returned signal can therefore be longer than the input.
  linear.resize((linear.size() + PacketSamples - 1) / PacketSamples * PacketSamples, 0);
  std::array<uint8_t, PacketSamples> wire{};
  for (std::size_t start = 0; start < linear.size(); start += PacketSamples) {
    const std::span<int16_t, PacketSamples> packet(linear.data() + start, PacketSamples);
    // Encodes, then decodes in place, so linear ends up holding what a receiver would decode from
    // the A-law wire bytes.
    EncodeFrameALaw(packet, wire);
    DecodeFrameALaw(wire, packet);
  }
  return linear;
}

// Counts the reports of each event (from its start to the next event's start); reports before
// the first event are false keys.
TResult Score(const std::vector<TEvent>& events, const TChainOutput& chain, bool keysExpected) {
  TResult result;
  result.Events = static_cast<int>(events.size());
  result.Detections = chain.Detections;
  std::size_t next = 0;
  std::vector<int> right(events.size(), 0), wrong(events.size(), 0);
  // Reports arrive in time order and events are in start order, so next only moves forward. It
  // ends at the count of events that started before the report, which makes events[next - 1] the
  // latest one. A report exactly at an event's start sample goes to the previous event.
  for (const TReport& report : chain.Reports) {
    while (next < events.size() && events[next].Start < report.At) ++next;
    // When no keys are expected, every report is false. A 'B' among them is also counted as a busy
    // count.
    if (!keysExpected || next == 0) {
      ++result.FalseKeys;
      if (report.Key == 'B') ++result.BusyCounts;
      continue;
    }
    // Example: event '5' starts at 800 and a '5' is reported at 1200; right for that event rises.
    // A second '5' before the next event makes the event Repeated.
    if (report.Key == events[next - 1].Key) ++right[next - 1];
    else ++wrong[next - 1];
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    result.WrongKeys += wrong[i];
    // When no keys are expected, right stays zero, so silent conditions count no Missed or
    // Repeated events.
    if (!keysExpected) continue;
    if (right[i] == 0) ++result.Missed;
    if (right[i] > 1) ++result.Repeated;
    // An event with one right report and any wrong one counts as neither Missed nor ExactlyOnce.
    if (right[i] == 1 && wrong[i] == 0) ++result.ExactlyOnce;
  }
  return result;
}

// Key presses (or short tones): random key order, length, pause, level, twist, frequency error,
// phase and packet alignment.
TResult MeasureKeys(const TCondition& c) {
  TRandom random(c.Seed);
  struct TPress {
    TEvent Event;
    std::size_t Length;
    double RowHz, ColumnHz, RowAmplitude, ColumnAmplitude, NoisePower, Following;
  };
  std::vector<TPress> presses;
  // The first press starts after 100 ms plus a random offset below one packet, so tones do not
  // start on packet boundaries.
  std::size_t at = Samples(100) + static_cast<std::size_t>(random.Below(PacketSamples));
  std::array<int, 16> order{};
  for (int i = 0; i < c.Events; ++i) {
    if (i % 16 == 0) {  // every key once in each run of 16, in a fresh order
      for (int k = 0; k < 16; ++k) order[static_cast<std::size_t>(k)] = k;
      // Fisher-Yates shuffle: each position k swaps with a random position from 0 to k.
      for (int k = 15; k > 0; --k) std::swap(order[static_cast<std::size_t>(k)], order[static_cast<std::size_t>(random.Below(k + 1))]);
    }
    const int key = order[static_cast<std::size_t>(i % 16)];
    int row = 0, column = 0;
    // Finds the row and column whose pair maps to key in DtmfKeyOfPair; DtmfKeys gives the key's
    // character.
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 4; ++col)
        if (DtmfKeyOfPair[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] == key) row = r, column = col;
    TPress p;
    p.Event = {at, DtmfKeys[static_cast<std::size_t>(key)]};
    p.Length = Samples(random.LogUniform(c.MinMs, c.MaxMs));
    const double rowDbm0 = random.Uniform(c.MinDbm0, c.MaxDbm0);
    const double twist = c.TwistDb[static_cast<std::size_t>(random.Below(static_cast<int>(c.TwistDb.size())))];
    // Each tone moves either down or up by exactly DeviationPercent, never in between. At 1.5 %,
    // the 697 Hz row becomes about 686.5 or 707.5 Hz.
    auto deviate = [&] { return 1 + (random.Below(2) == 0 ? -1 : 1) * c.DeviationPercent / 100; };
    p.RowHz = RowHz[static_cast<std::size_t>(row)] * deviate();
    p.ColumnHz = ColumnHz[static_cast<std::size_t>(column)] * deviate();
    p.RowAmplitude = SineAmplitude(rowDbm0);
    // Twist changes only the column tone. TwistDb {-8} puts the column 8 dB below the row.
    p.ColumnAmplitude = SineAmplitude(rowDbm0 + twist);
    // Noise power is the two tones' combined power divided by the SNR as a ratio; 15 dB divides by
    // about 31.6. An infinite SnrDb adds no noise.
    p.NoisePower = std::isinf(c.SnrDb) ? 0
                                       : (SinePower(rowDbm0) + SinePower(rowDbm0 + twist)) / std::pow(10.0, c.SnrDb / 10);
    p.Following = random.Uniform(c.MinGapMs, c.MaxGapMs);
    presses.push_back(p);
    // Presses are laid out back to back: each press's length, then its following pause.
    at += p.Length + Samples(p.Following);
  }
  // Adds 200 ms of silence after the last pause.
  std::vector<double> signal(at + Samples(200), 0.0);
  std::vector<TEvent> events;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const TPress& p = presses[i];
    // Phases are drawn here, after every press was planned, so these draws come after the planning
    // draws in the seed's sequence.
    AddSine(signal, p.Event.Start, p.Length, p.RowHz, p.RowAmplitude, random.Uniform(0, 2 * std::numbers::pi));
    AddSine(signal, p.Event.Start, p.Length, p.ColumnHz, p.ColumnAmplitude, random.Uniform(0, 2 * std::numbers::pi));
    if (p.NoisePower > 0) {  // from the end of the previous press to the start of the next
      const std::size_t from = i == 0 ? 0 : presses[i - 1].Event.Start + presses[i - 1].Length;
      const std::size_t to = i + 1 < presses.size() ? presses[i + 1].Event.Start : signal.size();
      AddNoise(signal, from, to - from, p.NoisePower, random);
    }
    events.push_back(p.Event);
  }
  // Unreported conditions use this same generator but are scored with keysExpected false, so any
  // accepted report counts as a false key.
  TResult result = Score(events, RunChain(Send(signal, c.Path)), c.Signal == TSignal::Keys);
  result.Seconds = static_cast<double>(signal.size()) / ToneSampleRate;
  return result;
}

// Busy or reorder tone: on and off periods of equal length, each on-period with its own level
// (and frequency, for the single tone).
TResult MeasureBusy(const TCondition& c) {
  TRandom random(c.Seed);
  // On and off periods both last MinMs.
  const std::size_t period = Samples(c.MinMs);
  const std::size_t first = Samples(200) + static_cast<std::size_t>(random.Below(PacketSamples));
  // Holds the lead-in, Events cycles of 2 * period each, and a 200 ms tail. At a 500 ms cadence
  // with 10 events, that is 200 ms plus the random offset, then 10 s, then 200 ms.
  std::vector<double> signal(first + 2 * period * static_cast<std::size_t>(c.Events) + Samples(200), 0.0);
  std::vector<TEvent> events;
  for (int i = 0; i < c.Events; ++i) {
    const std::size_t start = first + 2 * period * static_cast<std::size_t>(i);
    const double amplitude = SineAmplitude(random.Uniform(c.MinDbm0, c.MaxDbm0));
    if (c.ReorderPair) {
      AddSine(signal, start, period, 480, amplitude, random.Uniform(0, 2 * std::numbers::pi));
      AddSine(signal, start, period, 620, amplitude, random.Uniform(0, 2 * std::numbers::pi));
    } else {
      // The single tone's frequency is drawn again for each on-period, between 400 and 450 Hz.
      AddSine(signal, start, period, random.Uniform(400, 450), amplitude, random.Uniform(0, 2 * std::numbers::pi));
    }
    // Each on-period expects exactly one 'B' report.
    events.push_back({start, 'B'});
  }
  TResult result = Score(events, RunChain(Send(signal, c.Path)), true);
  result.Seconds = static_cast<double>(signal.size()) / ToneSampleRate;
  return result;
}

// Speech: the voices one after another, each at its own active level between -30 and -8 dBm0,
// repeated (at new levels) until the time is filled.
std::vector<double> SpeechSignal(const TCondition& c, const std::string& cacheDir) {
  const std::vector<TSpeechClip> clips = SpeechClips(cacheDir);
  TRandom random(c.Seed);
  const auto total = static_cast<std::size_t>(c.Seconds * ToneSampleRate);
  std::vector<double> signal;
  signal.reserve(total + Samples(200));
  for (std::size_t i = 0; signal.size() < total; ++i) {
    // Takes the clips in turn and starts over when they run out; each repeat gets a new level.
    const TSpeechClip& clip = clips[i % clips.size()];
    const std::size_t start = signal.size();
    // The last clip is cut to what remains of total.
    signal.insert(signal.end(), clip.Samples.begin(), clip.Samples.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(clip.Samples.size(), total - start)));
    // Only the newly appended piece is copied out, levelled and written back, so earlier clips
    // keep their levels.
    std::vector<double> piece(signal.begin() + static_cast<std::ptrdiff_t>(start), signal.end());
    SetActiveLevel(piece, random.Uniform(-30, -8));
    std::copy(piece.begin(), piece.end(), signal.begin() + static_cast<std::ptrdiff_t>(start));
    // Puts 200 ms of silence after each clip. The final resize cuts whatever runs past total,
    // including the last gap.
    signal.insert(signal.end(), Samples(200), 0.0);
  }
  signal.resize(total);
  return signal;
}

}  // namespace

TResult Measure(const TCondition& Condition, const std::string& CacheDir) {
  switch (Condition.Signal) {
    case TSignal::Keys:
    // Unreported signals share the key generator; MeasureKeys picks the scoring from Signal.
    case TSignal::Unreported: return MeasureKeys(Condition);
    case TSignal::Busy: return MeasureBusy(Condition);
    case TSignal::Speech:
    case TSignal::Music: {
      const std::vector<double> signal = Condition.Signal == TSignal::Speech
                                             ? SpeechSignal(Condition, CacheDir)
                                             : MakeMusic(Condition.Seconds, Condition.Seed);
      // There are no events, so every accepted report is a false key, and each 'B' is also a busy
      // count.
      TResult result = Score({}, RunChain(Send(signal, Condition.Path)), false);
      result.Seconds = static_cast<double>(signal.size()) / ToneSampleRate;
      return result;
    }
  }
  // Reached only for a Signal value outside the listed cases.
  throw std::logic_error("unknown signal");
}

std::vector<TCondition> DetectorConditions(int Events) {
  // Limits left at their defaults allow no wrong or false key. MinExactlyOncePercent -1 and
  // MaxBusyCounts at int max set no bound.
  const TLimits everyPress{.MinExactlyOncePercent = 99};
  // Has no exactly-once floor, so at 3.5 % deviation a missed press passes but a misread key
  // fails.
  const TLimits noOtherKey{};
  const TLimits noKeyAtAll{.MaxFalseKeys = 0, .MaxBusyCounts = 0};
  // Speech and music may give one false key over ten minutes but no busy count.
  const TLimits talkOff{.MaxFalseKeys = 1, .MaxBusyCounts = 0};
  const TLimits busyPerPeriod{.MinExactlyOncePercent = 99};
  std::vector<TCondition> c;
  // Each condition has its own seed and so its own random sequence. In this loop the seed adds the
  // path's enum value.
  for (TCodecPath path : {TCodecPath::Linear, TCodecPath::ULaw, TCodecPath::ALaw})
    c.push_back({.Name = std::string("keys, 40 ms to 2 s, 0 to -30 dBm0, ") + CodecName(path),
                 .Path = path, .Events = Events, .Seed = 100 + static_cast<uint64_t>(path), .Limits = everyPress});
  // The twist conditions narrow the row range so the column, row plus twist, stays between -30 and
  // 0 dBm0. Row -22 with twist -8 gives a column of -30; row -4 with twist +4 gives 0.
  c.push_back({.Name = "column 8 dB below row", .Events = Events, .MinDbm0 = -22, .MaxDbm0 = 0,
               .TwistDb = {-8}, .Seed = 110, .Limits = everyPress});
  c.push_back({.Name = "column 4 dB above row", .Events = Events, .MinDbm0 = -30, .MaxDbm0 = -4,
               .TwistDb = {4}, .Seed = 111, .Limits = everyPress});
  c.push_back({.Name = "frequencies +-1.5 %", .Events = Events, .DeviationPercent = 1.5, .Seed = 120,
               .Limits = everyPress});
  c.push_back({.Name = "frequencies +-1.5 %, column -8 or +4 dB", .Events = Events, .MinDbm0 = -22,
               .MaxDbm0 = -4, .TwistDb = {-8, 4}, .DeviationPercent = 1.5, .Seed = 121, .Limits = everyPress});
  c.push_back({.Name = "frequencies +-3.5 %", .Events = Events, .DeviationPercent = 3.5, .Seed = 130,
               .Limits = noOtherKey});
  c.push_back({.Name = "white noise 15 dB S/N", .Events = Events, .SnrDb = 15, .Seed = 140,
               .Limits = {.MinExactlyOncePercent = 95}});
  c.push_back({.Name = "noise 15 dB, +-1.5 %, column -8 or +4 dB", .Events = Events, .MinDbm0 = -22,
               .MaxDbm0 = -4, .TwistDb = {-8, 4}, .DeviationPercent = 1.5, .SnrDb = 15, .Seed = 141,
               .Limits = {.MinExactlyOncePercent = 95}});
  // Tones of 5 to 20 ms are shorter than the 80 ms rule, so this condition allows no key at all.
  c.push_back({.Name = "tones of 5 to 20 ms", .Signal = TSignal::Unreported, .Events = Events, .MinMs = 5,
               .MaxMs = 20, .Seed = 150, .Limits = noKeyAtAll});
  c.push_back({.Name = "keys at -45 to -40 dBm0, below the floor", .Signal = TSignal::Unreported,
               .Events = Events, .MinDbm0 = -45, .MaxDbm0 = -40, .Seed = 151, .Limits = noKeyAtAll});
  c.push_back({.Name = "speech, 10 min", .Signal = TSignal::Speech, .Seconds = 600, .Seed = 160, .Limits = talkOff});
  c.push_back({.Name = "music-like, 10 min", .Signal = TSignal::Music, .Seconds = 600, .Seed = 170, .Limits = talkOff});
  // Busy conditions use half as many events, at least one. The seed adds the cadence, plus 1 for
  // the reorder pair: 180 + 375 + 1 = 556.
  for (bool pair : {false, true})
    for (double cadence : {500.0, 375.0, 250.0})
      c.push_back({.Name = std::string(pair ? "reorder 480 + 620 Hz " : "busy 400 to 450 Hz ") +
                           std::to_string(static_cast<int>(cadence)) + "/" + std::to_string(static_cast<int>(cadence)) + " ms",
                   .Signal = TSignal::Busy, .Events = std::max(1, Events / 2), .MinMs = cadence,
                   .ReorderPair = pair, .Seed = 180 + static_cast<uint64_t>(cadence) + (pair ? 1 : 0),
                   .Limits = busyPerPeriod});
  return c;
}

bool WithinLimits(const TResult& Result, const TLimits& Limits, std::string* Why) {
  std::string why;
  // Collects every broken limit instead of stopping at the first; an empty message means the
  // result passes.
  if (Limits.MinExactlyOncePercent >= 0 && Result.ExactlyOncePercent() < Limits.MinExactlyOncePercent)
    why += "exactly once below " + std::to_string(Limits.MinExactlyOncePercent) + " %; ";
  if (Result.WrongKeys > Limits.MaxWrongKeys) why += "wrong keys above " + std::to_string(Limits.MaxWrongKeys) + "; ";
  if (Result.FalseKeys > Limits.MaxFalseKeys) why += "false keys above " + std::to_string(Limits.MaxFalseKeys) + "; ";
  if (Result.BusyCounts > Limits.MaxBusyCounts) why += "busy counts above " + std::to_string(Limits.MaxBusyCounts) + "; ";
  // Why is optional. When given, it is set even if empty.
  if (Why != nullptr) *Why = why;
  return why.empty();
}

}  // namespace vox::detector
