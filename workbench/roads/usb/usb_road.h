#pragma once
// The USB debug adapter road with the adapter library handed in, so tests
// can drive it with a scripted adapter. RunUsbAdapterFlash (roads.h) hands
// in the library that the installation names.
#include <functional>

#include "tq/usb_adapter.h"

namespace tq {
class TMainForm;

using UsbAdapterSource = std::function<UsbAdapterLoad()>;

void RunUsbAdapterFlash(TMainForm& form, const UsbAdapterSource& source);

// ProtocolFlag and Ravix flag of the download, by model index.
int UsbProtocolFlag(int modelIndex);
int UsbRavixFlag(int modelIndex);

}  // namespace tq
