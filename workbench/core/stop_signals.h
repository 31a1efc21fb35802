#pragma once
// SIGINT and SIGTERM during a batch run. The first asks for a Cancel, taken
// at the run's next pump; it waits for a call under way to return. A second
// one, while the first is still held, is a hard stop: the stop registered
// with SetHardStop runs at once on a thread of its own, never inside the
// signal handler, and ends the process.
#include <functional>

namespace tq {

// Installing them also unblocks them, so a stop sent while the program was
// starting is taken as soon as they are in place.
void InstallBatchStopHandlers();
// Puts back the actions and mask found before; a stop that came meanwhile
// is raised again, to end the process as it would have.
void RestoreStopSignals();
bool BatchStopHandlersInstalled();
bool BatchStopRequested();
void ClearBatchStopRequest();

// What the second stop does; empty: nothing (outside a run). The call is
// made on the signal watch's thread; while it runs, clearing it waits.
void SetHardStop(std::function<void()> stop);

}  // namespace tq
