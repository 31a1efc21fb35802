#pragma once
// The roads to the instrument, one per model class. Each takes the run from
// its start to its end; the outcome is the results log, the caption, the
// sound, the status mailbox and the exit bits.
namespace tq {
class TMainForm;
class RunContext;
class RunVerdict;
enum class Sender;

void RunSerialFlash(TMainForm& form, Sender sender);
void RunUsbAdapterFlash(TMainForm& form);
void RunSocketFlash(TMainForm& form);
// The Y7 road itself, on a run context: its outcome goes into the verdict.
void FlashOverSocket(RunContext& context, RunVerdict& verdict);
void RunFtpFlash(TMainForm& form, Sender sender);

}  // namespace tq
