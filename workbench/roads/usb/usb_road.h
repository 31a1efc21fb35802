#pragma once
// The USB debug adapter road with the adapter library handed in, so tests
// can drive it with a scripted adapter. RunUsbAdapterFlash (roads.h) hands
// in the library that the installation names.
#include <cstdint>
#include <functional>

#include "tq/usb_adapter.h"

namespace tq {
class TMainForm;
class RunContext;
class RunVerdict;

using UsbAdapterSource = std::function<UsbAdapterLoad()>;

void RunUsbAdapterFlash(TMainForm& form, const UsbAdapterSource& source);
// The road itself, on a run context: its outcome goes into the verdict; it
// answers the status of its last adapter call.
int32_t FlashUsbAdapter(RunContext& run, const UsbAdapterSource& source, RunVerdict& verdict);

// ProtocolFlag and Ravix flag of the download, by model index.
int UsbProtocolFlag(int modelIndex);
int UsbRavixFlag(int modelIndex);

}  // namespace tq
