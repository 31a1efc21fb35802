#include "batch_interrupt.h"

#include "stop_signals.h"

namespace tq::serial {

namespace {
volatile std::sig_atomic_t gRaised = 0;
extern "C" void OnInterrupt(int) { gRaised = 1; }
}  // namespace

// The program's own stop handlers, when in place, already turn a stop into
// the Cancel and a second one into the hard stop; they stay as they are.
BatchInterrupt::BatchInterrupt(bool active) : active_(active && !BatchStopHandlersInstalled()) {
  gRaised = 0;
  if (!active_) return;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &oldInt_);
  sigaction(SIGTERM, &sa, &oldTerm_);
}

BatchInterrupt::~BatchInterrupt() {
  if (!active_) return;
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
}

bool BatchInterrupt::Raised() { return gRaised != 0 || BatchStopRequested(); }

}  // namespace tq::serial
