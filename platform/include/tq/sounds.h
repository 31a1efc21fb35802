#pragma once
#include <string>
#include <vector>

namespace tq {

enum class ResultSound { Success, Failure };

// Plays a result sound without waiting for it.
class ISoundPlayer {
 public:
  virtual ~ISoundPlayer() = default;
  virtual void Play(ResultSound sound) = 0;
};

// Remembers what was played, so tests can read it back.
class TraceSoundPlayer : public ISoundPlayer {
 public:
  void Play(ResultSound sound) override { played.push_back(sound); }
  std::vector<ResultSound> played;
};

}  // namespace tq
