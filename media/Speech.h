#pragma once
// The speech source: a text spoken into memory as raw 16-bit little-endian mono samples at
// 8000 per second, and the list of voices by position. The voices of flite come first ("kal"
// at position 0, the default), then those of eSpeak NG; audio of another rate is converted to
// 8000 Hz. Any thread may call; the engines serialise their own work.
#include <string>

#include "platform/MemoryStream.h"

namespace vox {

inline constexpr int SpeechRate = 8000;  // samples per second given out

// Appends the samples of Text spoken by the voice at VoiceIndex to Output and rewinds Output.
// On any failure (unknown voice, empty text, engine error) Output is left as it was.
void SpeakToStream(const std::string& Text, int VoiceIndex, TMemoryStream& Output);

// The number of voices, and the name of the voice at a position (empty beyond the last).
int VoiceCount();
std::string VoiceName(int Index);

}  // namespace vox
