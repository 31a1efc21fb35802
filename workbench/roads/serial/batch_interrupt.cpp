#include "batch_interrupt.h"

namespace tq::serial {

namespace {
volatile std::sig_atomic_t gRaised = 0;
extern "C" void OnInterrupt(int) { gRaised = 1; }
}  // namespace

BatchInterrupt::BatchInterrupt(bool active) : active_(active) {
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

bool BatchInterrupt::Raised() { return gRaised != 0; }

}  // namespace tq::serial
