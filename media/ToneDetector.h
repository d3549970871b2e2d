#pragma once
// Key-tone and busy-tone detection in received audio (see ToneConstants.h for how it works).
//
// Pure signal code: linear samples in, results out. DetectTone judges one 10 ms block alone;
// DetectDigit follows a line's received packets through a small state that the line owns, one per
// line, used by the thread that receives that line's audio.
#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string>

#include "media/G711.h"
#include "media/ToneConstants.h"
#include "media/ToneEnergies.h"

namespace vox {

// Results of DetectTone: a key index 0 to 15 of DtmfKeys, or one of these.
inline constexpr int NoTone = -1;
inline constexpr int BusyTone = 16;     // one tone of 400 to 450 Hz; reported as "B"
inline constexpr int ReorderTone = 17;  // 480 + 620 Hz; reported as "B"

// What one block holds by its energies alone: a key index, BusyTone or NoTone.
int DetectTone(const TToneEnergies& Block);

// The decisions that span several blocks: which tone the last blocks held, how its two filters'
// values turned from block to block (its true frequencies), and which tone has been reported and
// not yet released.
struct TToneDetectorState {
  int8_t Candidate = NoTone;  // tone of the latest block
  uint8_t Run = 0;            // blocks in a row that held Candidate (stops counting at 255)
  int8_t Held = NoTone;       // tone reported and still present
  uint8_t Absent = 0;         // blocks in a row without Held
  std::array<std::complex<float>, 2> Last{};  // Candidate's two filters in the latest block
  std::array<std::complex<float>, 2> Turn{};  // sum over the run of value * conj(previous value)
  float ToneEnergy = 0;                       // sum over the run of the two filters' energies
  float TotalEnergy = 0;                      // sum over the run of the blocks' energies
};

// Takes the next block and what DetectTone found in it; gives the tone to report now (at most once
// per press or busy on-period), else NoTone. A tone is reported once it has held long enough and
// its frequencies, measured over the blocks that held it, are close enough to the nominal ones.
int TrackTone(TToneDetectorState& State, int Tone, const TToneEnergies& Block);

// One received packet of linear samples: the text of a key or "B" (key B or a busy tone) to report
// now, or an empty text. Allocates nothing.
std::string DetectDigit(TToneDetectorState& State, std::span<const int16_t, PacketSamples> Frame);

}  // namespace vox
