#pragma once
// The port settings of one serial run: from the advanced serial settings
// dialog, or in a batch run (no dialog yet) from [Default] of the settings
// file.
#include <cstdint>
#include <string>
#include <variant>

#include "tq/serial_port.h"

namespace tq {
class TMainForm;
}

namespace tq::serial {

struct RunSettings {
  int comPort = 1;
  int baud = 19200;
  uint16_t replyTimeout = 5000;  // polls
  int retries = 10;
  int blockSize = 1024;
  int wakeDataBits = 7;
  PortParity wakeParity = PortParity::Even;
};

// Waits the loader needs, in milliseconds; Installation.ini [Serial] may
// shorten them.
struct EngineWaits {
  int afterWakeAnswer = 5000;  // "WakeAnswerWaitMs"
  int beforePortSwitch = 1000; // "PortSwitchWaitMs"
};

// The settings, or the reason they cannot be used.
std::variant<RunSettings, std::string> ReadRunSettings(const TMainForm& form);
EngineWaits ReadEngineWaits(const TMainForm& form);

}  // namespace tq::serial
