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

  static FtpWaits From(const InstallationSettings& installation) {
    FtpWaits w;
    w.idleMs = installation.GetInt("FTP", "IdleTimeoutMs", w.idleMs);
    w.shortIdleMs = installation.GetInt("FTP", "ShortIdleTimeoutMs", w.shortIdleMs);
    w.erasePollMs = installation.GetInt("FTP", "ErasePollMs", w.erasePollMs);
    return w;
  }
};

}  // namespace tq
