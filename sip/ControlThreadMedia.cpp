// The worker's media request step: a WAV file or a spoken text loaded into the playback
// stream as A-law packets, after which the call plays it instead of the microphone.
#include <filesystem>
#include <mutex>
#include <system_error>

#include "media/Speech.h"
#include "media/WavToALaw.h"
#include "sip/ControlThread.h"
#include "sip/SIPLine.h"

namespace vox {

void TControlThread::MediaRequestStep() {
  // A request made in another state waits (its signal stays set) until the call is InCall.
  if (line_.GetCallState() != TSIPLine::InCall || !line_.mediaRequest_.TryTake()) return;
  std::string fileName;
  std::string text;
  {
    std::lock_guard lock(line_.lock_);
    fileName = line_.wavFileName_;
    text = line_.textToSpeak_;
  }
  if (!fileName.empty()) {
    LoadWavSource(fileName);
  } else {
    LoadSpeechSource(text);
  }
}

void TControlThread::LoadWavSource(const std::string& fileName) {
  playback_ = std::make_unique<TMemoryStream>();
  TMemoryStream converted;
  std::error_code error;
  // A file that does not exist plays as nothing; one that cannot be read ends the request.
  if (std::filesystem::exists(fileName, error)) converted.LoadFromFile(fileName);
  WavToALaw(converted);
  playback_->CopyFrom(converted, 0);
  playback_->Seek(0, TSeekOrigin::Beginning);
  line_.SetCallState(TSIPLine::Playing);
}

void TControlThread::LoadSpeechSource(const std::string& text) {
  playback_ = std::make_unique<TMemoryStream>();
  TMemoryStream converted;
  SpeakToStream(text, line_.VoiceIndex(), converted);
  PcmToALaw(converted);
  playback_->CopyFrom(converted, 0);
  playback_->Seek(0, TSeekOrigin::Beginning);
  line_.SetCallState(TSIPLine::Playing);
}

}  // namespace vox
