/*
 * Makes the test signals and helpers the detector harness builds its audio from: a seeded random
 * generator, sine and Gaussian noise adders sized in dBm0, G.711 round trips, active-level
 * scaling, and a music generator. Music is built one piece at a time. MakePiece picks a scale,
 * tempo and instruments, then adds chord pads, bass, melody and drums, with notes read from tables
 * cached in TWaveTables. MakeMusic levels each piece and joins pieces until the length is reached.
 * All randomness in music comes from the one TRandom that MakeMusic seeds, so the same seed gives
 * the same samples.
 */
#include "DetectorSignals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "media/G711.h"
#include "media/ToneConstants.h"

namespace vox::detector {

// Adds a fixed increment to State and scrambles the sum with xor-shifts and multiplies. The
// sequence depends only on the seed.
uint64_t TRandom::Next() {
  uint64_t z = (State += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits and scales them by 2^-53, giving a value in [0, 1).
double TRandom::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
double TRandom::Uniform(double Low, double High) { return Low + (High - Low) * Uniform(); }
double TRandom::LogUniform(double Low, double High) {
  return std::exp(Uniform(std::log(Low), std::log(High)));
}
// Truncation gives 0 to Count - 1 because Uniform stays below 1. Below(1) is always 0.
int TRandom::Below(int Count) { return static_cast<int>(Uniform() * Count); }
double TRandom::Gaussian() {
  // The flip to (0, 1] keeps log away from zero. Box-Muller then turns two uniforms into one
  // standard normal value.
  const double u = 1.0 - Uniform();  // (0, 1]
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * Uniform());
}

// Scales ZeroDbm0Peak by 10^(dBm0 / 20); -20 dBm0 gives ZeroDbm0Peak / 10.
double SineAmplitude(double Dbm0) { return ZeroDbm0Peak * std::pow(10.0, Dbm0 / 20); }
// A sine's mean power is half its peak squared.
double SinePower(double Dbm0) { return SineAmplitude(Dbm0) * SineAmplitude(Dbm0) / 2; }

void AddSine(std::vector<double>& Signal, std::size_t Start, std::size_t Length, double Hz,
             double Amplitude, double Phase) {
  // Phase step per sample, in radians. The sine starts at Phase at sample Start, and samples past
  // the end of Signal are dropped.
  const double step = 2 * std::numbers::pi * Hz / ToneSampleRate;
  const std::size_t end = std::min(Signal.size(), Start + Length);
  for (std::size_t i = Start; i < end; ++i)
    Signal[i] += Amplitude * std::sin(Phase + step * static_cast<double>(i - Start));
}

void AddNoise(std::vector<double>& Signal, std::size_t Start, std::size_t Length, double Power,
              TRandom& Random) {
  // The standard deviation is the square root of the wanted mean power.
  const double sigma = std::sqrt(Power);
  const std::size_t end = std::min(Signal.size(), Start + Length);
  for (std::size_t i = Start; i < end; ++i) Signal[i] += sigma * Random.Gaussian();
}

const char* CodecName(TCodecPath Path) {
  switch (Path) {
    case TCodecPath::Linear: return "linear";
    case TCodecPath::ULaw: return "u-law";
    case TCodecPath::ALaw: return "A-law";
  }
  // Returned only for a value outside the listed enumerators.
  return "?";
}

std::vector<int16_t> ThroughPath(const std::vector<double>& Signal, TCodecPath Path) {
  std::vector<int16_t> out(Signal.size());
  for (std::size_t i = 0; i < Signal.size(); ++i) {
    // Rounds and clamps to 16 bits before coding, so peaks out of range saturate instead of
    // wrapping.
    const auto s = static_cast<int16_t>(std::clamp(std::lround(Signal[i]), -32768l, 32767l));
    switch (Path) {
      case TCodecPath::Linear: out[i] = s; break;
      case TCodecPath::ULaw: out[i] = ULawToLinear(LinearToULaw(s)); break;
      // Goes through u-law, then A-law and back to u-law before decoding, so both conversions
      // shape the result.
      case TCodecPath::ALaw: out[i] = ULawToLinear(ALawToULaw(ULawToALaw(LinearToULaw(s)))); break;
    }
  }
  return out;
}

void SetActiveLevel(std::vector<double>& Signal, double Dbm0) {
  // Measures power over blocks of 160 samples. A trailing partial block is left out of the
  // measurement but is still scaled.
  constexpr std::size_t piece = 160;
  std::vector<double> powers;
  for (std::size_t start = 0; start + piece <= Signal.size(); start += piece) {
    double sum = 0;
    for (std::size_t i = start; i < start + piece; ++i) sum += Signal[i] * Signal[i];
    powers.push_back(sum / piece);
  }
  if (powers.empty()) return;
  const double loudest = *std::max_element(powers.begin(), powers.end());
  double sum = 0;
  std::size_t active = 0;
  // Blocks within 30 dB of the loudest (power ratio 1e-3) count as active, so pauses do not pull
  // the average down.
  for (double p : powers)
    if (p >= loudest * 1e-3) {
      sum += p;
      ++active;
    }
  // All-zero input is left unchanged rather than divided by zero.
  if (sum <= 0) return;
  // The gain sets the mean power of the active blocks to that of a sine at Dbm0. If the active
  // average is 4 times the target, the gain is 0.5.
  const double gain = std::sqrt(SinePower(Dbm0) / (sum / static_cast<double>(active)));
  for (double& s : Signal) s *= gain;
}

namespace {

// ---- music ----

struct TTimbre {
  std::vector<double> Partials;  // amplitude of harmonic 1, 2, ...
  double AttackSeconds;
  double DecaySeconds;           // time constant of the fall after the attack; 0 = held
  double Vibrato;                // relative depth of a 5.5 Hz vibrato
};

enum TInstrument { Flute, Clarinet, Strings, Brass, Organ, Piano, InstrumentCount };

// Built once, on first use.
const std::array<TTimbre, InstrumentCount>& Timbres() {
  static const std::array<TTimbre, InstrumentCount> timbres = [] {
    std::array<TTimbre, InstrumentCount> t;
    // Braced values follow the field order: partials, attack, decay, vibrato. A decay of 0 holds
    // the note.
    t[Flute] = {{1, 0.35, 0.12, 0.05}, 0.04, 0, 0.004};
    t[Clarinet] = {{1, 0.08, 0.6, 0.06, 0.4, 0.05, 0.25, 0.04, 0.15}, 0.03, 0, 0.003};
    for (int n = 1; n <= 10; ++n) t[Strings].Partials.push_back(1.0 / n);
    t[Strings].AttackSeconds = 0.08;
    t[Strings].Vibrato = 0.005;
    t[Brass] = {{1, 0.8, 0.7, 0.55, 0.4, 0.3, 0.2, 0.12}, 0.05, 0, 0.003};
    t[Organ] = {{1, 0.6, 0.1, 0.4, 0.05, 0.2}, 0.01, 0, 0};
    // Piano partials fall as n^-1.3: harmonic 2 has about 0.41, harmonic 8 about 0.067.
    for (int n = 1; n <= 8; ++n) t[Piano].Partials.push_back(std::pow(n, -1.3));
    t[Piano].AttackSeconds = 0.005;
    t[Piano].DecaySeconds = 0.5;
    return t;
  }();
  return timbres;
}

// Equal-tempered pitch, with MIDI note 69 at 440 Hz; note 57 gives 220 Hz.
double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// One cycle of an instrument at one pitch, without partials above 3.8 kHz.
constexpr std::size_t TableSize = 2048;
using TWaveTable = std::array<float, TableSize + 1>;

// One cycle of a sine in TableSize steps.
const std::array<double, TableSize>& Sine() {
  static const std::array<double, TableSize> sine = [] {
    std::array<double, TableSize> s;
    for (std::size_t i = 0; i < TableSize; ++i) s[i] = std::sin(2 * std::numbers::pi * static_cast<double>(i) / TableSize);
    return s;
  }();
  return sine;
}

class TWaveTables {
public:
  // Caches one table per instrument and note. try_emplace builds a table only on first request,
  // and the returned reference stays valid because std::map nodes do not move.
  const TWaveTable& Get(int instrument, int midi) {
    auto [it, fresh] = Tables.try_emplace({instrument, midi});
    if (fresh) {
      const TTimbre& timbre = Timbres()[static_cast<std::size_t>(instrument)];
      TWaveTable& w = it->second;
      w.fill(0);
      double norm = 0;
      for (std::size_t n = 0; n < timbre.Partials.size(); ++n) {
        // Partials are in rising order, so the first one above 3.8 kHz ends the loop. At 1 kHz
        // only harmonics 1 to 3 are kept.
        if (NoteHz(midi) * static_cast<double>(n + 1) > 3800) break;
        norm += timbre.Partials[n] * timbre.Partials[n];
        // Runs to TableSize inclusive. The index wraps, so the extra entry repeats entry 0, and
        // interpolation at the last step can read index + 1.
        for (std::size_t i = 0; i <= TableSize; ++i)
          w[i] += static_cast<float>(timbre.Partials[n] * Sine()[((n + 1) * i) % TableSize]);
      }
      for (float& v : w) v = static_cast<float>(v / std::sqrt(norm));  // unit power per note
    }
    return it->second;
  }

private:
  std::map<std::pair<int, int>, TWaveTable> Tables;
};

void AddNote(std::vector<double>& out, TWaveTables& tables, int instrument, int midi,
             std::size_t start, std::size_t length, double amplitude, TRandom& random) {
  const TTimbre& timbre = Timbres()[static_cast<std::size_t>(instrument)];
  const TWaveTable& table = tables.Get(instrument, midi);
  const double hz = NoteHz(midi);
  // After length, a 30 ms release fades linearly to zero, so the note writes that far past length.
  const double release = 0.03 * ToneSampleRate;
  const double attack = timbre.AttackSeconds * ToneSampleRate;
  const std::size_t end = std::min(out.size(), start + length + static_cast<std::size_t>(release));
  double phase = random.Uniform();
  // Vibrato as a turning unit vector, the decay as a running factor: no sin or exp per sample.
  const double vibratoStart = random.Uniform(0, 2 * std::numbers::pi);
  double vibratoRe = std::cos(vibratoStart), vibratoIm = std::sin(vibratoStart);
  const double stepRe = std::cos(2 * std::numbers::pi * 5.5 / ToneSampleRate);
  const double stepIm = std::sin(2 * std::numbers::pi * 5.5 / ToneSampleRate);
  // Per-sample factor that makes the decay fall by a factor of e every DecaySeconds; 1 holds the
  // note.
  const double decayStep = timbre.DecaySeconds > 0 ? std::exp(-1 / (timbre.DecaySeconds * ToneSampleRate)) : 1.0;
  double decay = 1;
  for (std::size_t i = start; i < end; ++i) {
    const double t = static_cast<double>(i - start);
    // A linear attack from 0 to full over attack samples, times the running decay.
    double env = std::min(1.0, t / attack) * decay;
    decay *= decayStep;
    if (t > static_cast<double>(length)) env *= std::max(0.0, 1 - (t - static_cast<double>(length)) / release);
    // Table lookup with linear interpolation. Phase stays in [0, 1), so index + 1 is at most
    // TableSize.
    const double pos = phase * TableSize;
    const auto index = static_cast<std::size_t>(pos);
    const double frac = pos - static_cast<double>(index);
    out[i] += amplitude * env * (table[index] + frac * (table[index + 1] - table[index]));
    // The vibrato scales the momentary frequency by 1 + depth times the sine of the 5.5 Hz
    // rotation.
    phase += hz * (1 + timbre.Vibrato * vibratoIm) / ToneSampleRate;
    if (phase >= 1) phase -= 1;
    // Turns the vibrato vector by one sample's angle. re is kept aside because the vibratoIm
    // update needs the old vibratoRe.
    const double re = vibratoRe * stepRe - vibratoIm * stepIm;
    vibratoIm = vibratoRe * stepIm + vibratoIm * stepRe;
    vibratoRe = re;
  }
}

void AddDrum(std::vector<double>& out, int kind, std::size_t start, double amplitude, TRandom& random) {
  // Kind 2 (hi-hat) lasts 50 ms; the kick and snare last 250 ms. Samples past the end of out are
  // dropped.
  const std::size_t length = static_cast<std::size_t>((kind == 2 ? 0.05 : 0.25) * ToneSampleRate);
  const std::size_t end = std::min(out.size(), start + length);
  double low = 0, phase = 0;
  for (std::size_t i = start; i < end; ++i) {
    const double t = static_cast<double>(i - start) / ToneSampleRate;
    const double noise = random.Gaussian();
    double v = 0;
    if (kind == 0) {  // kick: falling sine
      // The kick sweeps from 150 Hz down toward 50 Hz with a 30 ms time constant. Phase is
      // accumulated so the sweep stays continuous.
      phase += 2 * std::numbers::pi * (50 + 100 * std::exp(-t / 0.03)) / ToneSampleRate;
      v = std::sin(phase) * std::exp(-t / 0.08);
    } else if (kind == 1) {  // snare: noise and a 200 Hz body
      v = (0.7 * noise + 0.5 * std::sin(2 * std::numbers::pi * 200 * t)) * std::exp(-t / 0.06);
    } else {  // hi-hat: high-passed noise
      // A one-pole low-pass tracks the noise in low; subtracting it leaves the high part.
      low += 0.3 * (noise - low);
      v = (noise - low) * std::exp(-t / 0.015);
    }
    out[i] += amplitude * v;
  }
}

std::vector<double> MakePiece(double seconds, TRandom& random, TWaveTables& tables) {
  std::vector<double> out(static_cast<std::size_t>(seconds * ToneSampleRate), 0.0);
  static constexpr std::array<int, 7> major = {0, 2, 4, 5, 7, 9, 11};
  static constexpr std::array<int, 7> minor = {0, 2, 3, 5, 7, 8, 10};
  const auto& scale = random.Below(2) == 0 ? major : minor;
  const int root = 48 + random.Below(12);
  // Beat length in samples, from a tempo of 70 to 150 per minute. At 120 per minute and a rate of
  // 8000 Hz, a beat is 4000 samples.
  const double beat = 60.0 / random.Uniform(70, 150) * ToneSampleRate;
  const std::size_t bar = static_cast<std::size_t>(4 * beat);
  auto scaleNote = [&](int degree) {  // degree may be any integer: octaves wrap
    // Floor division for negative degrees: degree -1 gives octave -1 and scale step 6, the seventh
    // note an octave below.
    const int octave = (degree >= 0 ? degree / 7 : (degree - 6) / 7);
    return root + 12 * octave + scale[static_cast<std::size_t>(degree - 7 * octave)];
  };
  const int padInstrument = std::array{Strings, Organ, Flute, Piano}[static_cast<std::size_t>(random.Below(4))];
  const int bassInstrument = std::array{Strings, Piano, Brass}[static_cast<std::size_t>(random.Below(3))];
  const int leadInstrument = random.Below(InstrumentCount);
  const int secondInstrument = random.Below(InstrumentCount);
  const bool duet = random.Below(2) == 0;
  const bool drums = random.Uniform() < 0.7;
  const bool arpeggio = random.Below(2) == 0;

  int melody = 14 + random.Below(7);  // degrees above the root: two octaves up
  for (std::size_t barStart = 0; barStart < out.size(); barStart += bar) {
    // Chord roots on scale degrees I, IV, V, VI or II, given as offsets 0, 3, 4, 5 and 1.
    const int chord = std::array{0, 3, 4, 5, 1}[static_cast<std::size_t>(random.Below(5))];
    // Chord pad in octave 4-5, held or broken into eighths.
    for (int n = 0; n < 3; ++n) {
      // Stacks thirds one octave above the chord degree: chord + 7, + 9 and + 11.
      const int midi = scaleNote(chord + 2 * n + 7);
      if (arpeggio) {
        // Broken chord: note n plays on eighths n, n + 3 and n + 6, so the three notes take turns
        // through the bar's eight eighths.
        for (int e = n; e < 8; e += 3)
          AddNote(out, tables, padInstrument, midi, barStart + static_cast<std::size_t>(e * beat / 2),
                  static_cast<std::size_t>(beat / 2), 0.35, random);
      } else {
        AddNote(out, tables, padInstrument, midi, barStart, bar, 0.3, random);
      }
    }
    // The bass sits an octave below the chord root and moves up to the fifth on the third beat.
    for (int q = 0; q < 4; ++q)  // bass on every beat
      AddNote(out, tables, bassInstrument, scaleNote(chord - 7 + (q == 2 ? 4 : 0)),
              barStart + static_cast<std::size_t>(q * beat), static_cast<std::size_t>(beat * 0.9), 0.6, random);
    // Melody: a walk over the scale in eighths, quarters and halves, with an optional second voice
    // a third or a sixth below.
    for (double t = 0; t < 4 * beat;) {
      const double length = beat * std::array{0.5, 0.5, 1.0, 1.0, 2.0}[static_cast<std::size_t>(random.Below(5))];
      // Moves the melody by -2 to +2 degrees and keeps it between degrees 10 and 24.
      melody = std::clamp(melody + random.Below(5) - 2, 10, 24);
      const auto start = barStart + static_cast<std::size_t>(t);
      AddNote(out, tables, leadInstrument, scaleNote(melody), start, static_cast<std::size_t>(length * 0.95), 1.0, random);
      if (duet)
        AddNote(out, tables, secondInstrument, scaleNote(melody - (random.Below(2) == 0 ? 2 : 5)), start,
                static_cast<std::size_t>(length * 0.95), 0.7, random);
      // A note may run past the bar. The loop ends once t reaches four beats, so a late half note
      // overlaps the next bar.
      t += length;
    }
    if (drums)
      for (int e = 0; e < 8; ++e) {
        const auto at = barStart + static_cast<std::size_t>(e * beat / 2);
        // Hi-hat on every eighth, kick on beats 1 and 3, snare on beats 2 and 4.
        AddDrum(out, 2, at, 0.25, random);
        if (e == 0 || e == 4) AddDrum(out, 0, at, 0.8, random);
        if (e == 2 || e == 6) AddDrum(out, 1, at, 0.5, random);
      }
  }
  return out;
}

}  // namespace

std::vector<double> MakeMusic(double Seconds, uint64_t Seed) {
  TRandom random(Seed);
  TWaveTables tables;
  std::vector<double> out;
  const auto total = static_cast<std::size_t>(Seconds * ToneSampleRate);
  // Reserves room for one extra piece of up to 16 s, since the last piece overshoots total before
  // the resize.
  out.reserve(total + static_cast<std::size_t>(16 * ToneSampleRate));
  while (out.size() < total) {
    std::vector<double> piece = MakePiece(random.Uniform(8, 15), random, tables);
    // Each piece gets its own active level, between -28 and -10 dBm0, before it is joined on.
    SetActiveLevel(piece, random.Uniform(-28, -10));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.resize(total);
  return out;
}

}  // namespace vox::detector
