#pragma once
// Test signals for the tone detector: tones at dBm0 levels, white noise, music-like audio, the
// sender's codec paths, and a seeded random source that gives the same figures on every run.
#include <cstdint>
#include <vector>

namespace vox::detector {

// A small seeded generator (splitmix64): same sequence on every platform and library.
class TRandom {
public:
  explicit TRandom(uint64_t Seed) : State(Seed) {}
  uint64_t Next();
  double Uniform();                            // [0, 1)
  double Uniform(double Low, double High);     // [Low, High)
  double LogUniform(double Low, double High);  // Low .. High, evenly in the logarithm
  int Below(int Count);                        // 0 .. Count-1
  double Gaussian();                           // mean 0, variance 1

private:
  uint64_t State;
};

// Peak amplitude (linear 16-bit scale) of a sine at Dbm0.
double SineAmplitude(double Dbm0);
// Power (mean square, linear 16-bit scale) of a sine at Dbm0.
double SinePower(double Dbm0);

// Adds a sine to Signal[Start, Start + Length).
void AddSine(std::vector<double>& Signal, std::size_t Start, std::size_t Length, double Hz,
             double Amplitude, double Phase);
// Adds white Gaussian noise of the given power to Signal[Start, Start + Length).
void AddNoise(std::vector<double>& Signal, std::size_t Start, std::size_t Length, double Power,
              TRandom& Random);

// How the sender made the received samples: linear as they are, or through u-law or A-law
// (linear -> u-law -> A-law on the wire -> u-law -> linear at the receiver).
enum class TCodecPath { Linear, ULaw, ALaw };
const char* CodecName(TCodecPath Path);

// Rounds and clips to 16 bits, then takes the samples through the codec path.
std::vector<int16_t> ThroughPath(const std::vector<double>& Signal, TCodecPath Path);

// Music-like audio: seeded pieces of chords, bass and melody on harmonic instruments (flute,
// clarinet, strings, brass, organ, piano) in equal temperament with vibrato, plus drums; each
// 8 to 15 s piece at its own level between -28 and -10 dBm0.
std::vector<double> MakeMusic(double Seconds, uint64_t Seed);

// Scales Signal so that its active parts (20 ms pieces within 30 dB of the loudest) have the
// power of a sine at Dbm0.
void SetActiveLevel(std::vector<double>& Signal, double Dbm0);

}  // namespace vox::detector
