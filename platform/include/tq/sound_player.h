#pragma once
// The result sounds of a run: the desktop's "complete" and "dialog-error"
// events through libcanberra, or a plain beep where no sound theme answers.
#include <filesystem>
#include <functional>
#include <memory>

#include "tq/sounds.h"

namespace tq {

// The event name that stands for a result sound.
const char* SoundEventName(ResultSound sound);

class CanberraSoundPlayer : public ISoundPlayer {
 public:
  // `beep` is called when the event cannot be played (the window passes
  // the toolkit's beep; a batch run passes nothing).
  explicit CanberraSoundPlayer(std::function<void()> beep = {});
  ~CanberraSoundPlayer() override;
  void Play(ResultSound sound) override;

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
  std::function<void()> beep_;
};

// Appends one event name per line to a file instead of playing it, so an
// end-to-end test can read which sounds a run made.
class FileTraceSoundPlayer : public ISoundPlayer {
 public:
  explicit FileTraceSoundPlayer(std::filesystem::path file) : file_(std::move(file)) {}
  void Play(ResultSound sound) override;

 private:
  std::filesystem::path file_;
};

// The player an installation asks for: the trace file of
// Installation.ini [Sounds] "TraceFile" when set, else the desktop's sounds.
std::unique_ptr<ISoundPlayer> MakeSoundPlayer(const std::filesystem::path& traceFile,
                                              std::function<void()> beep = {});

}  // namespace tq
