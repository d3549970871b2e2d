#pragma once
// Audio for the media tests: A-law payloads of tones and silence, and the pacing of packets
// sent to a line as a far end would send them.
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "media/G711.h"
#include "sip/MediaCall.h"

namespace vox::test {

// Peak of a sine at 0 dBm0 in 16-bit samples (the A-law overload point is +3.14 dBm0).
inline constexpr double ZeroDbm0 = 22826.0;

// Packet number `index` of a steady sum of sines (Hz, each at dbm0), phase continuous from
// packet to packet; f2 of 0 gives a single tone.
inline TPayload ToneALaw(double f1, double f2, double dbm0, std::size_t index) {
  const double amplitude = ZeroDbm0 * std::pow(10.0, dbm0 / 20);
  std::array<int16_t, PacketSamples> samples;
  for (std::size_t i = 0; i < PacketSamples; ++i) {
    const double t = static_cast<double>(index * PacketSamples + i) / 8000;
    double x = amplitude * std::sin(2 * std::numbers::pi * f1 * t);
    if (f2 > 0) x += amplitude * std::sin(2 * std::numbers::pi * f2 * t);
    samples[i] = static_cast<int16_t>(std::lround(x));
  }
  TPayload payload;
  EncodeFrameALaw(samples, payload);
  return payload;
}

inline TPayload SilenceALaw() {
  TPayload payload;
  payload.fill(0xD5);
  return payload;
}

// The row and column tones of a key of "123A456B789C*0#D".
inline std::pair<double, double> KeyTones(char key) {
  static const std::string layout = "123A456B789C*0#D";
  const std::size_t at = layout.find(key);
  static const double rows[] = {697, 770, 852, 941};
  static const double columns[] = {1209, 1336, 1477, 1633};
  return {rows[at / 4], columns[at % 4]};
}

// Sends packets on a steady schedule of periodMs from the first one, as a far end does.
class TPacer {
public:
  explicit TPacer(int periodMs) : period_(periodMs), next_(std::chrono::steady_clock::now()) {}
  void Next() {
    std::this_thread::sleep_until(next_);
    next_ += period_;
  }
  void Pause(int ms) { next_ += std::chrono::milliseconds(ms); }

private:
  std::chrono::milliseconds period_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace vox::test
