#pragma once
// An ISoundStream over a blocking ISoundPort: one thread takes the queued buffers in order,
// transfers each through the port and reports it done. A port that fails is logged once and
// the stream goes silent (no buffer is reported any more).
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/SoundDevice.h"
#include "media/SoundDevicePort.h"

namespace vox {

class TSoundDeviceThread : public ISoundStream {
public:
  // name appears in the log line of a failing port ("pulse capture").
  TSoundDeviceThread(std::unique_ptr<ISoundPort> port, TBufferDone done, std::string name);
  ~TSoundDeviceThread() override;

  void Queue(int index, uint8_t* data, size_t bytes) override;
  void Start() override;

private:
  struct TPending {
    int index;
    uint8_t* data;
    size_t bytes;
  };

  void Run();
  bool Take(TPending& pending);

  std::unique_ptr<ISoundPort> port_;
  TBufferDone done_;
  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TPending> pending_;  // guarded by mutex_
  bool stopping_ = false;         // guarded by mutex_
  std::thread thread_;
};

}  // namespace vox
