#pragma once
// The waits of the FTP session. The instrument's own times are the
// defaults; an installation (and every test) may shorten them in
// Installation.ini, section [FTP].
#include "tq/installation.h"

namespace tq {

struct FtpWaits {
  int idleMs = 60000;       // reply and data time-out of a transfer
  int shortIdleMs = 2000;   // the same during a download or a marker put
  int erasePollMs = 1000;   // between two listings of an erase wait
  int listRetries = 3;      // a failed listing is tried this many times more
  int resetStepMs = 1000;   // one pass of the reset wait
  int endOfRunPauseMs = 1000;  // the pause before the working folder is cleaned

  static FtpWaits From(const InstallationSettings& installation) {
    FtpWaits w;
    w.idleMs = installation.GetInt("FTP", "IdleTimeoutMs", w.idleMs);
    w.shortIdleMs = installation.GetInt("FTP", "ShortIdleTimeoutMs", w.shortIdleMs);
    w.erasePollMs = installation.GetInt("FTP", "ErasePollMs", w.erasePollMs);
    w.resetStepMs = installation.GetInt("FTP", "ResetStepMs", w.resetStepMs);
    w.endOfRunPauseMs = installation.GetInt("FTP", "EndOfRunPauseMs", w.endOfRunPauseMs);
    return w;
  }
};

}  // namespace tq
