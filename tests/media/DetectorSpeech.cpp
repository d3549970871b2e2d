/*
 * Produces the English speech clips for the detector tests by running a text-to-speech program and
 * sox as shell commands, and keeps each result as a raw file in a cache directory. SpeechClips
 * walks the Voices table in order and asks Clip for each one. Clip names the cache file by a hash
 * of the voice and the text and reuses a non-empty file. Otherwise it writes the text, synthesises
 * a WAV, converts that to raw samples and renames the result into place. ReadRaw turns the raw
 * bytes back into samples, and Run turns any failed command into an exception.
 */
#include "DetectorSpeech.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vox::detector {
namespace {

// Plain English of several kinds: narration, dialogue, questions, numbers, lists.
constexpr const char* SpeechText =
    "Good morning, and thank you for calling. Before we begin, please have your account number ready. "
    "The weather this week will be mild, with light rain on Tuesday and clear skies by the weekend. "
    "Temperatures should reach nineteen degrees in the afternoon and fall to about eight at night. "
    "My grandmother kept a small garden behind the house, where she grew beans, tomatoes, onions and "
    "a row of bright yellow sunflowers that leaned over the fence toward the road. "
    "Every summer we picked the beans together, and she told long stories about the years she spent "
    "working at the telephone exchange, connecting calls by hand with cords and plugs. "
    "Could you tell me where the nearest train station is? I think I took a wrong turn at the bridge. "
    "Of course. Walk straight ahead for two blocks, turn left at the bakery, and you will see it on "
    "your right, just past the old cinema. "
    "The meeting has been moved to Thursday at half past three, in the large room on the fourth floor. "
    "Please bring the quarterly figures, the draft of the new contract, and any questions you may have. "
    "Seven hundred and forty two people answered the survey; most of them said they would travel "
    "more often if the trains were faster, cheaper, and a little more comfortable. "
    "Why does the kettle always whistle just when the phone starts ringing? "
    "She laughed, put down her book, and walked slowly to the window to watch the boats come in. "
    "The river was high after the storm, and the water ran brown and fast under the wooden bridge. "
    "Oh, really? I had no idea. Well, that changes everything, doesn't it? "
    "Your call is important to us. All of our agents are busy at the moment; please stay on the line. "
    "In the evening the children played football in the street until it was too dark to see the ball, "
    "and then they sat on the steps and argued about who had really won. "
    "Numbers to remember: one, two, three, four, five, six, seven, eight, nine, and zero. "
    "Reading aloud is a fine way to learn how a language sounds, how its vowels stretch and its "
    "consonants click, and how a question rises while a statement settles down at the end. "
    "Thank you for listening, and have a pleasant day.";

// One synthesiser setting: Program picks which command line Clip builds, and Name is passed to
// that program as the voice.
struct TVoice {
  const char* Program;  // "flite" or "espeak-ng"
  const char* Name;
  const char* Extra;    // further options
};

// Ten voices, five for each program; Extra is added only to the espeak-ng command line, so the
// flite rows leave it empty.
constexpr TVoice Voices[] = {
    {"flite", "slt", ""},          {"flite", "kal", ""},
    {"flite", "awb", ""},          {"flite", "rms", ""},
    {"flite", "kal16", ""},        {"espeak-ng", "en-us", ""},
    {"espeak-ng", "en-gb+f3", ""}, {"espeak-ng", "en-gb-scotland+m3", "-s 150"},
    {"espeak-ng", "en-029+f2", "-s 165"}, {"espeak-ng", "en-us+f4", "-p 70"},
};

// Folds each byte into the running value with an xor and then a multiply, so a change to the
// program, voice, options or text gives a different cache file name.
uint64_t Hash(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// std::system runs the command through the shell. A result of -1 means no process could be
// started, and a false WIFEXITED means the command ended some other way than exiting; both count
// as failures, as does any non-zero exit status, and each is reported with the program and the
// full command.
void Run(const std::string& command, const char* program) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(std::string(program) + " failed (" + command +
                             "); scripts/install-deps.sh installs flite, espeak-ng and sox");
}

// The sample count is the file size halved, so an odd trailing byte is dropped; the whole file is
// then read into the vector's storage.
std::vector<int16_t> ReadRaw(const std::filesystem::path& path) {
  std::vector<int16_t> samples(std::filesystem::file_size(path) / 2);
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(samples.data()),
                                              static_cast<std::streamsize>(samples.size() * 2));
  return samples;  // 16-bit little-endian, as this machine stores them
}

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The key holds everything that shapes the output, so a changed table row or a changed text never
// picks up an old file.
std::vector<int16_t> Clip(const std::filesystem::path& dir, const TVoice& voice) {
  const std::string key = std::string(voice.Program) + " " + voice.Name + " " + voice.Extra + "\n" + SpeechText;
  const std::filesystem::path raw = dir / ("speech-" + std::to_string(Hash(key)) + ".raw");
  // An empty file counts as missing and is made again.
  if (std::filesystem::exists(raw) && std::filesystem::file_size(raw) > 0) return ReadRaw(raw);

  // Made under names of this process, then renamed, so that test processes running at the same
  // time never read a half-written file.
  const std::string own = "-" + std::to_string(getpid());
  const std::filesystem::path text = dir / ("text" + own + ".txt");
  const std::filesystem::path wav = dir / ("speech" + own + ".wav");
  const std::filesystem::path part = dir / ("speech" + own + ".raw");
  struct TCleanUp {  // the intermediate files go, whether or not a program failed
    std::vector<std::filesystem::path> Paths;
    // After the rename below, part no longer exists; the error code keeps that failed remove, and
    // any other, from throwing out of a destructor.
    ~TCleanUp() {
      std::error_code ignored;
      for (const auto& path : Paths) std::filesystem::remove(path, ignored);
    }
  } cleanUp{{text, wav, part}};
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the synthesiser reads the file.
  std::ofstream(text) << SpeechText << "\n";
  const std::string program = voice.Program;
  if (program == "flite")
    Run("flite -voice " + std::string(voice.Name) + " -f " + Quote(text) + " -o " + Quote(wav), "flite");
  else
    Run("espeak-ng -v " + std::string(voice.Name) + " " + voice.Extra + " -f " + Quote(text) + " -w " +
            Quote(wav),
        "espeak-ng");
  // -G lowers the gain where resampling would clip; the level is set later anyway.
  Run("sox -G -V1 " + Quote(wav) + " -t raw -r 8000 -c 1 -b 16 -e signed-integer -L " + Quote(part), "sox");
  // Within one directory the rename replaces any file of that name in one step. A reader therefore
  // sees either no file or a complete one, and two processes making the same clip only replace one
  // finished file with another.
  std::filesystem::rename(part, raw);
  return ReadRaw(raw);
}

}  // namespace

// Throws std::runtime_error when a command fails or a voice gives an empty clip, so a caller gets
// every voice or an exception.
std::vector<TSpeechClip> SpeechClips(const std::string& CacheDir) {
  const std::filesystem::path dir = std::filesystem::path(CacheDir) / "detector-speech";
  std::filesystem::create_directories(dir);
  std::vector<TSpeechClip> clips;
  for (const TVoice& voice : Voices) {
    // The label leaves out Extra, so the row with "-s 150" is named just "espeak-ng
    // en-gb-scotland+m3".
    TSpeechClip clip{std::string(voice.Program) + " " + voice.Name, Clip(dir, voice)};
    if (clip.Samples.empty()) throw std::runtime_error(clip.Voice + " made no speech");
    clips.push_back(std::move(clip));
  }
  return clips;
}

}  // namespace vox::detector
