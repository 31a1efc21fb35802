#pragma once
// Drives modal windows from inside their own event loops: each step waits
// until its condition holds, then acts. The next tick is queued before a
// step acts, so a step that opens a nested modal loop keeps the script
// running inside it.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace tq::test {

class UiScript {
 public:
  using Condition = std::function<bool()>;
  using Action = std::function<void()>;

  UiScript& Then(std::string name, Condition ready, Action act) {
    steps_.push_back({std::move(name), std::move(ready), std::move(act)});
    return *this;
  }

  // Starts ticking; call once a Qt application exists (or from a routine
  // that runs when one is created).
  void Start() {
    started_ = std::chrono::steady_clock::now();
    Queue();
  }

  bool Finished() const { return steps_.empty() && !timedOut_; }
  bool TimedOut() const { return timedOut_; }
  const std::string& Pending() const { return pendingName_; }

 private:
  struct Step {
    std::string name;
    Condition ready;
    Action act;
  };

  void Queue() { QTimer::singleShot(kTick, [this] { Tick(); }); }

  void Tick() {
    if (steps_.empty()) return;
    if (std::chrono::steady_clock::now() - started_ > kTimeout) {
      // Give up without hanging: close whatever is modal, then the rest.
      timedOut_ = true;
      pendingName_ = steps_.front().name;
      steps_.clear();
      CloseAll();
      return;
    }
    if (!steps_.front().ready()) {
      Queue();
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (!steps_.empty()) Queue();
    step.act();
  }

  static void CloseAll() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
      QApplication::processEvents();
      if (QApplication::activeModalWidget() == modal) break;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  }

  static constexpr std::chrono::milliseconds kTick{15};
  static constexpr std::chrono::seconds kTimeout{20};
  std::deque<Step> steps_;
  std::chrono::steady_clock::time_point started_;
  bool timedOut_ = false;
  std::string pendingName_;
};

}  // namespace tq::test
